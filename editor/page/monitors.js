// Live views of the modulators: the LFO's waveform (its morph and skew as
// the engine shapes them) with the current phase, and the envelope's push
// on the pedal. Both follow the output values the host reports.
var MurmelMonitors = (function () {
  "use strict";
  var C = MurmelControls;
  var M = MurmelModel;
  var LFO_PHASE = M.idOf("lfo_phase"), LFO_OFFSET = M.idOf("lfo_offset"), ENV_OFFSET = M.idOf("env_offset");
  var W = 280, H = 72, PAD = 6;   // the LFO view
  var ENV_W = 200, ENV_H = 52;
  var SAMPLES = 160;
  var RANDOM_STEPS = [0.55, -0.45];  // the random shape drawn over two cycles

  // The waveform value w (-1..1) at phase p, as the engine's LFO shapes it.
  function shapeAt(p, shape, knee, random) {
    var q = p < knee ? p / (2 * knee) : (p + 1 - 2 * knee) / (2 - 2 * knee);
    if (shape < 2) {
      var tri = 1 - 4 * Math.abs(q - 0.5);
      var sine = Math.sin(tri * Math.PI / 2);
      return sine + (shape - 1) * (tri - sine);
    }
    if (shape < 2.999) {
      var slope = 4 / (3 - shape);
      var r = slope * q - 1;
      return Math.max(-1, Math.min(1, q < 0.5 ? r : slope * 0.5 - r));
    }
    var square = q < 0.5 ? 1 : q > 0.5 ? -1 : 0;
    return square + Math.max(shape - 3, 0) * (random - square);
  }

  function knee() {
    return Math.min(0.999, Math.max(0.001, M.get(M.idOf("lfo_skew")) * 0.005 + 0.5));
  }

  function yOf(w) { return H / 2 - w * (H / 2 - PAD); }

  function lfoView() {
    // Stretched to its box; strokes keep their width (non-scaling in CSS).
    var root = C.svg("svg", { viewBox: "0 0 " + W + " " + H, preserveAspectRatio: "none", "class": "lfo-view",
      role: "img", "aria-label": "LFO waveform and phase" });
    C.svg("rect", { x: 0, y: 0, width: W, height: H, rx: 6, "class": "scope-bg" }, root);
    C.svg("line", { x1: 0, x2: W, y1: H / 2, y2: H / 2, "class": "scope-axis" }, root);
    C.svg("line", { x1: W / 2, x2: W / 2, y1: 0, y2: H, "class": "scope-axis" }, root);
    var curve = C.svg("path", { "class": "scope-curve" }, root);
    var cursor = C.svg("line", { y1: PAD, y2: H - PAD, "class": "scope-cursor" }, root);
    var dot = C.svg("path", { "class": "scope-dot" }, root);  // a round cap: stays round when stretched
    var shapeIds = ["lfo_waveform", "lfo_skew", "lfo_on"].map(M.idOf);

    function drawCurve() {
      var shape = M.get(shapeIds[0]), k = knee(), d = "";
      for (var i = 0; i <= SAMPLES; i++) {
        var t = i / SAMPLES * 2;
        var cycle = Math.min(1, Math.floor(t));
        var w = shapeAt(t - cycle, shape, k, RANDOM_STEPS[cycle]);
        d += (i ? " L " : "M ") + (i / SAMPLES * W).toFixed(1) + " " + yOf(w).toFixed(1);
      }
      curve.setAttribute("d", d);
      root.classList.toggle("off", M.get(shapeIds[2]) < 0.5);
    }

    function drawPhase() {
      var p = Math.min(0.9999, Math.max(0, M.get(LFO_PHASE)));
      var w = shapeAt(p, M.get(shapeIds[0]), knee(), RANDOM_STEPS[0]);
      var px = (p * W / 2).toFixed(1);
      cursor.setAttribute("x1", px);
      cursor.setAttribute("x2", px);
      dot.setAttribute("d", "M " + px + " " + yOf(w).toFixed(1) + " l 0 0");
    }

    M.onChange(function (id) {
      if (shapeIds.indexOf(id) >= 0) { drawCurve(); drawPhase(); }
      if (id === LFO_PHASE) drawPhase();
    });
    drawCurve();
    drawPhase();
    return root;
  }

  // The follower's answer to a burst: a one-pole rising with the attack
  // and falling with the release time constant, over a fixed time span.
  var ENV_SPAN_S = 1.5, ENV_BURST_S = 0.6;

  function envelopeCurve(attackMs, releaseMs) {
    var ta = attackMs / 1000, tr = releaseMs / 1000, d = "";
    var top = 1 - Math.exp(-ENV_BURST_S / ta);
    for (var i = 0; i <= SAMPLES; i++) {
      var t = i / SAMPLES * ENV_SPAN_S;
      var level = t < ENV_BURST_S ? 1 - Math.exp(-t / ta) : top * Math.exp(-(t - ENV_BURST_S) / tr);
      d += (i ? " L " : "M ") + (i / SAMPLES * ENV_W).toFixed(1) + " " + (ENV_H - PAD - level * (ENV_H - 2 * PAD)).toFixed(1);
    }
    return d;
  }

  function envelopeView() {
    var root = C.svg("svg", { viewBox: "0 0 " + ENV_W + " " + ENV_H, preserveAspectRatio: "none", "class": "env-view", role: "img",
      "aria-label": "Envelope follower response to a burst" });
    C.svg("rect", { x: 0, y: 0, width: ENV_W, height: ENV_H, rx: 6, "class": "scope-bg" }, root);
    C.svg("rect", { x: 0, y: PAD, width: ENV_W * ENV_BURST_S / ENV_SPAN_S, height: ENV_H - 2 * PAD, "class": "env-burst" }, root);
    var curve = C.svg("path", { "class": "scope-curve" }, root);
    var ids = ["env_attack", "env_release", "env_on"].map(M.idOf);
    function draw() {
      curve.setAttribute("d", envelopeCurve(M.get(ids[0]), M.get(ids[1])));
      root.classList.toggle("off", M.get(ids[2]) < 0.5);
    }
    M.onChange(function (id) { if (ids.indexOf(id) >= 0) draw(); });
    draw();
    return root;
  }

  // A centred bar for an offset in pedal ranges (-1..1, may exceed).
  function offsetMeter(id, label, className) {
    var wrap = C.html("div", "meter " + className);
    C.html("div", "meter-label", wrap).textContent = label;
    var track = C.html("div", "meter-track", wrap);
    var fill = C.html("div", "meter-fill", track);
    var text = C.html("div", "meter-value", wrap);
    wrap.setAttribute("title", MurmelParams.outputs.filter(function (o) { return o.id === id; })[0].comment);
    C.addView(id, function (value) {
      var v = Math.max(-1, Math.min(1, value));
      fill.style.left = (50 + Math.min(0, v) * 50) + "%";
      fill.style.width = (Math.abs(v) * 50) + "%";
      text.textContent = (value > 0 ? "+" : "") + (value * 100).toFixed(0);
    });
    return wrap;
  }

  return {
    lfoView: lfoView,
    envelopeView: envelopeView,
    lfoMeter: function () { return offsetMeter(LFO_OFFSET, "Push", "lfo"); },
    envelopeMeter: function () { return offsetMeter(ENV_OFFSET, "Push", "env"); }
  };
})();
