// A test page for the web view: it reports over the page channels what it
// sees, so the test can check the native side through the real view.
// Every report carries this document's token: a page that was navigated
// away and reloaded would report another one.
var token = Math.random().toString(36).slice(2);

function post(channel, body) {
  window.webkit.messageHandlers[channel].postMessage(body);
}

function report(text) {
  post('messageHandler', 'm ' + text);
}

var Tesk = {
  messageHandler: function (text) {
    document.getElementById('last').textContent = text;
    report('echo ' + token + ' ' + text);
  }
};

var probe = {
  image: function (url) {
    var image = new Image();
    image.onload = function () { report('image ' + url + ' load'); };
    image.onerror = function () { report('image ' + url + ' error'); };
    image.src = url;
  },
  fetch: function (url) {
    fetch(url).then(function (response) { return response.text(); }).then(
      function () { report('fetch ' + url + ' load'); },
      function () { report('fetch ' + url + ' error'); });
  },
  frame: function (url) {
    var frame = document.createElement('iframe');
    frame.src = url;
    document.body.appendChild(frame);
  }
};

report('loaded ' + token + ' ' + typeof window.hostBundleIdentifier + ' ' +
       window.hostBundleIdentifier);
