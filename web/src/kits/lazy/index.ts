// Libraries that only some screens need, fetched from the interface's own
// assets when first used.
import animationWasmUrl from "@lottiefiles/dotlottie-web/dotlottie-player.wasm?url";

/** The step-highlighting library of the first-use tour. */
export function loadTourLibrary() {
  return import("driver.js");
}

/**
 * The animation player. Its WebAssembly module is served with the interface;
 * left to itself the player would fetch one from a public CDN, which the
 * content-security policy forbids and which we would not run unchecked.
 */
export async function loadAnimationPlayer() {
  const module = await import("@lottiefiles/dotlottie-web");
  module.DotLottie.setWasmUrl(animationWasmUrl);
  return module;
}

export { animationWasmUrl };
