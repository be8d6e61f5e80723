// Live views of the modulators: the LFO's waveform (its morph and skew as
// the engine shapes them) with the current phase, and the envelope's push
// on the pedal. Both follow the output values the host reports.
var MurmelMonitors = (function () {
  "use strict";
  var C = MurmelControls;
  var M = MurmelModel;
  var F = MurmelFrame;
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

  // The LFO's waveform, a glow under a line, in a canvas over the view's
  // frame: the phase's strip moves over it in every frame, and a software
  // painter then copies the canvas's pixels where it would stroke the
  // whole curve again. Points are [x, y] as shares of the box; the canvas
  // is drawn anew only when they change, or its box does.
  function lfoWaveform(box) {
    var points = [], colour = null;
    var canvas = C.fittedCanvas("lfo-waveform", box, function (now) { colour = now; paint(); });
    canvas.setAttribute("aria-hidden", "true");
    var context = canvas.getContext("2d");
    var STROKES = [[5, 0.2], [1.8, 1]];  // CSS px wide, opacity: the glow, then the line

    function paint() {
      var w = canvas.width, h = canvas.height, s = window.devicePixelRatio || 1;
      context.clearRect(0, 0, w, h);
      if (!colour) return;
      context.strokeStyle = colour;
      context.lineJoin = "round";
      STROKES.forEach(function (stroke) {
        context.globalAlpha = stroke[1];
        context.lineWidth = stroke[0] * s;
        context.beginPath();
        points.forEach(function (p, i) {
          if (i) context.lineTo(p[0] * w, p[1] * h); else context.moveTo(p[0] * w, p[1] * h);
        });
        context.stroke();
      });
      context.globalAlpha = 1;
    }

    return {
      draw: function (next) {
        if (JSON.stringify(next) === JSON.stringify(points)) return;
        points = next;
        paint();
      }
    };
  }

  function lfoView() {
    // The frame stretched to its box, lines keeping their width
    // (non-scaling in CSS); the waveform in a canvas above it.
    var root = C.svg("svg", { viewBox: "0 0 " + W + " " + H, preserveAspectRatio: "none", "class": "lfo-view",
      role: "img", "aria-label": "LFO waveform and phase" });
    C.svg("rect", { x: 0, y: 0, width: W, height: H, rx: 6, "class": "scope-bg" }, root);
    C.svg("line", { x1: 0, x2: W, y1: H / 2, y2: H / 2, "class": "scope-axis" }, root);
    C.svg("line", { x1: W / 2, x2: W / 2, y1: 0, y2: H, "class": "scope-axis" }, root);
    var box = C.html("div", "lfo-box");
    box.appendChild(root);
    var waveform = lfoWaveform(box);
    var layer = F.overlay(root, W, H, "none");
    // The cursor and the dot move as one strip: the dot rides up and down
    // in the strip, which moves sideways.
    var strip = F.mark(layer, "scope-phase");
    F.mark(layer, "scope-cursor", strip);
    var dot = F.mark(layer, "scope-dot", strip);
    var shapeIds = ["lfo_waveform", "lfo_skew", "lfo_on"].map(M.idOf);
    var ON = shapeIds[2];

    function drawCurve() {
      var shape = M.get(shapeIds[0]), k = knee(), points = [];
      for (var i = 0; i <= SAMPLES; i++) {
        var t = i / SAMPLES * 2;
        var cycle = Math.min(1, Math.floor(t));
        points.push([i / SAMPLES, yOf(shapeAt(t - cycle, shape, k, RANDOM_STEPS[cycle])) / H]);
      }
      waveform.draw(points);
      F.toggleClass(root, "off", M.get(ON) < 0.5);
      F.toggleClass(layer, "off", M.get(ON) < 0.5);
    }

    // With the LFO off the phase runs on in the engine, unseen: not drawn.
    function drawPhase() {
      if (M.get(ON) < 0.5) return;
      var p = Math.min(0.9999, Math.max(0, M.get(LFO_PHASE)));
      var w = shapeAt(p, M.get(shapeIds[0]), knee(), RANDOM_STEPS[0]);
      F.move(strip, p / 2, 0);
      F.move(dot, 0, yOf(w) / H);
    }

    M.onChange(function (id) {
      if (shapeIds.indexOf(id) >= 0) F.request(drawCurve);
      if (shapeIds.indexOf(id) >= 0 || (id === LFO_PHASE && M.get(ON) >= 0.5)) F.request(drawPhase, "low");
    });
    drawCurve();
    drawPhase();
    return box;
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
    var glow = C.svg("path", { "class": "scope-glow" }, root);
    var curve = C.svg("path", { "class": "scope-curve" }, root);
    var ids = ["env_attack", "env_release", "env_on"].map(M.idOf);
    function draw() {
      var d = envelopeCurve(M.get(ids[0]), M.get(ids[1]));
      F.attr(glow, "d", d);
      F.attr(curve, "d", d);
      F.toggleClass(root, "off", M.get(ids[2]) < 0.5);
    }
    M.onChange(function (id) { if (ids.indexOf(id) >= 0) F.request(draw); });
    draw();
    return root;
  }

  function pushText(value) {
    var percent = Math.round(value * 100);
    return percent > 0 ? "+" + percent : percent < 0 ? "\u2212" + -percent : "0";
  }

  // A centred bar for an offset in pedal ranges (-1..1, may exceed), drawn
  // only while its section (onSymbol) is on. The fill spans the right half
  // and is scaled from the centre: a negative scale mirrors it leftwards.
  function offsetMeter(id, onSymbol, name, label, className) {
    var on = M.idOf(onSymbol);
    var wrap = C.html("div", "meter " + className);
    wrap.setAttribute("role", "meter");
    wrap.setAttribute("aria-label", name);
    wrap.setAttribute("aria-valuemin", "-100");
    wrap.setAttribute("aria-valuemax", "100");
    wrap.setAttribute("aria-valuenow", "0");
    C.html("div", "meter-label", wrap).textContent = label;
    var track = C.html("div", "meter-track", wrap);
    var fill = C.html("div", "meter-fill", track);
    var text = C.html("div", "meter-value", wrap);
    wrap.setAttribute("title", MurmelParams.outputs.filter(function (o) { return o.id === id; })[0].comment);
    function draw() {
      if (M.get(on) < 0.5) return;
      var value = M.get(id);
      F.style(fill, "transform", "scaleX(" + Math.max(-1, Math.min(1, value)).toFixed(3) + ")");
      F.monitorText(text, pushText(value), function (shown) {
        F.attr(wrap, "aria-valuenow", String(Math.max(-100, Math.min(100, Math.round(value * 100)))));
        F.attr(wrap, "aria-valuetext", shown);
      });
    }
    M.onChange(function (changed) {
      if (changed === on || (changed === id && M.get(on) >= 0.5)) F.request(draw, "low");
    });
    draw();
    return wrap;
  }

  return {
    lfoView: lfoView,
    envelopeView: envelopeView,
    lfoMeter: function () { return offsetMeter(LFO_OFFSET, "lfo_on", "LFO push", "Push", "lfo"); },
    envelopeMeter: function () { return offsetMeter(ENV_OFFSET, "env_on", "Envelope push", "Push", "env"); }
  };
})();
