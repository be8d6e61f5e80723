// The parameter model: the only owner of the page's values. Controls read
// from it and change it through gestures; every change, from the user or
// from the host, reaches the views through its listeners.
//
// Values are in the engine's sense: bypass 1 means bypassed.
var MurmelModel = (function () {
  "use strict";
  var f32 = Math.fround;
  var P = MurmelParams;
  var values = new Float32Array(P.valueCount);
  var listeners = [];
  var gestureOpen = [];  // ids whose gesture has begun and not ended
  var sentInGesture = [];  // per id: the values this gesture sent so far
  var SENT_KEPT = 64;

  P.parameters.forEach(function (p) { values[p.id] = f32(p.defaultValue); });
  function idOf(symbol) {
    var rows = P.parameters.concat(P.outputs);
    for (var k = 0; k < rows.length; k++) if (rows[k].symbol === symbol) return rows[k].id;
    return -1;
  }
  var POSITION = idOf("position");
  var MODULATED = idOf("modulated_position");
  // Until the host reports the modulated position (a host that runs no
  // audio never does), the engine's position is the pedal's own.
  var modulatedReported = false;
  values[MODULATED] = values[POSITION];

  function info(id) { return P.parameters[id]; }
  function isToggle(id) { return (info(id).flags & (P.FLAG_TOGGLE | P.FLAG_INVERTED)) !== 0; }
  function isInteger(id) { return (info(id).flags & P.FLAG_INTEGER) !== 0 && !isToggle(id); }

  // A value the engine takes as it is: inside the range, whole where the row
  // is an integer, 0 or 1 for toggles (in the engine's sense, never inverted
  // here: the native side inverts the on switch on its way to the port).
  function constrain(id, value) {
    var p = info(id);
    if (isToggle(id)) return value >= 0.5 ? 1 : 0;
    if (isInteger(id)) value = value < 0 ? -Math.round(-value) : Math.round(value);  // halves away from 0
    return f32(Math.min(f32(p.max), Math.max(f32(p.min), value)));
  }

  // Position 0..1 of a value along its control's travel (log where hinted).
  function toUnit(id, value) {
    var p = info(id);
    if (p.logarithmic) return Math.log(value / p.min) / Math.log(p.max / p.min);
    return (value - p.min) / (p.max - p.min);
  }

  function fromUnit(id, unit) {
    var p = info(id);
    unit = Math.min(1, Math.max(0, unit));
    var value = p.logarithmic ? p.min * Math.pow(p.max / p.min, unit) : p.min + unit * (p.max - p.min);
    return constrain(id, value);
  }

  function notify(id) {
    listeners.forEach(function (fn) { fn(id, values[id]); });
    if (id === POSITION && !modulatedReported) {
      values[MODULATED] = values[POSITION];
      notify(MODULATED);
    }
  }

  function get(id) { return values[id]; }

  // A value reported by the host. While the user holds a control the host
  // echoes the gesture's own values, late: those are dropped, so the control
  // does not jitter under the pointer. Any other value is the host's own
  // change (automation, a preset) and is kept; the gesture goes on from it.
  function receive(id, value) {
    if (id >= P.valueCount || !isFinite(value)) return;
    if (id === MODULATED) modulatedReported = true;
    if (id < P.parameters.length) {
      value = constrain(id, value);
      if (gestureOpen[id] && sentInGesture[id].indexOf(value) >= 0) return;
    }
    if (values[id] === value) return;  // hosts repeat values: nothing to draw
    values[id] = value;
    notify(id);
  }

  function begin(id) {
    if (gestureOpen[id]) return;
    gestureOpen[id] = true;
    sentInGesture[id] = [values[id]];
    MurmelBridge.postValue("b", id, values[id]);
  }

  function change(id, value) {
    if (value !== value) return;  // NaN: a pointer outside any layout, say
    value = constrain(id, value);
    if (!gestureOpen[id]) begin(id);
    values[id] = value;
    sentInGesture[id].push(value);
    if (sentInGesture[id].length > SENT_KEPT) sentInGesture[id].shift();
    MurmelBridge.postValue("s", id, value);
    notify(id);
  }

  function end(id) {
    if (!gestureOpen[id]) return;
    gestureOpen[id] = false;
    MurmelBridge.postValue("e", id, values[id]);
  }

  // One whole gesture for a single step: a key, a click, a reset.
  function edit(id, value) {
    begin(id);
    change(id, value);
    end(id);
  }

  // The shortest decimal that reads back to the same float.
  function shortest(value) {
    for (var digits = 1; digits <= 9; digits++) {
      var text = Number(value.toPrecision(digits));
      if (f32(text) === value) return String(text);
    }
    return String(value);
  }

  MurmelBridge.onValue(receive);

  return {
    info: info,
    isToggle: isToggle,
    isInteger: isInteger,
    constrain: constrain,
    toUnit: toUnit,
    fromUnit: fromUnit,
    get: get,
    receive: receive,
    change: change,
    end: end,
    edit: edit,
    shortest: shortest,
    idOf: idOf,  // a parameter's or an output value's id, by its port symbol
    onChange: function (fn) { listeners.push(fn); }
  };
})();
