// The pedal: a large treadle for `position`, toe at the top, heel at the
// bottom. A bright bar marks the pedal's own position, a thin glowing bar
// the modulated position the engine uses after the LFO and the envelope.
var MurmelPedal = (function () {
  "use strict";
  var C = MurmelControls;
  var M = MurmelModel;
  var F = MurmelFrame;
  var TOP = 22, BOTTOM = 226;  // the treadle's travel in the drawing
  var BAR_GRAB = 8;            // a press this near the bar grabs it
  var MONITOR_POSITION = M.idOf("modulated_position");

  function level(value) {
    return BOTTOM - (BOTTOM - TOP) * Math.min(1, Math.max(0, value / 100));
  }

  function gradient(defs, name, stops, vertical) {
    var g = C.svg("linearGradient", { id: name, x1: 0, y1: 0, x2: vertical ? 0 : 1, y2: vertical ? 1 : 0 }, defs);
    stops.forEach(function (s) { C.svg("stop", { offset: s[0], "stop-color": s[1], "stop-opacity": s[2] }, g); });
  }

  function drawTreadle(face) {
    var defs = C.svg("defs", {}, face);
    gradient(defs, "pedal-metal", [[0, "#3a404b", 1], [0.5, "#1b1e24", 1], [1, "#2d323c", 1]], false);
    gradient(defs, "pedal-rubber", [[0, "#343945", 1], [0.55, "#262a32", 1], [1, "#30353f", 1]], false);
    gradient(defs, "pedal-glow", [[0, "#ffb347", 0.34], [1, "#ffb347", 0.04]], true);
    C.svg("rect", { x: 6, y: 4, width: 108, height: 240, rx: 16, "class": "pedal-housing" }, face);
    C.svg("rect", { x: 18, y: 14, width: 84, height: 220, rx: 11, "class": "pedal-treadle" }, face);
    for (var ry = 34; ry < 218; ry += 14) {
      C.svg("rect", { x: 30, y: ry, width: 60, height: 5, rx: 2.5, "class": "pedal-ridge" }, face);
    }
  }

  function create() {
    // The readouts sit above the treadle, where the tooltips of a pointer
    // on it never cover them.
    var wrap = C.html("div", "pedal");
    var readouts = C.html("div", "pedal-readouts", wrap);
    var readout = C.html("div", "readout big", readouts);
    var modText = C.html("div", "pedal-mod", readouts);
    C.html("div", "pedal-end", wrap).textContent = "Toe";
    var control = C.html("div", "pedal-control", wrap);
    var face = C.svg("svg", { viewBox: "0 0 120 248", "class": "pedal-face", "aria-hidden": "true" }, control);
    drawTreadle(face);
    var fill = C.svg("rect", { x: 18, width: 84, rx: 11, "class": "pedal-fill" }, face);
    // The bar's glow is two wider translucent bars, not a blur: a software
    // renderer would blur it again on every frame that moves it.
    var bar = C.svg("g", { "class": "pedal-bar" }, face);
    [[4, 0.14], [2, 0.3], [0, 1]].forEach(function (ring) {
      var grow = ring[0];
      C.svg("rect", { x: 12 - grow, y: -3 - grow, width: 96 + 2 * grow, height: 6 + 2 * grow, rx: 3 + grow,
                      "fill-opacity": ring[1] }, bar);
    });

    var modulated = F.mark(F.overlay(face, 120, 248, "meet"), "pedal-modulated");
    C.html("div", "pedal-end", wrap).textContent = "Heel";

    var id = M.idOf("position");
    C.sliderRole(control, id, "Pedal position");
    var entry = function () { MurmelEntry.open(id, readout, control); };
    C.attachValueInput(control, id, { pixels: travel, onPress: pressTrack, entry: entry });
    readout.addEventListener("dblclick", entry);

    function travel() { return face.getBoundingClientRect().height * (BOTTOM - TOP) / 248; }

    // A click on the track away from the bar, let go without moving,
    // puts the pedal there: one gesture. A press that moves drags.
    function pressTrack(event, drag) {
      var box = face.getBoundingClientRect();
      var y = (event.clientY - box.top) / box.height * 248;
      if (Math.abs(y - level(M.get(id))) <= BAR_GRAB) return;
      drag.release = function () {
        var target = M.constrain(id, (BOTTOM - y) / (BOTTOM - TOP) * 100);
        if (target !== M.get(id)) M.edit(id, target);
      };
    }

    C.addView(id, function (value) {
      var y = level(value);
      F.attr(bar, "transform", "translate(0 " + y.toFixed(1) + ")");
      F.attr(fill, "y", y.toFixed(1));
      F.attr(fill, "height", Math.max(0, 234 - y).toFixed(1));
      F.liveText(readout, C.readoutText(id, value));
    });
    C.addView(MONITOR_POSITION, function (value) {
      F.move(modulated, 0, level(value) / 248);
      F.monitorText(modText, "Modulated " + value.toFixed(1) + " %");
    });
    return wrap;
  }

  return { create: create };
})();
