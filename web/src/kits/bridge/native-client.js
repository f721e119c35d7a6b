// Page-side client of the desktop shell's bridge. The shell compiles this
// file's bytes in and injects them as a user script; the interface's tests
// run the same file over a mock channel. It is a factory: the shell calls it
// with the page's window and the channel token that the native side demands
// on every message, so the token stays in this closure and never reaches a
// global. Everything the page can reach is captured before any page script
// runs, so a page cannot redirect the bridge later on.
(function (window, channelToken) {
  "use strict";
  if (window.top !== window) return;
  if (typeof channelToken !== "string" || channelToken === "") return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.zadodadInvoke;
  if (!channel || typeof channel.postMessage !== "function") return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  // The origin of this document, read before any page script runs. The
  // shell judges a call by the web view's current address, which already
  // names the next page while this one is being left; the two must agree.
  var origin = "";
  try {
    origin = String(window.location.origin);
  } catch {
    // The origin stays empty.
  }
  // The token is spliced into the text, never put on an object that
  // JSON.stringify would visit: page script could hook toJSON there.
  var head = '{"token":' + stringify(channelToken) + ',"origin":' + stringify(origin) + ',"cmd":';
  var listeners = new Map();
  var nextId = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var message;
      try {
        message = head + stringify(String(cmd)) + ',"args":' +
          stringify(args === undefined || args === null ? {} : args) + "}";
      } catch {
        reject("invoke.error.unserializableArguments");
        return;
      }
      var pending;
      try {
        pending = post(message);
      } catch {
        reject("invoke.error.channelFailed");
        return;
      }
      if (!pending || typeof pending.then !== "function") {
        reject("invoke.error.channelFailed");
        return;
      }
      pending.then(function (reply) {
        var answer;
        try {
          answer = parse(reply);
        } catch {
          reject("invoke.error.malformedReply");
          return;
        }
        if (answer && answer.ok === true) resolve(answer.value);
        else if (answer && typeof answer.error === "string") reject(answer.error);
        else reject("invoke.error.malformedReply");
      }, function (error) {
        reject(String(error && error.message ? error.message : error));
      });
    });
  }

  function unlisten(event, eventId) {
    listeners.delete(eventId);
    return invoke("plugin:event|unlisten", { event: String(event), eventId: eventId });
  }

  function listen(event, callback) {
    if (typeof callback !== "function") return Promise.reject("invoke.error.listenerNotAFunction");
    var name = String(event);
    var id = nextId++;
    listeners.set(id, { event: name, callback: callback });
    return invoke("plugin:event|listen", { event: name, handler: id }).then(function () {
      return function () { return unlisten(name, id); };
    }, function (error) {
      listeners.delete(id);
      throw error;
    });
  }

  function dispatch(event, payloadText) {
    var payload = parse(payloadText);
    var targets = [];
    listeners.forEach(function (entry, id) {
      if (entry.event === event) targets.push([id, entry.callback]);
    });
    targets.forEach(function (target) {
      try {
        target[1]({ event: event, id: target[0], payload: payload });
      } catch (error) {
        setTimeout(function () { throw error; }, 0);
      }
    });
    return targets.length > 0;
  }

  Object.defineProperty(window, "__ZADODAD_NATIVE__", { value: true });
  Object.defineProperty(window, "__ZADODAD_BRIDGE__", {
    value: Object.freeze({ invoke: invoke, listen: listen, unlisten: unlisten, dispatch: dispatch })
  });
})
