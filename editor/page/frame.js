// Drawing: values are stored as they arrive and drawn once per animation
// frame, by the views they touched, and only what moved is written. When
// nothing changes no frame is requested at all, so an idle editor costs
// nothing however often the host reports its values.
var MurmelFrame = (function () {
  "use strict";
  // Live texts change at most ten times a second when they follow a
  // control the user moves, five times when they follow values the host
  // streams (the modulated position, the formants, the pushes): a number
  // that changes more often cannot be read, and each new text costs a
  // software painter its frame's repaint around it.
  var TEXT_INTERVAL_MS = 100, MONITOR_TEXT_INTERVAL_MS = 200;
  // Draw functions for the next frames, by band. The live views of the
  // lower row, the response view and the chart's vowels ("low") wait for a
  // frame of their own when the rest ("main") has something to draw, and
  // then have it. The web engine repaints the rectangle around all that
  // moved in a frame whenever the moved parts cover a quarter of it or split
  // into more than ten pieces, and a few small rectangles in each of two
  // frames cost a software painter less than one spanning the window. The
  // response view and the chart's morph path are wide: beside the pedal's
  // and the chart's marks, or a vowel's knob, they made the engine repaint
  // the whole stretch between them.
  // The main band is always drawn in the first frame after a change (with
  // the low band, when that waited the frame before).
  var queued = { main: new Set(), low: new Set() };
  var requested = false;
  var lowWaited = false;       // the low band was left for this frame
  var inBand = null;           // the band being drawn
  var FRAME_SLACK_MS = 40;     // longer than a frame of a 30 Hz stream
  var texts = new Map();       // element -> { at, wanted, timer, band } of live texts
  var waiting = new Set();     // live texts held back until their interval ends

  function draw() {
    requested = false;
    var bands = lowWaited ? ["low", "main"] : queued.main.size ? ["main"] : ["low"];
    bands.forEach(function (band) {
      var list = Array.from(queued[band]);
      queued[band].clear();
      inBand = band;
      list.forEach(function (fn) { fn(); });
      flushTexts(band);
    });
    inBand = null;
    lowWaited = !lowWaited && bands[0] === "main" && queued.low.size > 0;
    if (queued.main.size || queued.low.size) ask();
  }

  function ask() {
    if (requested) return;
    requested = true;
    requestAnimationFrame(draw);
  }

  // fn runs once in a next frame, however often it is asked for before;
  // band "low" for the lower row's live views.
  function request(fn, band) {
    queued[band || "main"].add(fn);
    ask();
  }

  function attr(el, name, value) {
    if (el.getAttribute(name) !== value) el.setAttribute(name, value);
  }

  // Through the style object: the page's policy refuses style attributes.
  function style(el, name, value) {
    if (el.style[name] !== value) el.style[name] = value;
  }

  function text(el, value) {
    if (el.textContent !== value) el.textContent = value;
  }

  function toggleClass(el, name, on) {
    if (el.classList.contains(name) !== on) el.classList.toggle(name, on);
  }

  // A text that may change every frame (a live readout) is written at most
  // once per interval: at once when its last write is old enough, else by
  // the first frame after the interval, with the latest value. The timer
  // only stands in when no frame comes by then, so a stream of values
  // draws no extra frames for its texts.
  // onWrite(value), when given, follows each write (an ARIA value, say).
  function liveText(el, value, onWrite, interval) {
    var slot = texts.get(el);
    if (!slot) {
      texts.set(el, slot = { at: -Infinity, wanted: value, timer: 0, onWrite: null, band: inBand || "main",
                             interval: interval || TEXT_INTERVAL_MS });
    }
    slot.wanted = value;
    if (onWrite) slot.onWrite = onWrite;
    var now = performance.now();
    if (el.textContent === value) {
      waiting.delete(el);
    } else if (now - slot.at >= slot.interval) {
      el.textContent = value;
      slot.at = now;
      waiting.delete(el);
      if (slot.onWrite) slot.onWrite(value);
    } else {
      waiting.add(el);
      if (!slot.timer) {
        slot.timer = setTimeout(function () {
          slot.timer = 0;
          if (waiting.has(el)) request(flushers[slot.band], slot.band);
        }, slot.at + slot.interval + FRAME_SLACK_MS - now);
      }
    }
  }

  // A live text that follows values the host streams.
  function monitorText(el, value, onWrite) {
    liveText(el, value, onWrite, MONITOR_TEXT_INTERVAL_MS);
  }

  function flushTexts(band) {
    Array.from(waiting).forEach(function (el) { if (texts.get(el).band === band) liveText(el, texts.get(el).wanted); });
  }
  var flushers = { main: function () { flushTexts("main"); }, low: function () { flushTexts("low"); } };

  // Marks that move with every report (the modulated position, the LFO's
  // phase) live in an overlay above their drawing, each in its own
  // compositor layer: moving one is a transform, with no layout and no
  // repaint of the drawing under it. The overlay covers the part of the
  // element where a viewBox of w x h is drawn (fit "meet" or "none"), and
  // follows it only when the element's size changes.
  function overlay(drawing, w, h, fit) {
    var layer = document.createElement("div");
    layer.className = "overlay";
    layer.setAttribute("aria-hidden", "true");
    new ResizeObserver(function () {
      var box = drawing.getBoundingClientRect(), parent = layer.parentNode.getBoundingClientRect();
      var bw = box.width, bh = box.height;
      var scale = Math.min(bw / w, bh / h);
      var dw = fit === "none" ? bw : w * scale, dh = fit === "none" ? bh : h * scale;
      layer.style.left = box.left - parent.left + (bw - dw) / 2 + "px";
      layer.style.top = box.top - parent.top + (bh - dh) / 2 + "px";
      layer.style.width = dw + "px";
      layer.style.height = dh + "px";
      layer.size = [dw, dh];
      Array.prototype.forEach.call(layer.querySelectorAll(".mark"), function (el) { if (el.shares) move(el, el.shares[0], el.shares[1]); });
    }).observe(drawing);
    drawing.parentNode.appendChild(layer);
    return layer;
  }

  // A mark is placed by CSS at the overlay's top left, sized in shares of
  // it; move() shifts it by whole pixels, so its layer is never rastered
  // again. A mark may sit in another (within), moving with it: then both
  // damage one strip of the page when they move together, which a software
  // painter repaints as one rectangle.
  function mark(layer, className, within) {
    var el = document.createElement("div");
    el.className = "mark " + className;
    el.layer = layer;
    (within || layer).appendChild(el);
    return el;
  }

  // x and y as shares (0..1) of the drawing's width and height; a mark
  // within another moves by these shares from that one's place.
  function move(el, x, y) {
    el.shares = [x, y];
    var size = el.layer.size || [0, 0];
    style(el, "transform", "translate(" + Math.round(x * size[0]) + "px, " + Math.round(y * size[1]) + "px)");
  }

  return { request: request, attr: attr, style: style, text: text, toggleClass: toggleClass, liveText: liveText,
           monitorText: monitorText,
           overlay: overlay, mark: mark, move: move };
})();
