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

  function vowelPanel(name) {
    var panel = byId(name);
    var extra = name === "mid" ? C.toggle(id("mid_on"), { label: "On" }) : null;
    title(panel, P.groups[name], extra);
    row(panel, ARTICULATIONS.map(function (a) { return [name + "_" + a[0], a[1], "small"]; }));
    if (name === "mid") C.addView(id("mid_on"), function (v) { F.toggleClass(panel, "dim", v < 0.5); });
  }

  function lfoPanel() {
    var panel = byId("lfo");
    title(panel, P.groups.lfo, C.toggle(id("lfo_on"), { label: "On" }));
    var top = C.html("div", "lfo-top", panel);
    top.appendChild(MurmelMonitors.lfoView());
    var side = C.html("div", "lfo-side", top);
    side.appendChild(C.toggle(id("lfo_sync"), { label: "Tempo sync" }));
    side.appendChild(MurmelMonitors.lfoMeter());
    var knobs = row(panel, [["lfo_waveform", "Wave"], ["lfo_amount", "Amount"], ["lfo_bias", "Bias"], ["lfo_skew", "Skew"],
      ["lfo_free_rate", "Rate"], ["lfo_sync_rate", "Note"], ["lfo_sync_phase", "Phase"]]);
    C.addView(id("lfo_on"), function (v) { F.toggleClass(panel, "dim", v < 0.5); });
    C.addView(id("lfo_sync"), function (v) {
      var synced = v >= 0.5;
      F.toggleClass(knobs.querySelector('[data-symbol="lfo_free_rate"]'), "inactive", synced);
      F.toggleClass(knobs.querySelector('[data-symbol="lfo_sync_rate"]'), "inactive", !synced);
      F.toggleClass(knobs.querySelector('[data-symbol="lfo_sync_phase"]'), "inactive", !synced);
    });
  }

  function envelopePanel() {
    var panel = byId("envelope");
    title(panel, P.groups.envelope, C.toggle(id("env_on"), { label: "On" }));
    panel.appendChild(MurmelMonitors.envelopeView());
    panel.appendChild(MurmelMonitors.envelopeMeter());
    row(panel, [["env_amount", "Amount"], ["env_attack", "Attack"], ["env_release", "Release"]]);
    C.addView(id("env_on"), function (v) { F.toggleClass(panel, "dim", v < 0.5); });
  }

  function outputPanel() {
    var panel = byId("output");
    title(panel, P.groups.output);
    panel.appendChild(C.knob(id("mix"), { label: "Mix", size: "large" }));
    var stomp = C.toggle(id("bypass"), { label: "On", onWhen: 0, className: "stomp" });
    panel.appendChild(stomp);
    C.addView(id("bypass"), function (v) {
      F.text(stomp.querySelector(".switch-text"), v >= 0.5 ? "Bypassed" : "On");
      F.toggleClass(document.body, "bypassed", v >= 0.5);
    });
  }

  function chartPanel() {
    var panel = byId("chart");
    var readout = C.html("div", "formants");
    title(panel, "Vowel space", readout);
    panel.appendChild(MurmelVowelChart.create(readout));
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
