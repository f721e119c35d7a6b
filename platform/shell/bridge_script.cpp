#include "shell/bridge_script.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>

#include <nlohmann/json.hpp>

namespace zadodad::shell {

std::string_view bridge_client_factory() {
  // Everything the page can reach is captured here, before any page script
  // runs, so a page cannot redirect the bridge later on.
  static constexpr std::string_view script = R"JS((function (window, channelToken) {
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
  } catch (error) {
    origin = "";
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
      } catch (error) {
        reject("invoke.error.unserializableArguments");
        return;
      }
      var pending;
      try {
        pending = post(message);
      } catch (error) {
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
})
)JS";
  return script;
}

std::string bridge_user_script(std::string_view token) {
  std::string script = "(";
  script += bridge_client_factory();
  script += ")(window, ";
  script += nlohmann::json(std::string(token)).dump();
  script += ");\n";
  return script;
}

std::optional<std::string> new_channel_token() {
  unsigned char bytes[kChannelTokenBytes];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * sizeof bytes);
  for (unsigned char byte : bytes) {
    token.push_back(kHex[byte >> 4]);
    token.push_back(kHex[byte & 0x0f]);
  }
  return token;
}

bool channel_token_matches(std::string_view expected, std::string_view presented) {
  // The length is no secret; the bytes are compared without an early exit so
  // the time taken says nothing about how much of a guess was right.
  if (expected.empty() || expected.size() != presented.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    difference = difference | static_cast<unsigned char>(expected[i] ^ presented[i]);
  }
  return difference == 0;
}

std::string_view dispatch_function_body() {
  return "var bridge = window.__ZADODAD_BRIDGE__;\n"
         "return bridge ? bridge.dispatch(event, payload) : false;";
}

}  // namespace zadodad::shell
