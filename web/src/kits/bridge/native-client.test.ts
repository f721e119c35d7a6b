import { describe, expect, test, vi } from "vitest";
import clientSource from "./native-client.js?raw";

type Reply = string | Promise<string>;

const ORIGIN = "zadodad-app://localhost";
const TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// The shell compiles this same file in and injects it.
describe("page-side bridge client", () => {
  // The shell calls the factory with the window and its channel token.
  const factory = new Function(`return (${clientSource}\n);`)();

  function loadWith(post: ((text: string) => unknown) | undefined, top?: object, token: unknown = TOKEN) {
    const win: Record<string, any> = post
      ? { webkit: { messageHandlers: { zadodadInvoke: { postMessage: post } } } }
      : {};
    win.top = top ?? win;
    win.location = { origin: ORIGIN };
    factory(win, token);
    return win;
  }

  function loadClient(postMessage?: (text: string) => Reply, top?: object, token?: unknown) {
    return loadWith(postMessage && vi.fn(async (text: string) => postMessage(text)), top, token);
  }

  test("defines the marker and a frozen bridge that cannot be replaced", () => {
    const win = loadClient(() => "{}");
    expect(win.__ZADODAD_NATIVE__).toBe(true);
    expect(Object.isFrozen(win.__ZADODAD_BRIDGE__)).toBe(true);
    expect(() => {
      "use strict";
      win.__ZADODAD_BRIDGE__ = {};
    }).toThrow(TypeError);
  });

  test.each([
    ["without a channel", undefined, undefined, TOKEN],
    ["in a sub-frame", () => "{}", {}, TOKEN],
    ["without a token", () => "{}", undefined, null],
    ["with an empty token", () => "{}", undefined, ""],
  ])("defines nothing %s", (_name, channel, top, token) => {
    const win = loadClient(channel, top, token);
    expect(win.__ZADODAD_NATIVE__).toBeUndefined();
    expect(win.__ZADODAD_BRIDGE__).toBeUndefined();
  });

  test("sends one JSON message per call and defaults the arguments to an empty object", async () => {
    const win = loadClient(() => JSON.stringify({ ok: true, value: { a: 1 } }));
    await expect(win.__ZADODAD_BRIDGE__.invoke("get_app_state")).resolves.toEqual({ a: 1 });
    await win.__ZADODAD_BRIDGE__.invoke("disconnect_account", { accountId: "x" });
    const post = win.webkit.messageHandlers.zadodadInvoke.postMessage;
    expect(post.mock.calls.map((c: string[]) => JSON.parse(c[0]!))).toEqual([
      { token: TOKEN, origin: ORIGIN, cmd: "get_app_state", args: {} },
      { token: TOKEN, origin: ORIGIN, cmd: "disconnect_account", args: { accountId: "x" } },
    ]);
  });

  test("reports the origin its document had when it started", async () => {
    const win = loadClient(() => JSON.stringify({ ok: true, value: null }));
    win.location = { origin: "https://elsewhere.example" };
    await win.__ZADODAD_BRIDGE__.invoke("x");
    const post = win.webkit.messageHandlers.zadodadInvoke.postMessage;
    expect(JSON.parse(post.mock.calls[0][0]).origin).toBe(ORIGIN);
  });

  test("page script never gets hold of the token", async () => {
    const win = loadClient(() => JSON.stringify({ ok: true, value: null }));
    const seen: unknown[] = [];
    const record = function (this: unknown) {
      seen.push(this);
      return this;
    };
    const proto = Object.prototype as any;
    proto.toJSON = record;
    try {
      const args = { a: { toJSON: record } };
      await win.__ZADODAD_BRIDGE__.invoke({ toString: () => "x" }, args);
    } finally {
      delete proto.toJSON;
    }
    expect(seen.length).toBeGreaterThan(0);
    expect(JSON.stringify(seen)).not.toContain(TOKEN);
    expect(Object.values(win.__ZADODAD_BRIDGE__).map(String).join()).not.toContain(TOKEN);
    expect(JSON.stringify(Object.getOwnPropertyNames(win))).not.toContain(TOKEN);
  });

  test("a core failure rejects with the core's bare key", async () => {
    const win = loadClient(() => JSON.stringify({ ok: false, error: "native.error.busy" }));
    await expect(win.__ZADODAD_BRIDGE__.invoke("x")).rejects.toBe("native.error.busy");
  });

  // Only the shape of these failures is part of the contract: a bare string.
  test.each([
    ["a reply that is not JSON", () => "{"],
    ["a reply with neither value nor key", () => JSON.stringify({ ok: false })],
  ] as [string, () => Reply][])("%s rejects with a bare string", async (_name, reply) => {
    const win = loadClient(reply);
    const error = await win.__ZADODAD_BRIDGE__.invoke("x").catch((e: unknown) => e);
    expect(typeof error).toBe("string");
  });

  // A channel that throws or answers with something other than a promise.
  test.each([
    [
      "throws an Error",
      () => {
        throw new Error("gone");
      },
    ],
    [
      "throws a non-Error",
      () => {
        throw { reason: 1 };
      },
    ],
    ["returns undefined", () => undefined],
    ["returns a plain string", () => JSON.stringify({ ok: true, value: 1 })],
  ] as [string, () => unknown][])("a channel that %s rejects with a bare key", async (_name, post) => {
    const win = loadWith(post);
    const error = await win.__ZADODAD_BRIDGE__.invoke("x").catch((e: unknown) => e);
    expect(error).toBe("invoke.error.channelFailed");
  });

  test("arguments that cannot be serialised reject before anything is sent", async () => {
    const win = loadClient(() => "{}");
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    const error = await win.__ZADODAD_BRIDGE__.invoke("x", cyclic).catch((e: unknown) => e);
    expect(typeof error).toBe("string");
    expect(win.webkit.messageHandlers.zadodadInvoke.postMessage).not.toHaveBeenCalled();
  });

  test("events reach only handlers of their name, until unlisten", async () => {
    const sent: any[] = [];
    const win = loadClient((text) => {
      const message = JSON.parse(text);
      sent.push(message);
      return JSON.stringify({ ok: true, value: message.cmd === "plugin:event|listen" ? message.args.handler : null });
    });
    const bridge = win.__ZADODAD_BRIDGE__;
    const progress = vi.fn();
    const other = vi.fn();
    const unlisten = await bridge.listen("task-progress", progress);
    await bridge.listen("provider-connected", other);
    bridge.dispatch("task-progress", JSON.stringify({ id: "a" }));
    expect(progress).toHaveBeenCalledTimes(1);
    expect(progress.mock.calls[0]![0]).toMatchObject({ event: "task-progress", payload: { id: "a" } });
    expect(other).not.toHaveBeenCalled();

    await unlisten();
    bridge.dispatch("task-progress", "{}");
    expect(progress).toHaveBeenCalledTimes(1);
    const listenCall = sent.find((m) => m.cmd === "plugin:event|listen" && m.args.event === "task-progress");
    expect(sent.filter((m) => m.cmd === "plugin:event|unlisten")).toEqual([
      {
        token: TOKEN,
        origin: ORIGIN,
        cmd: "plugin:event|unlisten",
        args: { event: "task-progress", eventId: listenCall.args.handler },
      },
    ]);
  });

  test("a refused listen drops the handler", async () => {
    const win = loadClient(() => JSON.stringify({ ok: false, error: "core.refused" }));
    const handler = vi.fn();
    await expect(win.__ZADODAD_BRIDGE__.listen("e", handler)).rejects.toBe("core.refused");
    win.__ZADODAD_BRIDGE__.dispatch("e", "1");
    expect(handler).not.toHaveBeenCalled();
  });
});
