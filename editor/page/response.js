// The filter's magnitude response at the position the engine uses now: the
// three band-pass formants (gain q at their centres) summed with the
// engine's weights, on a log frequency axis. Redrawn only when the formants
// move, which is at most once a frame.
var MurmelResponse = (function () {
  "use strict";
  var C = MurmelControls;
  var M = MurmelModel;
  var F = MurmelFrame;
  var V = MurmelVowel;
  var AXIS = "#2a2f38";
  var LOW_HZ = 80, HIGH_HZ = 8000, SAMPLES = 120;
  var TOP_DB = 30, BOTTOM_DB = -30;
  var WEIGHTS = [1, 0.4466836, 0.25118864];  // the engine's gains of F1, F2, F3
  var MODULATED = M.idOf("modulated_position");

  // |sum of w_k * band-pass_k| at f, each band-pass s/(s^2 + s/q + 1) in
  // units of its centre.
  function magnitude(f, cutoff, q) {
    var re = 0, im = 0;
    for (var k = 0; k < 3; k++) {
      var u = f / cutoff[k], a = 1 - u * u, b = u / q[k], d = a * a + b * b;
      re += WEIGHTS[k] * u * b / d;
      im += WEIGHTS[k] * u * a / d;
    }
    return Math.sqrt(re * re + im * im);
  }

  // x from 0 to 1 along the frequency axis, y from 0 (top) to 1.
  function points(cutoff, q) {
    var list = [];
    for (var i = 0; i <= SAMPLES; i++) {
      var f = LOW_HZ * Math.pow(HIGH_HZ / LOW_HZ, i / SAMPLES);
      var db = Math.max(BOTTOM_DB, Math.min(TOP_DB, 20 * Math.log10(magnitude(f, cutoff, q))));
      list.push([i / SAMPLES, (TOP_DB - db) / (TOP_DB - BOTTOM_DB)]);
    }
    return list;
  }

  var ARTICULATIONS = ["jaw", "tongue", "color", "sex", "age"];
  function vowelIds(name) { return ARTICULATIONS.map(function (a) { return M.idOf(name + "_" + a); }); }
  // What moves the formants: the vowels, the mid switch, the position in use.
  var MOVES = vowelIds("heel").concat(vowelIds("mid"), vowelIds("toe"), [M.idOf("mid_on"), MODULATED]);

  function vowel(name) {
    return vowelIds(name).map(function (id) { return Math.fround(M.get(id) * Math.fround(0.01)); });
  }

  // A canvas, not SVG: redrawing it every frame the LFO moves costs no
  // layout, and repaints nothing around it. It is drawn in the frames of
  // the lower row's live views (see MurmelFrame.request).
  function create() {
    var shown = "", curve = null, colour = null;
    var canvas = C.fittedCanvas("response", null, function (now) { colour = now; paint(); });
    canvas.setAttribute("role", "img");
    canvas.setAttribute("aria-label", "Filter response at the position in use");
    var context = canvas.getContext("2d");

    function paint() {
      var w = canvas.width, h = canvas.height, s = window.devicePixelRatio || 1;
      context.clearRect(0, 0, w, h);
      context.strokeStyle = AXIS;
      context.lineWidth = s;
      context.beginPath();
      context.moveTo(0, Math.round(h / 2) + 0.5);
      context.lineTo(w, Math.round(h / 2) + 0.5);
      context.stroke();
      if (!curve) return;
      context.strokeStyle = colour;
      context.lineWidth = 1.6 * s;
      context.lineJoin = "round";
      context.beginPath();
      curve.forEach(function (p, i) {
        var x = p[0] * w, y = 2 * s + p[1] * (h - 4 * s);
        if (i) context.lineTo(x, y); else context.moveTo(x, y);
      });
      context.stroke();
    }

    function draw() {
      var now = V.formants(vowel("heel"), vowel("mid"), vowel("toe"), M.get(M.idOf("mid_on")) >= 0.5,
        M.get(MODULATED) / 100);
      var key = now.cutoff.concat(now.q).map(function (v) { return v.toFixed(1); }).join(" ");
      if (key === shown) return;
      shown = key;
      curve = points(now.cutoff, now.q);
      paint();
    }

    M.onChange(function (id) { if (MOVES.indexOf(id) >= 0) F.request(draw, "low"); });
    draw();
    return canvas;
  }

  return { create: create };
})();
