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
  var W = 300, H = 60;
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

  function pathOf(cutoff, q) {
    var d = "";
    for (var i = 0; i <= SAMPLES; i++) {
      var f = LOW_HZ * Math.pow(HIGH_HZ / LOW_HZ, i / SAMPLES);
      var db = Math.max(BOTTOM_DB, Math.min(TOP_DB, 20 * Math.log10(magnitude(f, cutoff, q))));
      d += (i ? " L " : "M ") + (i / SAMPLES * W).toFixed(1) + " " + ((TOP_DB - db) / (TOP_DB - BOTTOM_DB) * H).toFixed(1);
    }
    return d;
  }

  var ARTICULATIONS = ["jaw", "tongue", "color", "sex", "age"];
  function vowelIds(name) { return ARTICULATIONS.map(function (a) { return M.idOf(name + "_" + a); }); }
  // What moves the formants: the vowels, the mid switch, the position in use.
  var MOVES = vowelIds("heel").concat(vowelIds("mid"), vowelIds("toe"), [M.idOf("mid_on"), MODULATED]);

  function vowel(name) {
    return vowelIds(name).map(function (id) { return Math.fround(M.get(id) * Math.fround(0.01)); });
  }

  function create() {
    var root = C.svg("svg", { viewBox: "0 0 " + W + " " + H, preserveAspectRatio: "none", "class": "response",
      role: "img", "aria-label": "Filter response at the position in use" });
    C.svg("rect", { x: 0, y: 0, width: W, height: H, rx: 4, "class": "scope-bg" }, root);
    C.svg("line", { x1: 0, x2: W, y1: H / 2, y2: H / 2, "class": "scope-axis" }, root);
    var curve = C.svg("path", { "class": "response-curve" }, root);
    var shown = "";

    function draw() {
      var now = V.formants(vowel("heel"), vowel("mid"), vowel("toe"), M.get(M.idOf("mid_on")) >= 0.5,
        M.get(MODULATED) / 100);
      var key = now.cutoff.concat(now.q).map(function (v) { return v.toFixed(1); }).join(" ");
      if (key === shown) return;
      shown = key;
      F.attr(curve, "d", pathOf(now.cutoff, now.q));
    }

    M.onChange(function (id) { if (MOVES.indexOf(id) >= 0) F.request(draw); });
    draw();
    return root;
  }

  return { create: create, magnitude: magnitude };
})();
