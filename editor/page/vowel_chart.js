// The vowel chart: the F1/F2 plane on log axes, laid out as phoneticians
// draw it (front vowels left, open vowels low), with the heel, mid and toe
// vowels, the path the pedal morphs along, and a live dot for the position
// the engine uses. Dragging a vowel point sets its jaw and tongue.
var MurmelVowelChart = (function () {
  "use strict";
  var C = MurmelControls;
  var M = MurmelModel;
  var V = MurmelVowel;
  var F = MurmelFrame;
  var W = 360, H = 240;
  var PLOT = { left: 42, right: 352, top: 8, bottom: 216 };
  var HIT_PX = 13;  // a point's grab radius in CSS pixels, at any size
  var F1_RANGE = [200, 1400], F2_RANGE = [550, 3700];
  var F1_GRID = [200, 300, 500, 700, 1000, 1400], F2_GRID = [600, 800, 1000, 1500, 2000, 3000];
  var MINOR = [300, 700, 800, 1500];  // grid labels left out when the chart is small
  var CROWDED_UNIT = 1.15;            // that is, below about 0.87 of its natural scale
  // Typical adult formants of five reference vowels, drawn faintly.
  var REFERENCE = [["i", 280, 2250], ["e", 450, 2000], ["a", 750, 1250], ["o", 480, 850], ["u", 310, 800]];
  var VOWELS = ["heel", "mid", "toe"];
  var PATH_SAMPLES = 48;
  var MONITOR_POSITION = M.idOf("modulated_position");

  function logUnit(value, range) {
    return Math.log(value / range[0]) / Math.log(range[1] / range[0]);
  }

  function x(f2) { return PLOT.right - logUnit(f2, F2_RANGE) * (PLOT.right - PLOT.left); }
  function y(f1) { return PLOT.top + logUnit(f1, F1_RANGE) * (PLOT.bottom - PLOT.top); }

  function f2At(px) { return F2_RANGE[0] * Math.pow(F2_RANGE[1] / F2_RANGE[0], (PLOT.right - px) / (PLOT.right - PLOT.left)); }
  function f1At(py) { return F1_RANGE[0] * Math.pow(F1_RANGE[1] / F1_RANGE[0], (py - PLOT.top) / (PLOT.bottom - PLOT.top)); }

  function ids(name) {
    return ["jaw", "tongue", "color", "sex", "age"].map(function (a) { return M.idOf(name + "_" + a); });
  }

  // A vowel as the engine holds it: each parameter times 0.01 in float.
  function vowelOf(name) {
    return ids(name).map(function (id) { return Math.fround(M.get(id) * Math.fround(0.01)); });
  }

  function current() {
    return { heel: vowelOf("heel"), mid: vowelOf("mid"), toe: vowelOf("toe"), midOn: M.get(M.idOf("mid_on")) >= 0.5 };
  }

  function drawGrid(root) {
    var grid = C.svg("g", { "class": "chart-grid" }, root);
    F1_GRID.forEach(function (f) {
      C.svg("line", { x1: PLOT.left, x2: PLOT.right, y1: y(f), y2: y(f) }, grid);
      C.svg("text", { x: PLOT.left - 4, y: y(f), "text-anchor": "end", "dominant-baseline": "central",
        "class": MINOR.indexOf(f) >= 0 ? "minor" : "" }, grid).textContent = f >= 1000 ? f / 1000 + "k" : f;
    });
    F2_GRID.forEach(function (f) {
      C.svg("line", { x1: x(f), x2: x(f), y1: PLOT.top, y2: PLOT.bottom }, grid);
      C.svg("text", { x: x(f), y: PLOT.bottom + 3, "text-anchor": "middle", "dominant-baseline": "hanging",
        "class": MINOR.indexOf(f) >= 0 ? "minor" : "" }, grid).textContent = f >= 1000 ? f / 1000 + "k" : f;
    });
    // Both axis names in the bottom corners: no vowel the model makes comes
    // near the right one, and only the rare open front ones near the left.
    C.svg("text", { x: PLOT.right - 4, y: PLOT.bottom - 5, "text-anchor": "end", "class": "axis-name" }, grid).textContent = "F2 \u2190";
    C.svg("text", { x: PLOT.left + 4, y: PLOT.bottom - 5, "class": "axis-name" }, grid).textContent = "F1 \u2193";
    REFERENCE.forEach(function (r) {
      C.svg("text", { x: x(r[2]), y: y(r[1]) + 5, "class": "chart-reference", "text-anchor": "middle" }, grid).textContent = r[0];
    });
  }

  function pathData(state) {
    var d = "";
    for (var k = 0; k <= PATH_SAMPLES; k++) {
      var f = V.formants(state.heel, state.mid, state.toe, state.midOn, k / PATH_SAMPLES).cutoff;
      d += (k ? " L " : "M ") + x(f[1]).toFixed(1) + " " + y(f[0]).toFixed(1);
    }
    return d;
  }

  // Where the pointer is, in the drawing's units.
  function pointerAt(event, svgRoot) {
    var box = svgRoot.getBoundingClientRect();
    var scale = Math.min(box.width / W, box.height / H);
    return [(event.clientX - box.left - (box.width - W * scale) / 2) / scale,
            (event.clientY - box.top - (box.height - H * scale) / 2) / scale];
  }

  // Dragging a point: one gesture on the jaw and one on the tongue. The
  // point keeps the offset at which it was grabbed, so it never jumps;
  // a double-click resets both. The mid point rests while the mid vowel
  // is off (CSS takes its pointer events away).
  function attachDrag(point, svgRoot, name) {
    var jaw = M.idOf(name + "_jaw"), tongue = M.idOf(name + "_tongue");
    var offset = null;
    C.capturePointer(point, function (event) {
      var at = pointerAt(event, svgRoot), f = V.formantsOf(vowelOf(name)).cutoff;
      offset = [at[0] - x(f[1]), at[1] - y(f[0])];
    }, function (event) {
      var at = pointerAt(event, svgRoot);
      var s = V.scaleOf(vowelOf(name));
      M.change(jaw, 100 * V.articulationFor(0, f1At(at[1] - offset[1]), s));
      M.change(tongue, 100 * V.articulationFor(1, f2At(at[0] - offset[0]), s));
    }, function () {
      M.end(jaw);
      M.end(tongue);
    });
    point.addEventListener("dblclick", function () {
      [jaw, tongue].forEach(function (id) {
        var initial = Math.fround(M.info(id).defaultValue);
        if (M.get(id) !== initial) M.edit(id, initial);
      });
    });
  }

  function create(readout) {
    var root = C.svg("svg", { viewBox: "0 0 " + W + " " + H, "class": "vowel-chart", role: "img",
      "aria-label": "Vowel chart: first against second formant" });
    C.svg("rect", { x: PLOT.left, y: PLOT.top, width: PLOT.right - PLOT.left, height: PLOT.bottom - PLOT.top, "class": "chart-plot" }, root);
    drawGrid(root);
    var path = C.svg("path", { "class": "chart-path" }, root);
    var points = {};
    VOWELS.forEach(function (name) {
      var g = C.svg("g", { "class": "chart-point " + name }, root);
      C.svg("circle", { r: HIT_PX, "class": "chart-point-hit" }, g);
      C.svg("circle", { r: 11, "class": "chart-point-halo" }, g);
      C.svg("circle", { r: 6.5, "class": "chart-point-dot" }, g);
      C.svg("text", { y: -11, "text-anchor": "middle", "class": "chart-point-name" }, g).textContent = name.charAt(0).toUpperCase() + name.slice(1);
      var title = C.svg("title", {}, g);
      title.textContent = "Drag to set the " + name + " vowel's jaw (F1) and tongue (F2); double-click resets them";
      attachDrag(g, root, name);
      points[name] = g;
    });
    var box = C.html("div", "chart-box");
    box.appendChild(root);
    var live = F.mark(F.overlay(root, W, H, "meet"), "chart-live");
    // Texts and grab areas grow with the page's rem like every other text,
    // however the chart itself is scaled: --unit is a tenth of a rem (a CSS
    // pixel at the natural size, never less) in the chart's units.
    new ResizeObserver(function () {
      var box = root.getBoundingClientRect();
      var rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
      var unit = rem / 10 / Math.min(box.width / W, box.height / H);
      if (!isFinite(unit)) return;
      root.style.setProperty("--unit", unit.toFixed(4));
      root.classList.toggle("crowded", unit > CROWDED_UNIT);
      root.querySelectorAll(".chart-point-hit").forEach(function (hit) { hit.setAttribute("r", (HIT_PX * unit).toFixed(1)); });
    }).observe(root);
    var vowelIds = VOWELS.reduce(function (all, name) { return all.concat(ids(name)); }, [M.idOf("mid_on")]);

    // The morph path and the points move only when a vowel changes.
    function drawVowels() {
      var state = current();
      F.attr(path, "d", pathData(state));
      VOWELS.forEach(function (name) {
        var f = V.formantsOf(state[name]).cutoff;
        F.attr(points[name], "transform", "translate(" + x(f[1]).toFixed(1) + " " + y(f[0]).toFixed(1) + ")");
      });
      F.toggleClass(points.mid, "off", !state.midOn);
    }

    function drawLive() {
      var state = current();
      var now = V.formants(state.heel, state.mid, state.toe, state.midOn, M.get(MONITOR_POSITION) / 100).cutoff;
      F.move(live, x(now[1]) / W, y(now[0]) / H);
      F.monitorText(readout, "F1 " + Math.round(now[0]) + " Hz   F2 " + Math.round(now[1]) + " Hz   F3 " + Math.round(now[2]) + " Hz");
    }

    // The morph path spans the chart: drawn in the same frame as a vowel's
    // knob, it made the web engine repaint the whole stretch between them.
    M.onChange(function (id) {
      if (vowelIds.indexOf(id) >= 0) F.request(drawVowels, "low");
      if (vowelIds.indexOf(id) >= 0 || id === MONITOR_POSITION) F.request(drawLive);
    });
    drawVowels();
    drawLive();
    return box;
  }

  return { create: create };
})();
