#include "shell/bridge_script.hpp"

namespace zadodad::shell {

std::string_view bridge_script() {
  // Everything the page can reach is captured here, before any page script
  // runs, so a page cannot redirect the bridge later on.
  static constexpr std::string_view script = R"JS((function () {
  "use strict";
  if (window.top !== window) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.zadodadInvoke;
  if (!channel || typeof channel.postMessage !== "function") return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var listeners = new Map();
  var nextId = 1;

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var message;
      try {
        message = stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
      } catch (error) {
        reject("invoke.error.unserializableArguments");
        return;
      }
      post(message).then(function (reply) {
        var answer;
        try {
          answer = parse(reply);
        } catch (error) {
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
})();
)JS";
  return script;
}

std::string_view dispatch_function_body() {
  return "var bridge = window.__ZADODAD_BRIDGE__;\n"
         "return bridge ? bridge.dispatch(event, payload) : false;";
}

}  // namespace zadodad::shell
