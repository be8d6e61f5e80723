// What the page keeps in the machine-wide news store:
// - an installation identifier, made once per machine;
// - "quill-news": the tag of the release notes last dismissed, so the
//   "What's new" banner shows once per machine and version;
// - murmel/latest: a settings clipboard shared by every instance, holding
//   "TAG murmel1 HEX LABEL": a fresh 8-character tag, all 32 values as float
//   bits in hexadecimal, and a label saying when and where they were copied.
// Store texts are outside input: they are parsed strictly and shown only
// through textContent. Texts sent never hold line breaks. A command that
// fails is answered with "<word>Failed <reason>"; copy, paste and the
// banner's dismissal say so in the clipboard status.
var MurmelNews = (function () {
  "use strict";
  var B = MurmelBridge;
  var M = MurmelModel;
  var PREFIX = "quillV1 ";
  var NAME = "murmel";
  var NEWS_TAG = ("mm-" + MurmelParams.version).slice(0, 8);  // 8 characters: the notes below
  var NOTES_TITLE = "What's new in Murmel " + MurmelParams.version.split(".").slice(0, 2).join(".");
  var NOTES_TEXT = "Drag the heel, mid and toe points on the vowel chart to shape each vowel. " +
    "Copy and Paste share settings between every Murmel on this computer.";
  var TAG_LENGTH = 8;
  var SETTINGS = /^(.{8}) murmel1 ([0-9a-f]{256})(?: (.*))?$/;
  var REASONS = {
    unwritable: "the settings store is not writable",
    busy: "the settings store is busy",
    unreadable: "the stored settings are unreadable",
    refused: "the settings store refused them"
  };

  // latestFailure and newsFailure: why init could not read that text, or null.
  var state = { sid: null, news: null, latest: null, dismissed: false, pasteWanted: false, copy: null,
                latestFailure: null, newsFailure: null };
  var ui = {};

  function send(command) { B.postText(PREFIX + command); }

  function randomHex(length) {
    var bytes = new Uint8Array(Math.ceil(length / 2));
    if (window.crypto && window.crypto.getRandomValues) window.crypto.getRandomValues(bytes);
    else for (var k = 0; k < bytes.length; k++) bytes[k] = Math.floor(Math.random() * 256);
    return Array.prototype.map.call(bytes, function (b) { return ("0" + b.toString(16)).slice(-2); }).join("").slice(0, length);
  }

  function tagOf(text) { return text !== null && text.length >= TAG_LENGTH ? text.slice(0, TAG_LENGTH) : null; }

  // The base of a sync: the stored tag, "-" to create, or null when the
  // stored text is too short to carry a tag and so could never match.
  function syncBase(stored) {
    if (stored === null) return "-";
    return tagOf(stored);
  }

  function setStatus(text) {
    if (ui.status) ui.status.textContent = text;
  }

  function showFailure(action, reason) {
    setStatus("Could not " + action + ": " + (REASONS[reason] || "the settings store failed"));
  }

  // A stored text that cannot be read has no tag to sync on: replace it.
  function baseOf(stored, failure) {
    return failure === "unreadable" ? null : syncBase(stored);
  }

  function parseSettings(text) {
    var match = text === null ? null : SETTINGS.exec(text);
    if (!match) return null;
    var values = [];
    for (var id = 0; id < MurmelParams.parameters.length; id++) {
      var value = B.bitsToFloat(parseInt(match[2].substr(id * 8, 8), 16));
      if (!isFinite(value)) return null;
      values.push(M.constrain(id, value));
    }
    return { values: values, label: match[3] || "" };
  }

  function showClipboard() {
    var settings = parseSettings(state.latest);
    if (ui.clip) ui.clip.textContent = settings ? "Clipboard: " + settings.label : "Clipboard empty";
  }

  function updateBanner() {
    var show = !state.dismissed && tagOf(state.news) !== NEWS_TAG;
    if (ui.banner) ui.banner.hidden = !show;
  }

  // The rack is held back until the store says whether the banner shows,
  // so the banner never pushes the panels down after they were drawn.
  var NEWS_WAIT_MS = 1000;
  function holdLayout() {
    document.body.classList.add("awaiting-news");
    setTimeout(releaseLayout, NEWS_WAIT_MS);
  }
  function releaseLayout() { document.body.classList.remove("awaiting-news"); }

  function startInit() {
    state.news = null;
    state.latest = null;
    state.latestFailure = null;
    state.newsFailure = null;
    send("init " + NAME);
  }

  function dismiss() {
    state.dismissed = true;
    updateBanner();
    var next = document.querySelector(".rack [tabindex='0'], .rack button");
    if (next) next.focus();
    var text = NEWS_TAG + " seen";
    var base = baseOf(state.news, state.newsFailure);
    send(base === null ? "syncNewsForce " + text : "syncNews " + base + " " + text);
    state.news = text;
  }

  function label() {
    var d = new Date();
    function two(n) { return ("0" + n).slice(-2); }
    var when = d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + " " + two(d.getHours()) + ":" + two(d.getMinutes());
    var host = typeof window.hostBundleIdentifier === "string" ? " in " + window.hostBundleIdentifier : "";
    return (when + host).replace(/[\r\n\u2028\u2029]/g, " ");
  }

  function syncLatest(base, text) {
    send(base === null ? "syncLatestForce " + NAME + " " + text : "syncLatest " + NAME + " " + base + " " + text);
    state.latest = text;
  }

  function copySettings() {
    var hex = "";
    for (var id = 0; id < MurmelParams.parameters.length; id++) hex += B.hex8(B.floatToBits(M.get(id)));
    var tag;
    do { tag = randomHex(TAG_LENGTH); } while (tag === tagOf(state.latest));
    var text = tag + " murmel1 " + hex + " " + label();
    state.copy = { text: text, retried: false, before: state.latest };
    syncLatest(baseOf(state.latest, state.latestFailure), text);
    setStatus("Settings copied");
    showClipboard();
  }

  // Another instance copied first: take its tag and try once more.
  function onLatestConflict(stored) {
    state.latest = stored;
    var copy = state.copy;
    state.copy = null;
    if (copy && !copy.retried && tagOf(stored) !== null) {
      state.copy = { text: copy.text, retried: true, before: stored };
      syncLatest(tagOf(stored), copy.text);
    } else {
      setStatus("Copy failed: another window copied at the same time");
    }
    showClipboard();
  }

  function onCopyFailed(reason) {
    if (state.copy) state.latest = state.copy.before;
    state.copy = null;
    showFailure("copy settings", reason);
    showClipboard();
  }

  function pasteSettings() {
    state.pasteWanted = true;
    startInit();
  }

  function applyLatest() {
    if (state.latestFailure) {
      showFailure("paste settings", state.latestFailure);
      return;
    }
    var settings = parseSettings(state.latest);
    if (!settings) {
      setStatus("Nothing to paste");
      return;
    }
    settings.values.forEach(function (value, id) {
      if (value !== M.get(id)) M.edit(id, value);
    });
    setStatus("Settings pasted");
  }

  function onInitDone() {
    releaseLayout();
    if (state.sid === null) {
      state.sid = randomHex(16);
      send("newSid " + state.sid);
    }
    updateBanner();
    showClipboard();
    if (state.pasteWanted) {
      state.pasteWanted = false;
      applyLatest();
    }
  }

  function receive(body) {
    if (body.slice(0, PREFIX.length) !== PREFIX) return;
    var rest = body.slice(PREFIX.length);
    var space = rest.indexOf(" ");
    var word = space < 0 ? rest : rest.slice(0, space);
    var text = space < 0 ? "" : rest.slice(space + 1);
    switch (word) {
    case "initSid": state.sid = text; break;
    case "initNews": state.news = text; break;
    case "initLatest": state.latest = text; break;
    case "initDone": onInitDone(); break;
    case "syncNewsConflict": state.news = text; state.dismissed = true; updateBanner(); break;
    case "syncLatestConflict": onLatestConflict(text); break;
    case "initNewsFailed": state.newsFailure = text; break;
    case "initLatestFailed": state.latestFailure = text; break;
    case "syncLatestFailed": case "syncLatestForceFailed": onCopyFailed(text); break;
    case "syncNewsFailed": case "syncNewsForceFailed": showFailure("keep the news dismissed", text); break;
    }
  }

  function banner() {
    var el = MurmelControls.html("div", "news-banner");
    el.hidden = true;
    el.setAttribute("role", "status");
    var text = MurmelControls.html("div", "news-text", el);
    MurmelControls.html("strong", "", text).textContent = NOTES_TITLE;
    MurmelControls.html("span", "", text).textContent = NOTES_TEXT;
    var close = MurmelControls.html("button", "news-dismiss", el);
    close.type = "button";
    close.textContent = "Got it";
    close.addEventListener("click", dismiss);
    ui.banner = el;
    return el;
  }

  function clipboardTools() {
    var el = MurmelControls.html("div", "clipboard");
    function button(text, title, action) {
      var b = MurmelControls.html("button", "tool-button", el);
      b.type = "button";
      b.textContent = text;
      b.title = title;
      b.addEventListener("click", action);
      return b;
    }
    ui.copy = button("Copy", "Copy settings: keep all values for every Murmel on this computer", copySettings);
    ui.paste = button("Paste", "Paste settings: apply the values last copied in any Murmel window", pasteSettings);
    var info = MurmelControls.html("div", "clipboard-info", el);
    ui.status = MurmelControls.html("div", "clipboard-status", info);
    ui.status.setAttribute("role", "status");
    ui.clip = MurmelControls.html("div", "clipboard-label", info);
    showClipboard();
    return el;
  }

  B.onText(receive);

  return {
    start: function () { holdLayout(); startInit(); },
    banner: banner,
    clipboardTools: clipboardTools
  };
})();
