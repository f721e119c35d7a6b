import { describe, expect, test, vi } from "vitest";
import clientSource from "./native-client.js?raw";

type Reply = string | Promise<string>;

function loadClient(postMessage?: (text: string) => Reply) {
  const win: Record<string, any> = postMessage
    ? { webkit: { messageHandlers: { zadodad: { postMessage: vi.fn(postMessage) } } } }
    : {};
  new Function("window", clientSource)(win);
  return win;
}

describe("page-side bridge client", () => {
  test("defines the marker and a frozen bridge that cannot be replaced", () => {
    const win = loadClient(() => "{}");
    expect(win.__ZADODAD_NATIVE__).toBe(true);
    expect(Object.isFrozen(win.__ZADODAD_BRIDGE__)).toBe(true);
    expect(() => {
      "use strict";
      win.__ZADODAD_BRIDGE__ = {};
    }).toThrow(TypeError);
  });

  test("sends one JSON message per call and defaults the arguments to an empty object", async () => {
    const win = loadClient(() => JSON.stringify({ ok: true, value: { a: 1 } }));
    await expect(win.__ZADODAD_BRIDGE__.invoke("get_app_state")).resolves.toEqual({ a: 1 });
    await win.__ZADODAD_BRIDGE__.invoke("disconnect_account", { accountId: "x" });
    const post = win.webkit.messageHandlers.zadodad.postMessage;
    expect(post.mock.calls.map((c: string[]) => JSON.parse(c[0]!))).toEqual([
      { cmd: "get_app_state", args: {} },
      { cmd: "disconnect_account", args: { accountId: "x" } },
    ]);
  });

  test.each([
    ["a core failure", () => JSON.stringify({ ok: false, error: "native.error.busy" }), "native.error.busy"],
    ["a reply that is not JSON", () => "{", "native.error.bridgeProtocol"],
    ["a reply with neither value nor key", () => JSON.stringify({ ok: false }), "native.error.bridgeProtocol"],
    ["a rejected message", () => Promise.reject(new Error("gone")), "native.error.bridgeProtocol"],
  ] as [string, () => Reply, string][])("%s rejects with a bare string", async (_name, reply, key) => {
    const win = loadClient(reply);
    const error = await win.__ZADODAD_BRIDGE__.invoke("x").catch((e: unknown) => e);
    expect(error).toBe(key);
  });

  test("without a channel every call rejects with the unavailable key", async () => {
    const win = loadClient();
    await expect(win.__ZADODAD_BRIDGE__.invoke("x")).rejects.toBe("native.error.bridgeUnavailable");
  });

  test("events reach only handlers of their name, until unlisten", async () => {
    let eventId = 40;
    const sent: any[] = [];
    const win = loadClient((text) => {
      const message = JSON.parse(text);
      sent.push(message);
      const value = message.cmd === "plugin:event|listen" ? ++eventId : null;
      return JSON.stringify({ ok: true, value });
    });
    const bridge = win.__ZADODAD_BRIDGE__;
    const progress = vi.fn();
    const other = vi.fn();
    const unlisten = await bridge.listen("task-progress", progress);
    await bridge.listen("provider-connected", other);
    bridge.dispatch(JSON.stringify({ event: "task-progress", payload: { id: "a" } }));
    bridge.dispatch("not json");
    bridge.dispatch(JSON.stringify({ payload: 1 }));
    expect(progress).toHaveBeenCalledTimes(1);
    expect(progress.mock.calls[0]![0]).toMatchObject({ event: "task-progress", payload: { id: "a" } });
    expect(other).not.toHaveBeenCalled();

    await unlisten();
    await unlisten();
    bridge.dispatch(JSON.stringify({ event: "task-progress", payload: {} }));
    expect(progress).toHaveBeenCalledTimes(1);
    expect(sent.filter((m) => m.cmd === "plugin:event|unlisten")).toEqual([
      { cmd: "plugin:event|unlisten", args: { event: "task-progress", eventId: 41 } },
    ]);
  });

  test("a listener that throws does not keep the event from the others", async () => {
    const win = loadClient(() => JSON.stringify({ ok: true, value: 1 }));
    const second = vi.fn();
    await win.__ZADODAD_BRIDGE__.listen("e", () => {
      throw new Error("boom");
    });
    await win.__ZADODAD_BRIDGE__.listen("e", second);
    win.__ZADODAD_BRIDGE__.dispatch(JSON.stringify({ event: "e", payload: 2 }));
    expect(second).toHaveBeenCalledTimes(1);
  });

  test("a refused listen drops the handler", async () => {
    const win = loadClient(() => JSON.stringify({ ok: false, error: "core.refused" }));
    const handler = vi.fn();
    await expect(win.__ZADODAD_BRIDGE__.listen("e", handler)).rejects.toBe("core.refused");
    win.__ZADODAD_BRIDGE__.dispatch(JSON.stringify({ event: "e", payload: 1 }));
    expect(handler).not.toHaveBeenCalled();
  });
});
