// Waits on a page whose worker sessions the mock core ends by themselves.
import { act } from "@testing-library/react";
import { expect } from "vitest";
import type { MockCore } from "../mock-core/mock-core.js";

/**
 * Runs `action`, then turns the event loop, with what the page does flushed after each turn, until
 * the page has asked the worker nothing for ten turns in a row with no worker session running;
 * fails once more than `most` worker sessions have started since the action, and returns how many
 * did. A page that keeps starting workers would keep a flush from ever ending, so the count is
 * watched beside it.
 */
export async function settleAfter(core: MockCore, most: number, action: () => unknown = () => undefined) {
  const from = core.state.workerGeneration;
  const started = () => core.state.workerGeneration - from;
  let asked = -1;
  for (let quiet = 0, turn = 0; quiet < 10; turn += 1) {
    let turning = true;
    const exceeded = new Promise<void>((resolve) => {
      const check = () => (!turning || started() > most ? resolve() : void setTimeout(check, 0));
      check();
    });
    const step = turn === 0 ? action : () => undefined;
    await Promise.race([
      act(async () => {
        await step();
        await new Promise((resolve) => setTimeout(resolve, 0));
      }),
      exceeded,
    ]);
    turning = false;
    expect(started(), "worker sessions started").toBeLessThanOrEqual(most);
    const now = core.callsOf("sidecar_request").length;
    quiet = core.state.workerRunning || now !== asked ? 0 : quiet + 1;
    asked = now;
  }
  return started();
}
