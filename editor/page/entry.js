// The typed-value field: Enter on a control (or a double-click on its
// readout) opens a small field over the readout. Enter applies the typed
// value as one gesture, Escape or leaving the field cancels; either way
// focus goes back to the control.
var MurmelEntry = (function () {
  "use strict";
  var M = MurmelModel;
  var P = MurmelParams;
  var NUMBER = /^\s*([+\-\u2212]?(?:\d+(?:[.,]\d*)?|[.,]\d+))\s*([a-z%\u00b0]*)\s*$/i;
  var UNIT_WORDS = { percent: ["", "%"], hertz: ["", "hz"], degrees: ["", "\u00b0", "deg"], none: [""] };

  // A note value by its label ("1/8", "dotted 1/8", "triplet 1/8"), with the
  // kind after the note too ("1/8 dotted", "1/8 D", "1/8 T").
  function noteValue(text) {
    var t = text.trim().toLowerCase().replace(/\s+/g, " ")
      .replace(/^(.+) (?:dotted|d)$/, "dotted $1").replace(/^(.+) (?:triplet|t)$/, "triplet $1");
    var index = P.noteValueLabels.map(function (l) { return l.toLowerCase(); }).indexOf(t);
    return index >= 0 ? index + 1 : null;
  }

  function waveform(text) {
    var t = text.trim().toLowerCase();
    var index = P.waveformLabels.map(function (l) { return l.toLowerCase(); }).indexOf(t);
    return index >= 0 ? index + 1 : null;
  }

  // The value typed for id, in the control's unit, or null when it is none.
  // Out of range values are brought into range, as the host would.
  function parse(id, text) {
    var p = M.info(id);
    var named = p.noteValues ? noteValue(text) : p.waveform ? waveform(text) : null;
    if (named !== null) return M.constrain(id, named);
    var match = NUMBER.exec(text);
    if (!match) return null;
    var value = Number(match[1].replace(",", ".").replace("\u2212", "-"));
    var unit = match[2].toLowerCase();
    if (p.unit === "milliseconds") {
      if (unit === "s") value *= 1000;
      else if (unit !== "" && unit !== "ms") return null;
    } else if ((UNIT_WORDS[p.unit] || [""]).indexOf(unit) < 0) {
      return null;
    }
    return isFinite(value) ? M.constrain(id, value) : null;
  }

  function open(id, anchor, control) {
    var field = document.createElement("input");
    field.type = "text";
    field.className = "value-entry";
    field.setAttribute("aria-label", control.getAttribute("aria-label") + ", type a value");
    field.value = MurmelControls.format(id, M.get(id)).text;
    anchor.parentNode.appendChild(field);
    field.style.left = anchor.offsetLeft + "px";
    field.style.top = anchor.offsetTop + "px";
    field.style.width = Math.max(anchor.offsetWidth, 64) + "px";
    var closed = false;
    function close() {
      if (closed) return;
      closed = true;
      field.remove();
      control.focus();
    }
    field.addEventListener("keydown", function (event) {
      event.stopPropagation();
      if (event.key === "Escape") {
        event.preventDefault();
        close();
      } else if (event.key === "Enter") {
        event.preventDefault();
        var value = parse(id, field.value);
        if (value === null) {
          field.setAttribute("aria-invalid", "true");
          return;
        }
        close();
        if (value !== M.get(id)) M.edit(id, value);
      }
    });
    field.addEventListener("blur", close);
    field.focus();
    field.select();
  }

  return { open: open, parse: parse };
})();
