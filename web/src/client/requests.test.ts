import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { createMockCore, type MockCore } from "../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../tests/mock-core/install";
import { cancellableFileCommand, onWorkerReply, workerRequest, workerRequestsSent } from "./requests";

let core: MockCore;
let uninstall: () => void;
let release: ((value: unknown) => void) | undefined;

beforeEach(() => {
  core = createMockCore({
    sidecar: {
      "archive.search": () => new Promise((resolve) => (release = resolve)),
      "archive.list_folders": () => [{ id: "f" }],
    },
  });
  uninstall = installMockCore(core);
});
afterEach(() => uninstall());

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("worker requests", () => {
  test("send the operation with a fresh UUID request id and a null payload when none is given", async () => {
    await expect(workerRequest("archive.list_folders", undefined)).resolves.toEqual([{ id: "f" }]);
    await workerRequest("archive.list_folders", null);
    const [first, second] = core.callsOf("sidecar_request");
    expect(first!.args).toMatchObject({ operation: "archive.list_folders", payload: null });
    expect(first!.args.requestId).toMatch(/^[0-9a-f-]{36}$/);
    expect(second!.args.requestId).not.toBe(first!.args.requestId);
  });

  test("a worker failure rejects with its message key", async () => {
    core.fail("sidecar_request", "native.error.sidecarTimeout");
    await expect(workerRequest("archive.list_folders", null)).rejects.toBe("native.error.sidecarTimeout");
  });

  test("an already-aborted signal rejects with its reason and sends nothing", async () => {
    const controller = new AbortController();
    const reason = new Error("superseded");
    controller.abort(reason);
    await expect(workerRequest("archive.search", {}, controller.signal)).rejects.toBe(reason);
    expect(core.calls).toEqual([]);
  });

  test("an abort that wins cancels the same request id, and the late reply is dropped", async () => {
    const controller = new AbortController();
    const pending = workerRequest("archive.search", { q: 1 }, controller.signal);
    await flush();
    controller.abort();
    const error = await pending.catch((e: unknown) => e);
    expect((error as DOMException).name).toBe("AbortError");
    release?.({ items: [] });
    await flush();
    const requestId = core.callsOf("sidecar_request")[0]!.args.requestId;
    expect(core.callsOf("cancel_sidecar_request").map((c) => c.args)).toEqual([{ requestId }]);
  });

  test("an abort after the result arrived sends no cancel", async () => {
    const controller = new AbortController();
    const pending = workerRequest("archive.search", {}, controller.signal);
    await flush();
    release?.({ items: [1] });
    await expect(pending).resolves.toEqual({ items: [1] });
    controller.abort();
    await flush();
    expect(core.callsOf("cancel_sidecar_request")).toEqual([]);
  });

  test("a failing cancel still rejects with the abort reason at once", async () => {
    core.fail("cancel_sidecar_request", "native.error.sidecarUnavailable");
    const controller = new AbortController();
    const pending = workerRequest("archive.search", {}, controller.signal);
    controller.abort("gone");
    await expect(pending).rejects.toBe("gone");
  });

  test("cancellable file commands cancel with the caller's request id", async () => {
    let finish!: (value: unknown) => void;
    core.on("export_archive_csv", () => new Promise((resolve) => (finish = resolve)));
    const controller = new AbortController();
    const pending = cancellableFileCommand(
      "export_archive_csv",
      { requestId: "r-1", request: {}, cloudWarning: {} },
      "r-1",
      controller.signal,
    );
    await flush();
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    finish(null);
    expect(core.callsOf("cancel_sidecar_request")[0]?.args).toEqual({ requestId: "r-1" });
  });

  test("each reply is told with the number its request was sent as, a cancelled one's too", async () => {
    const replies: [number, boolean, unknown][] = [];
    const stop = onWorkerReply((sentAs, failed, failure) => replies.push([sentAs, failed, failure]));
    const from = workerRequestsSent();
    const held = workerRequest("archive.search", {});
    await workerRequest("archive.list_folders", null);
    core.fail("sidecar_request", "native.error.sidecarUnavailable");
    await workerRequest("archive.list_folders", null).catch(() => undefined);
    const controller = new AbortController();
    const aborted = workerRequest("archive.list_folders", null, controller.signal);
    controller.abort();
    await aborted.catch(() => undefined);
    await flush();
    release?.({ items: [] });
    await held;
    expect(workerRequestsSent()).toBe(from + 4);
    expect(replies).toEqual([
      [from + 2, false, undefined],
      [from + 3, true, "native.error.sidecarUnavailable"],
      [from + 4, false, undefined],
      [from + 1, false, undefined],
    ]);
    stop();
    await workerRequest("archive.list_folders", null);
    expect(replies).toHaveLength(4);
  });
});
