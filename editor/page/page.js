// Builds the editor from the parameter table, then asks the native side for
// every value and the news store for what it keeps.
(function () {
  "use strict";
  var C = MurmelControls;
  var M = MurmelModel;
  var P = MurmelParams;
  var F = MurmelFrame;
  var ARTICULATIONS = [["jaw", "Jaw"], ["tongue", "Tongue"], ["color", "Colour"], ["sex", "Sex"], ["age", "Age"]];

  function byId(name) { return document.getElementById(name); }
  function id(symbol) { return M.idOf(symbol); }

  function title(panel, text, extra) {
    var head = C.html("div", "panel-head", panel);
    C.html("h2", "", head).textContent = text;
    if (extra) head.appendChild(extra);
    return head;
  }

  function row(parent, knobs) {
    var el = C.html("div", "knob-row", parent);
    knobs.forEach(function (k) { el.appendChild(C.knob(id(k[0]), { label: k[1], size: k[2] })); });
    return el;
  }

  // Dims a panel while its section is off, and says so on each control.
  // Set up before the controls, so their first drawing already says it.
  function section(panel, onSymbol, reason, symbols) {
    C.addView(id(onSymbol), function (v) {
      F.toggleClass(panel, "dim", v < 0.5);
      symbols.forEach(function (s) { C.setUnused(id(s), v < 0.5 ? reason : null); });
    });
  }

  function vowelPanel(name) {
    var panel = byId(name);
    var extra = name === "mid" ? C.toggle(id("mid_on"), { name: "Mid vowel" }) : null;
    title(panel, P.groups[name], extra);
    var symbols = ARTICULATIONS.map(function (a) { return name + "_" + a[0]; });
    if (name === "mid") section(panel, "mid_on", "the mid vowel is off", symbols);
    row(panel, symbols.map(function (s, k) { return [s, ARTICULATIONS[k][1], "small"]; }));
  }

  function lfoPanel() {
    var panel = byId("lfo");
    title(panel, P.groups.lfo, C.toggle(id("lfo_on"), { name: "LFO" }));
    var top = C.html("div", "lfo-top", panel);
    top.appendChild(MurmelMonitors.lfoView());
    var side = C.html("div", "lfo-side", top);
    side.appendChild(C.toggle(id("lfo_sync"), { label: "Tempo sync" }));
    side.appendChild(MurmelMonitors.lfoMeter());
    var knobs = [["lfo_waveform", "Wave"], ["lfo_amount", "Amount"], ["lfo_bias", "Bias"], ["lfo_skew", "Skew"],
      ["lfo_free_rate", "Rate"], ["lfo_sync_rate", "Note"], ["lfo_sync_phase", "Phase"]];
    // Rate acts only without tempo sync, note and phase only with it.
    function reasons() {
      var on = M.get(id("lfo_on")) >= 0.5, synced = M.get(id("lfo_sync")) >= 0.5;
      C.setUnused(id("lfo_sync"), on ? null : "the LFO is off");
      knobs.forEach(function (k) {
        var needs = k[0] === "lfo_free_rate" ? false : k[0] === "lfo_sync_rate" || k[0] === "lfo_sync_phase" ? true : null;
        var reason = !on ? "the LFO is off" : needs === null || needs === synced ? null
          : synced ? "tempo sync is on" : "tempo sync is off";
        C.setUnused(id(k[0]), reason);
      });
    }
    C.addView(id("lfo_on"), function (v) { F.toggleClass(panel, "dim", v < 0.5); reasons(); });
    C.addView(id("lfo_sync"), reasons);
    row(panel, knobs);
  }

  function envelopePanel() {
    var panel = byId("envelope");
    title(panel, P.groups.envelope, C.toggle(id("env_on"), { name: "Envelope" }));
    panel.appendChild(MurmelMonitors.envelopeView());
    panel.appendChild(MurmelMonitors.envelopeMeter());
    section(panel, "env_on", "the envelope is off", ["env_amount", "env_attack", "env_release"]);
    row(panel, [["env_amount", "Amount"], ["env_attack", "Attack"], ["env_release", "Release"]]);
  }

  function outputPanel() {
    var panel = byId("output");
    title(panel, P.groups.output);
    panel.appendChild(C.knob(id("mix"), { label: "Mix", size: "large" }));
    // Checked while the effect runs: bypass 0.
    panel.appendChild(C.toggle(id("bypass"), { name: "Effect on", states: ["Bypassed", "On"], onWhen: 0, className: "stomp" }));
    C.addView(id("bypass"), function (v) { F.toggleClass(document.body, "bypassed", v >= 0.5); });
  }

  function chartPanel() {
    var panel = byId("chart");
    var readout = C.html("div", "formants");
    title(panel, "Vowel space", readout);
    panel.appendChild(MurmelVowelChart.create(readout));
    panel.appendChild(MurmelResponse.create());
  }

  function pedalPanel() {
    var panel = byId("pedal");
    title(panel, P.groups.pedal);
    panel.appendChild(MurmelPedal.create());
  }

  // The corner grip: the native side measures the pointer itself, so the
  // page only says when a drag starts and that it moves.
  function resizeGrip() {
    C.capturePointer(byId("resize-grip"),
      function () { MurmelBridge.postResize("start"); },
      function () { MurmelBridge.postResize("drag"); },
      function () {});
  }

  // The text grows with the window. Its size comes from the window's size in
  // CSS pixels rather than from vw and vh: one web view resolves those
  // against its unzoomed size, which would grow the text twice over on a
  // HiDPI desktop, where the native side zooms the page.
  function fitText() {
    var size = Math.min(window.innerWidth / 70, window.innerHeight / 67.7);
    document.documentElement.style.fontSize = Math.max(10, Math.min(40, size)) + "px";
  }

  fitText();
  window.addEventListener("resize", fitText);
  pedalPanel();
  chartPanel();
  outputPanel();
  ["heel", "mid", "toe"].forEach(vowelPanel);
  lfoPanel();
  envelopePanel();
  byId("toolbar").appendChild(MurmelNews.clipboardTools());
  byId("banner-slot").appendChild(MurmelNews.banner());
  resizeGrip();

  MurmelBridge.requestValues();
  MurmelNews.start();
})();
