// Controls: knobs, switches and the value handling they share. Pointer,
// wheel and keys all end in the model's gestures; the model's listeners
// redraw every view of a value, whoever changed it.
var MurmelControls = (function () {
  "use strict";
  var P = MurmelParams;
  var M = MurmelModel;
  var F = MurmelFrame;
  var SVG_NS = "http://www.w3.org/2000/svg";
  var views = [];          // per id: functions that redraw it
  var unused = [];         // per id: why the control does nothing now, or null
  var DRAG_PIXELS = 200;   // pointer travel for a control's whole range
  var FINE = 0.1;          // Shift: ten times finer
  var STEP = 0.01;         // one key or wheel step, share of the travel
  var WHEEL_IDLE_MS = 400; // a wheel gesture ends after this pause
  var WAVES = P.waveformLabels;
  var SHORT_WAVES = ["Sin", "Tri", "Sqr", "Rnd"];
  var UNIT_TEXT = { percent: " %", hertz: " Hz", milliseconds: " ms", degrees: "\u00b0", none: "" };

  function svg(tag, attrs, parent) {
    var el = document.createElementNS(SVG_NS, tag);
    Object.keys(attrs || {}).forEach(function (k) { el.setAttribute(k, attrs[k]); });
    if (parent) parent.appendChild(el);
    return el;
  }

  function html(tag, className, parent) {
    var el = document.createElement(tag);
    if (className) el.className = className;
    if (parent) parent.appendChild(el);
    return el;
  }

  // A canvas whose backing store follows its box and the pixel density;
  // paint(colour) draws it anew, in the canvas's CSS colour, after each
  // change of them.
  function fittedCanvas(className, parent, paint) {
    var canvas = html("canvas", className, parent);
    new ResizeObserver(function () {
      var s = window.devicePixelRatio || 1;
      canvas.width = Math.max(1, Math.round(canvas.clientWidth * s));
      canvas.height = Math.max(1, Math.round(canvas.clientHeight * s));
      paint(getComputedStyle(canvas).color);
    }).observe(canvas);
    return canvas;
  }

  function fixed(value, digits) {
    var text = value.toFixed(digits);
    return text === "-0" || /^-0\.0*$/.test(text) ? text.slice(1) : text;
  }

  // Digits after the point by unit and size: enough to see a step, no more.
  function digitsFor(unit, magnitude) {
    if (unit === "degrees") return 0;
    if (unit === "hertz") return magnitude < 10 ? 2 : 1;
    if (unit === "milliseconds") return magnitude < 10 ? 1 : 0;
    return magnitude < 99.95 ? 1 : 0;
  }

  function numberText(p, value) {
    var text = fixed(value, digitsFor(p.unit, Math.abs(value)));
    return p.min < 0 && value > 0 ? "+" + text : text;
  }

  // Between two pure shapes: both names and the share of the upper one.
  function waveformText(value) {
    var lower = Math.min(3, Math.floor(value + 1e-4));
    var blend = value - lower;
    if (blend < 0.005) return { text: WAVES[lower - 1], spoken: WAVES[lower - 1] };
    if (blend > 0.995) return { text: WAVES[lower], spoken: WAVES[lower] };
    var share = Math.round(blend * 100) + "%";
    return { text: SHORT_WAVES[lower - 1] + "\u203a" + SHORT_WAVES[lower] + " " + share,
             spoken: WAVES[lower - 1] + " to " + WAVES[lower] + ", " + share };
  }

  // A slider's readout with its unit, and the longer text for screen readers.
  function format(id, value) {
    var p = M.info(id);
    if (p.noteValues) {
      var label = P.noteValueLabels[Math.round(value) - 1] || "";
      return { text: label.replace(/^dotted (.+)/, "$1 D").replace(/^triplet (.+)/, "$1 T"), spoken: label };
    }
    if (p.waveform) return waveformText(value);
    if (p.unit === "milliseconds" && value >= 1000) return { text: "1.00 s", spoken: "1 second" };
    var text = numberText(p, value) + UNIT_TEXT[p.unit];
    return { text: text, spoken: text };
  }

  var HOW_SWITCH = "Click or press Space to switch; Delete resets.";
  var HOW_SLIDER = "Drag up or down, scroll or use the arrow keys; Shift for fine steps; " +
    "double-click or Delete resets; Enter types a value.";

  function tooltip(id) {
    var p = M.info(id);
    var text = p.label + ": " + p.comment + ". " + (M.isToggle(id) ? HOW_SWITCH : HOW_SLIDER);
    return unused[id] ? "Not in use while " + unused[id] + ". " + text : text;
  }

  // reason: what makes the control do nothing now ("the LFO is off"), or
  // null when it acts. Its tooltip, readout and spoken value say so.
  function setUnused(id, reason) {
    if ((unused[id] || null) === reason) return;
    unused[id] = reason;
    (views[id] || []).forEach(function (view) { F.request(view); });
  }

  // The readout's text: the value, marked when the control does nothing
  // now; the mark takes the room of a percent sign, so it fits as wide.
  function readoutText(id, value) {
    var text = format(id, value).text;
    return unused[id] ? "\u2298 " + text.replace(/ %$/, "") : text;
  }

  // fn(value) draws one view of a value: now, then in the frame after
  // each change.
  function addView(id, fn) {
    var view = function () { fn(M.get(id)); };
    (views[id] = views[id] || []).push(view);
    view();
  }

  M.onChange(function (id) {
    (views[id] || []).forEach(function (view) { F.request(view); });
  });

  function setAria(el, id, value) {
    var spoken = format(id, value).spoken;
    F.attr(el, "aria-valuenow", M.shortest(value));
    F.attr(el, "aria-valuetext", unused[id] ? spoken + ", not in use while " + unused[id] : spoken);
    F.attr(el, "title", tooltip(id));
  }

  // The accessible name is the visible label with its section ("Heel
  // jaw"), as voice control users say it; the port symbol stays in
  // data-symbol for tests and tools.
  function sliderRole(el, id, name) {
    var p = M.info(id);
    el.setAttribute("role", "slider");
    el.setAttribute("tabindex", "0");
    el.setAttribute("aria-label", name || p.label);
    el.dataset.symbol = p.symbol;
    el.setAttribute("aria-valuemin", M.shortest(Math.fround(p.min)));
    el.setAttribute("aria-valuemax", M.shortest(Math.fround(p.max)));
    addView(id, function (value) { setAria(el, id, value); });
  }

  function reset(id) {
    var initial = Math.fround(M.info(id).defaultValue);
    if (M.get(id) !== initial) M.edit(id, initial);
  }

  // One step of the arrow keys or the wheel, direction +1 or -1.
  function stepped(id, direction, size) {
    var p = M.info(id);
    var value = M.get(id);
    if (M.isInteger(id)) return M.constrain(id, value + direction * Math.max(1, Math.round(size / STEP)));
    if (p.logarithmic) return M.fromUnit(id, M.toUnit(id, value) + direction * size);
    return M.constrain(id, value + direction * size * (p.max - p.min));
  }

  function keyTarget(id, event) {
    var p = M.info(id);
    var size = event.shiftKey ? STEP * FINE : STEP;
    switch (event.key) {
    case "ArrowUp": case "ArrowRight": return stepped(id, 1, size);
    case "ArrowDown": case "ArrowLeft": return stepped(id, -1, size);
    case "PageUp": return stepped(id, 1, size * 10);
    case "PageDown": return stepped(id, -1, size * 10);
    case "Home": return Math.fround(p.min);
    case "End": return Math.fround(p.max);
    }
    return null;
  }

  function changeIfNew(id, value) {
    if (value !== M.get(id)) M.change(id, value);
  }

  // A pointer drag on el with the primary button, captured so it goes on
  // outside el: start(event), move(event) while held, end() once.
  function capturePointer(el, start, move, end) {
    var held = false;
    el.addEventListener("pointerdown", function (event) {
      if (event.button !== 0) return;
      event.preventDefault();
      el.setPointerCapture(event.pointerId);
      held = true;
      start(event);
    });
    el.addEventListener("pointermove", function (event) { if (held) move(event); });
    function release() {
      if (!held) return;
      held = false;
      end();
    }
    el.addEventListener("pointerup", release);
    el.addEventListener("pointercancel", release);
    el.addEventListener("lostpointercapture", release);
  }

  // Up raises, down lowers; sideways does nothing; Shift makes the travel
  // ten times longer. drag.unit is where the pointer has taken the value
  // along its travel, unclamped: travel past an end is remembered until the
  // pointer comes back, as on hardware, and steps smaller than a whole
  // number's add up. A value the host sets during the drag is kept: the
  // drag goes on from there.
  function attachDrag(el, id, pixels, onPress) {
    var drag = null;
    capturePointer(el, function (event) {
      el.focus();
      drag = { y: event.clientY, unit: M.toUnit(id, M.get(id)), last: M.get(id) };
      if (onPress) onPress(event, drag);
    }, function (event) {
      var delta = (drag.y - event.clientY) / pixels() * (event.shiftKey ? FINE : 1);
      drag.y = event.clientY;
      if (delta === 0) return;
      if (M.get(id) !== drag.last) drag.unit = M.toUnit(id, M.get(id));
      drag.unit += delta;
      changeIfNew(id, M.fromUnit(id, Math.min(1, Math.max(0, drag.unit))));
      drag.last = M.get(id);
      drag.moved = true;
    }, function () {
      if (onPress && !drag.moved && drag.release) drag.release();
      M.end(id);
    });
  }

  function attachWheel(el, id) {
    var idleTimer = 0;
    el.addEventListener("wheel", function (event) {
      event.preventDefault();
      if (event.deltaY === 0) return;
      changeIfNew(id, stepped(id, event.deltaY < 0 ? 1 : -1, event.shiftKey ? STEP * FINE : STEP));
      clearTimeout(idleTimer);
      idleTimer = setTimeout(function () { M.end(id); }, WHEEL_IDLE_MS);
    }, { passive: false });
  }

  // A held key is one gesture: it ends when the key is let go or focus
  // leaves. Delete or Backspace resets; Enter opens the typed-value field.
  function attachKeys(el, id, entry) {
    el.addEventListener("keydown", function (event) {
      if (event.key === "Delete" || event.key === "Backspace") {
        event.preventDefault();
        reset(id);
        return;
      }
      if (event.key === "Enter" && entry) {
        event.preventDefault();
        entry();
        return;
      }
      var target = keyTarget(id, event);
      if (target === null) return;
      event.preventDefault();
      changeIfNew(id, target);
    });
    el.addEventListener("keyup", function () { M.end(id); });
    el.addEventListener("blur", function () { M.end(id); });
  }

  // Drag, wheel, keys and double-click reset for any element that shows one
  // value. options.pixels: the drag travel for the whole range;
  // options.onPress(event, drag): a press that may set drag.release, run
  // when the pointer is let go without moving; options.entry: opens the
  // typed-value field.
  function attachValueInput(el, id, options) {
    options = options || {};
    attachDrag(el, id, options.pixels || function () { return DRAG_PIXELS; }, options.onPress);
    attachWheel(el, id);
    attachKeys(el, id, options.entry);
    el.addEventListener("dblclick", function () { reset(id); });
  }

  // Arc of a knob's ring: angle 0 is straight up, the travel is -135..135 degrees.
  function arcPath(cx, cy, r, from, to) {
    function point(a) {
      var rad = (a - 90) * Math.PI / 180;
      return (cx + r * Math.cos(rad)).toFixed(2) + " " + (cy + r * Math.sin(rad)).toFixed(2);
    }
    var large = Math.abs(to - from) > 180 ? 1 : 0;
    var sweep = to > from ? 1 : 0;
    return "M " + point(from) + " A " + r + " " + r + " 0 " + large + " " + sweep + " " + point(to);
  }

  function knobFace(id) {
    var face = svg("svg", { viewBox: "0 0 48 48", "class": "knob-face", "aria-hidden": "true" });
    svg("path", { d: arcPath(24, 24, 19, -135, 135), "class": "knob-track" }, face);
    // The arc's glow is a wider translucent copy under it, not a filter: a
    // software renderer would filter it again on every frame that paints
    // anything across the knob.
    var glow = svg("path", { "class": "knob-glow" }, face);
    var arc = svg("path", { "class": "knob-arc" }, face);
    svg("circle", { cx: 24, cy: 24, r: 14.5, "class": "knob-body" }, face);
    svg("circle", { cx: 24, cy: 24, r: 11.5, "class": "knob-cap" }, face);
    var pointer = svg("line", { x1: 24, y1: 15, x2: 24, y2: 8.5, "class": "knob-pointer" }, face);
    var bipolar = M.info(id).min < 0;
    return {
      element: face,
      draw: function (value) {
        var angle = -135 + 270 * Math.min(1, Math.max(0, M.toUnit(id, value)));
        var from = bipolar ? 0 : -135;
        var d = Math.abs(angle - from) < 0.5 ? "" : arcPath(24, 24, 19, from, angle);
        F.attr(glow, "d", d);
        F.attr(arc, "d", d);
        F.attr(pointer, "transform", "rotate(" + angle.toFixed(2) + " 24 24)");
      }
    };
  }

  // A labelled knob with its readout. options: label (visible), name
  // (accessible, the visible label with its section), size ("small", "large").
  function knob(id, options) {
    options = options || {};
    var wrap = html("div", "knob " + (options.size || ""));
    html("div", "knob-label", wrap).textContent = options.label || M.info(id).label;
    var control = html("div", "knob-control", wrap);
    var face = knobFace(id);
    control.appendChild(face.element);
    var readout = html("div", "readout", wrap);
    sliderRole(control, id, options.name);
    var entry = function () { MurmelEntry.open(id, readout, control); };
    attachValueInput(control, id, { entry: entry });
    readout.addEventListener("dblclick", entry);
    addView(id, function (value) {
      face.draw(value);
      F.liveText(readout, readoutText(id, value));
      F.toggleClass(wrap, "unused", !!unused[id]);
    });
    return wrap;
  }

  // A switch for a toggle, its state in words and colour. options: name
  // (accessible), label (visible, beside the state), states ([off, on]
  // words), onWhen (the value that means on: the on switch is on when
  // bypass is 0), className. A double-click is two clicks: two toggles.
  function toggle(id, options) {
    options = options || {};
    var onValue = options.onWhen === undefined ? 1 : options.onWhen;
    var states = options.states || ["Off", "On"];
    var button = html("button", "switch " + (options.className || ""));
    button.type = "button";
    button.setAttribute("role", "switch");
    button.setAttribute("aria-label", options.name || M.info(id).label);
    button.dataset.symbol = M.info(id).symbol;
    html("span", "switch-led", button);
    if (options.label) html("span", "switch-label", button).textContent = options.label;
    var state = html("span", "switch-state", button);
    state.setAttribute("aria-hidden", "true");  // the switch role says it
    button.addEventListener("click", function () {
      M.edit(id, M.get(id) === onValue ? 1 - onValue : onValue);
    });
    button.addEventListener("keydown", function (event) {
      if (event.key !== "Delete" && event.key !== "Backspace") return;
      event.preventDefault();
      reset(id);
    });
    addView(id, function (value) {
      var on = value === onValue;
      F.attr(button, "aria-checked", on ? "true" : "false");
      F.toggleClass(button, "on", on);
      F.text(state, on ? states[1] : states[0]);
      F.attr(button, "title", tooltip(id));
    });
    return button;
  }

  return {
    svg: svg,
    html: html,
    fittedCanvas: fittedCanvas,
    format: format,
    addView: addView,
    capturePointer: capturePointer,
    sliderRole: sliderRole,
    setUnused: setUnused,
    readoutText: readoutText,
    attachValueInput: attachValueInput,
    knob: knob,
    toggle: toggle
  };
})();
