import { describe, expect, test, vi } from "vitest";
import { animationWasmUrl, loadAnimationPlayer, loadTourLibrary } from "./index";

describe("on-demand libraries", () => {
  test("the animation player is pointed at the interface's own WebAssembly before use", async () => {
    const { DotLottie } = await import("@lottiefiles/dotlottie-web");
    const setWasmUrl = vi.spyOn(DotLottie, "setWasmUrl");
    await loadAnimationPlayer();
    expect(setWasmUrl).toHaveBeenCalledWith(animationWasmUrl);
    expect(animationWasmUrl).toMatch(/^\/[^/]/);
  });

  test("the tour library exposes its driver", async () => {
    expect(typeof (await loadTourLibrary()).driver).toBe("function");
  });
});
