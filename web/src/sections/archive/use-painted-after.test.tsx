import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePaintedAfter } from "./use-painted-after";

// Animation frames run when a step says so: "frame" runs the frame's callbacks (before its paint), "task" the
// tasks queued meanwhile (after the paint); "on" and "off" change the condition.
type Step = "on" | "off" | "frame" | "task";

let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;

beforeEach(() => {
  frames = new Map();
  nextFrame = 1;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.spyOn(window, "cancelAnimationFrame").mockImplementation((id) => void frames.delete(id));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function run(steps: readonly Step[]): boolean[] {
  const hook = renderHook(({ condition }) => usePaintedAfter(condition), { initialProps: { condition: false } });
  const seen: boolean[] = [];
  for (const step of steps) {
    act(() => {
      if (step === "on" || step === "off") hook.rerender({ condition: step === "on" });
      else if (step === "frame") {
        const due = [...frames.values()];
        frames.clear();
        for (const callback of due) callback(0);
      } else vi.runOnlyPendingTimers();
    });
    seen.push(hook.result.current);
  }
  hook.unmount();
  return seen;
}

describe("usePaintedAfter", () => {
  it.each<[string, Step[], boolean[]]>([
    ["never true: frames and tasks change nothing", ["frame", "task", "frame", "task"], [false, false, false, false]],
    [
      "true: not before the frame, nor in it, only in the task after its paint",
      ["on", "task", "frame", "task"],
      [false, false, false, true],
    ],
    [
      "stays true when the condition goes",
      ["on", "frame", "task", "off", "frame", "task"],
      [false, false, true, true, true, true],
    ],
    [
      "the condition gone before the frame: nothing comes of that frame",
      ["on", "off", "frame", "task"],
      [false, false, false, false],
    ],
    [
      "the condition gone between the frame and its task: the task is dropped",
      ["on", "frame", "off", "task"],
      [false, false, false, false],
    ],
    ["gone and back: the next frame counts", ["on", "off", "on", "frame", "task"], [false, false, false, false, true]],
  ])("%s", (_, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });
});
