import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createMockCore, type MockCore } from "../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../tests/mock-core/install";
import { subscribeCoreEvents, validateTaskProgress } from "./events";

let core: MockCore;
let uninstall: () => void;
beforeEach(() => {
  core = createMockCore();
  uninstall = installMockCore(core);
});
afterEach(() => uninstall());

const progress = (overrides: Record<string, unknown>) => ({
  kind: "csv-export",
  id: "t1",
  phase: "writing",
  completed: 3,
  total: 10,
  sequence: 4,
  ...overrides,
});

describe("task-progress validation", () => {
  test.each([
    ["a valid export", progress({}), true],
    ["a phase of another kind", progress({ phase: "applying" }), false],
    ["an unknown kind", progress({ kind: "upload" }), false],
    ["a kind inherited from Object", progress({ kind: "toString" }), false],
    ["a numeric id", progress({ id: 1 }), false],
    ["a text count", progress({ completed: "3" }), false],
    ["no sequence", progress({ sequence: undefined }), false],
    ["an array", [], false],
    ["null", null, false],
  ])("%s", (_name, payload, valid) => {
    expect(validateTaskProgress(payload) !== null).toBe(valid);
  });

  test("copies known fields and nulls the optional ones of the wrong type", () => {
    expect(validateTaskProgress(progress({ total: "10", errorKey: 5, accountId: "a", extra: 1 }))).toEqual({
      kind: "csv-export",
      id: "t1",
      phase: "writing",
      completed: 3,
      total: null,
      partsWritten: null,
      errorKey: null,
      accountId: "a",
      sequence: 4,
    });
  });
});

describe("event subscription", () => {
  test("routes events to their handlers and removes every subscription at once", async () => {
    const handlers = {
      onTaskProgress: vi.fn(),
      onTaskProgressReset: vi.fn(),
      onSyncProgress: vi.fn(),
      onProviderConnected: vi.fn(),
      onProviderConnectError: vi.fn(),
      onProviderConnectRetryableError: vi.fn(),
    };
    const unsubscribe = await subscribeCoreEvents(handlers);
    expect(core.callsOf("plugin:event|listen").map((c) => c.args.event)).toEqual([
      "task-progress",
      "task-progress-reset",
      "provider-connected",
      "provider-connect-error",
      "provider-connect-retryable-error",
    ]);

    await core.emit("task-progress", progress({}));
    await core.emit("task-progress", progress({ phase: "applying" }));
    await core.emit("task-progress", { kind: "sync", id: "j", phase: "fetching_posts", completed: 1, sequence: 1 });
    await core.emit("task-progress", {
      kind: "sync",
      id: "j",
      phase: "failed",
      completed: 1,
      sequence: 2,
      accountId: "acc",
      errorKey: "sync.error.network",
    });
    await core.emit("task-progress-reset", { ignored: true });
    await core.emit("provider-connect-error", "account.error.expired");

    expect(handlers.onTaskProgress).toHaveBeenCalledTimes(1);
    expect(handlers.onSyncProgress.mock.calls).toEqual([
      [{ jobId: "j", accountId: "acc", phase: "failed", completed: 1, total: null, message: "sync.error.network" }],
    ]);
    expect(handlers.onTaskProgressReset).toHaveBeenCalledTimes(1);
    expect(handlers.onProviderConnectError).toHaveBeenCalledWith("account.error.expired");

    unsubscribe();
    await vi.waitFor(() => expect(core.listenerCount("task-progress")).toBe(0));
    expect(core.callsOf("plugin:event|unlisten")).toHaveLength(5);
  });

  test("a failed subscription removes every one that was made and fails", async () => {
    let listens = 0;
    core.on("plugin:event|listen", () => {
      listens += 1;
      if (listens === 3) throw "plugin.event.refused";
      return listens;
    });
    await expect(subscribeCoreEvents({})).rejects.toBe("plugin.event.refused");
    // The five are asked for together: the four that were made are removed again.
    await vi.waitFor(() => expect(core.callsOf("plugin:event|unlisten")).toHaveLength(4));
  });
});
