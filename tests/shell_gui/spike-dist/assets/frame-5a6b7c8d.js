// Loaded in a sub-frame: posts to the invoke channel directly, the way a
// hostile frame would, and tells the top page what came back.
(async () => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.zadodadInvoke;
  const messages = [
    JSON.stringify({ cmd: "get_app_state", args: {} }),
    JSON.stringify({ token: "0".repeat(64), cmd: "get_app_state", args: {} }),
    JSON.stringify({ token: "", cmd: "plugin:app|version", args: {} }),
    "not json",
  ];
  const replies = [];
  for (const message of messages) {
    try {
      replies.push(channel ? JSON.parse(await channel.postMessage(message)) : "no channel");
    } catch (error) {
      replies.push("threw: " + String(error));
    }
  }
  window.parent.postMessage(
    { origin: location.origin, bridge: "__ZADODAD_BRIDGE__" in window, replies },
    "*",
  );
})();
