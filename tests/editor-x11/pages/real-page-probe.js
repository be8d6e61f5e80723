// Put in front of the shipped page's own scripts: watches, without changing
// anything, whether the page asks for the values with "g" and receives the
// native side's answer in its Tesk.messageHandler, and when the helper
// reports the page's first frame on the "host" channel. Both go to the news
// store ("syncLatestForce real-page TEXT", "... real-page-painted"), which
// the test reads back.
(function () {
  var channel = window.webkit.messageHandlers.messageHandler;
  var post = channel.postMessage.bind(channel);
  var asked = false;
  var answers = [];
  var tesk;

  channel.postMessage = function (body) {
    if (body === 'g') asked = true;
    post(body);
  };

  var host = window.webkit.messageHandlers.host;
  var postToHost = host.postMessage.bind(host);
  host.postMessage = function (body) {
    if (body === 'first-frame') post('m quillV1 syncLatestForce real-page-painted yes');
    postToHost(body);
  };

  function count(text) {
    if (!asked || text.charAt(0) !== 's') return;
    answers.push(parseInt(text.substr(2, 8), 16));
    if (answers.length === 36)
      post('m quillV1 syncLatestForce real-page ' + answers.join(' '));
  }

  Object.defineProperty(window, 'Tesk', {
    configurable: true,
    get: function () { return tesk; },
    set: function (value) {
      var handler = value.messageHandler;
      value.messageHandler = function (text) {
        count(text);
        return handler.apply(this, arguments);
      };
      tesk = value;
    }
  });
})();
