// The page's side of the script bridge. Values travel as the bit pattern of
// a 32-bit float in hexadecimal, so they round-trip exactly; the native side
// calls Tesk.messageHandler with "s IIIIIIII VVVVVVVV" or "m TEXT".
var MurmelBridge = (function () {
  "use strict";
  var scratch = new DataView(new ArrayBuffer(4));
  var valueListeners = [];
  var textListeners = [];
  var INCOMING_VALUE = /^s ([0-9a-fA-F]{1,8}) ([0-9a-fA-F]{1,8})$/;

  function floatToBits(value) {
    scratch.setFloat32(0, value);
    return scratch.getUint32(0);
  }

  function bitsToFloat(bits) {
    scratch.setUint32(0, bits >>> 0);
    return scratch.getFloat32(0);
  }

  function hex8(n) {
    return ("0000000" + (n >>> 0).toString(16)).slice(-8);
  }

  // Outside a web view with these channels (a plain browser) posts go nowhere.
  function channel(name) {
    var handlers = window.webkit && window.webkit.messageHandlers;
    return handlers && handlers[name];
  }

  function post(name, body) {
    var target = channel(name);
    if (target) target.postMessage(body);
  }

  // kind is "b", "s" or "e": a gesture's begin, move and end.
  function postValue(kind, id, value) {
    post("messageHandler", kind + " " + hex8(id) + " " + hex8(floatToBits(value)));
  }

  function postText(text) {
    post("messageHandler", "m " + text);
  }

  function requestValues() {
    post("messageHandler", "g");
  }

  function postResize(phase) {
    post("resize", phase);
  }

  function receive(text) {
    if (typeof text !== "string") return;
    var match = INCOMING_VALUE.exec(text);
    if (match) {
      var id = parseInt(match[1], 16);
      var value = bitsToFloat(parseInt(match[2], 16));
      valueListeners.forEach(function (fn) { fn(id, value); });
    } else if (text.charAt(0) === "m" && text.charAt(1) === " ") {
      var body = text.slice(2);
      textListeners.forEach(function (fn) { fn(body); });
    }
  }

  window.Tesk = { messageHandler: receive };

  return {
    floatToBits: floatToBits,
    bitsToFloat: bitsToFloat,
    hex8: hex8,
    postValue: postValue,
    postText: postText,
    requestValues: requestValues,
    postResize: postResize,
    onValue: function (fn) { valueListeners.push(fn); },
    onText: function (fn) { textListeners.push(fn); }
  };
})();
