// A test page for the whole editor in an LV2 host. The host steers it
// through the one value it can set freely, the output env_offset (id 35):
// each whole value is a command. The page answers through the news store
// ("syncLatestForce NAME TEXT" writes TEXT to NAME/latest), which the test
// reads back. Every answer can carry this document's token.
var token = Math.random().toString(36).slice(2);
var COMMAND_ID = 35;

function post(channel, body) {
  window.webkit.messageHandlers[channel].postMessage(body);
}

function report(name, text) {
  post('messageHandler', 'm quillV1 syncLatestForce ' + name + ' ' + text);
}

function bits(value) {
  var view = new DataView(new ArrayBuffer(4));
  view.setFloat32(0, value);
  return view.getUint32(0).toString(16);
}

function edit(kind, id, value) {
  post('messageHandler', kind + ' ' + id.toString(16) + ' ' + bits(value));
}

var collected = null;  // the "s" messages after our "g" (or command 9)
var wanted = 36, answerName = 'values';
var news = null;       // the news replies after our "init"

var commands = {
  1: function () {
    edit('b', 0, 10); edit('s', 0, 150); edit('e', 0, 20);
    edit('b', 31, 1); edit('e', 31, 1);
  },
  2: function () { news = []; post('messageHandler', 'm quillV1 init probe'); },
  3: function () { location.href = 'https://example.invalid/lv2?x=1'; },
  4: function () { report('still', token); },
  5: function () { post('resize', 'start'); },
  6: function () { post('resize', 'drag'); },
  7: function () { collected = []; wanted = 36; answerName = 'values'; post('messageHandler', 'g'); },
  8: function () { report('layout', innerWidth + 'x' + innerHeight); },
  9: function () { collected = []; wanted = 4; answerName = 'outputs'; }
};

function onValue(text) {
  if (collected) {
    collected.push(text);
    if (collected.length === wanted) {
      report(answerName, collected.join('|'));
      collected = null;
    }
    return;
  }
  if (parseInt(text.substr(2, 8), 16) !== COMMAND_ID) return;
  var view = new DataView(new ArrayBuffer(4));
  view.setUint32(0, parseInt(text.substr(11, 8), 16));
  var command = commands[view.getFloat32(0)];
  if (command) command();
}

function onNews(text) {
  if (!news) return;
  news.push(text);
  if (text.indexOf('quillV1 initDone') === 0) {
    report('news', news.join('|'));
    news = null;
  }
}

var Tesk = {
  messageHandler: function (text) {
    document.getElementById('last').textContent = text;
    if (text.charAt(0) === 's') onValue(text);
    else if (text.charAt(0) === 'm') onNews(text.slice(2));
  }
};

report('loaded', token + ' ' + window.hostBundleIdentifier);
