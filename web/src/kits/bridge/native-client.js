// Page-side client of the desktop shell's bridge.
//
// The shell injects this file as a user script (top frame only, at document
// start). It is plain JavaScript with no imports so that it can be embedded
// as it is. The interface never talks to the shell except through the two
// globals defined here; web/src/kits/bridge/index.ts wraps them.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__ZADODAD_BRIDGE__")) return;

  var channel =
    window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zadodad;
  var listeners = new Map(); // handler id -> { event, fn }
  var nextHandler = 1;

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      if (!channel) {
        reject("native.error.bridgeUnavailable");
        return;
      }
      var message;
      try {
        message = JSON.stringify({ cmd: String(command), args: args === undefined ? {} : args });
      } catch (error) {
        reject("native.error.invalidArguments");
        return;
      }
      Promise.resolve(channel.postMessage(message)).then(
        function (reply) {
          var parsed;
          try {
            parsed = JSON.parse(String(reply));
          } catch (error) {
            reject("native.error.bridgeProtocol");
            return;
          }
          if (parsed && parsed.ok === true) resolve(parsed.value === undefined ? null : parsed.value);
          else if (parsed && typeof parsed.error === "string") reject(parsed.error);
          else reject("native.error.bridgeProtocol");
        },
        function () {
          reject("native.error.bridgeProtocol");
        },
      );
    });
  }

  function listen(event, fn) {
    var handler = nextHandler++;
    listeners.set(handler, { event: String(event), fn: fn });
    return invoke("plugin:event|listen", { event: String(event), handler: handler }).then(
      function (eventId) {
        var removed = false;
        return function unlisten() {
          if (removed) return Promise.resolve();
          removed = true;
          listeners.delete(handler);
          return invoke("plugin:event|unlisten", { event: String(event), eventId: eventId }).then(
            function () {},
          );
        };
      },
      function (error) {
        listeners.delete(handler);
        throw error;
      },
    );
  }

  // The shell calls this with the JSON text {"event": name, "payload": value}
  // for every event it emits; the text is an argument, never spliced into code.
  function dispatch(text) {
    var message;
    try {
      message = JSON.parse(String(text));
    } catch (error) {
      return;
    }
    if (!message || typeof message.event !== "string") return;
    var payload = message.payload === undefined ? null : message.payload;
    listeners.forEach(function (entry, handler) {
      if (entry.event !== message.event) return;
      try {
        entry.fn({ event: message.event, id: handler, payload: payload });
      } catch (error) {
        // A failing listener must not keep the event from the others.
      }
    });
  }

  var bridge = Object.freeze({ invoke: invoke, listen: listen, dispatch: dispatch });
  Object.defineProperty(window, "__ZADODAD_BRIDGE__", { value: bridge, enumerable: false });
  Object.defineProperty(window, "__ZADODAD_NATIVE__", { value: true, enumerable: false });
})();
