import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePostDetailOpening } from "./use-post-detail-opening";

let frames: FrameRequestCallback[];

beforeEach(() => {
  frames = [];
  vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => frames.push(callback));
  document.body.innerHTML = `
    <button id="opener">open</button>
    <div id="row" tabindex="-1" data-post-id="p1">row</div>
    <button id="elsewhere">elsewhere</button>`;
  // jsdom lays nothing out; every element counts as shown.
  vi.spyOn(HTMLElement.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
});

afterEach(() => {
  document.body.innerHTML = "";
});

const byId = (id: string) => document.getElementById(id)!;

describe("usePostDetailOpening: the focus after the sheet closes", () => {
  it.each<[string, (opener: HTMLElement) => void, string]>([
    ["focus lost with the sheet: back to the opener", () => document.body.focus(), "opener"],
    ["the opener gone: the post's row", (opener) => opener.remove(), "row"],
    ["moved by a key before the frame: stays there", () => byId("elsewhere").focus(), "elsewhere"],
  ])("%s", (_name, meanwhile, expected) => {
    const hook = renderHook(() => usePostDetailOpening());
    const opener = byId("opener");
    opener.focus();
    act(() => hook.result.current.openPostDetail("p1"));
    expect(hook.result.current.openPost).toBe("p1");
    (document.activeElement as HTMLElement).blur();
    act(() => hook.result.current.closePostDetail());
    meanwhile(opener);
    for (const callback of frames.splice(0)) callback(0);
    expect(document.activeElement?.id).toBe(expected);
    hook.unmount();
  });
});
