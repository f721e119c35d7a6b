import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterAll, afterEach, vi } from "vitest";

// Waiting for the page is bounded by the test's own time-out; a busy machine
// (the whole suite runs in parallel with builds) can take over a second.
configure({ asyncUtilTimeout: 5_000 });

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.removeAttribute("data-color-theme");
  document.documentElement.classList.remove("dark");
});

// A dismissed notice leaves after a short exit timer that sets React state;
// let it fire while the file's document still exists, or React meets a
// torn-down window after the file has ended.
afterAll(async () => {
  if (vi.isFakeTimers()) vi.useRealTimers();
  await new Promise((resolve) => setTimeout(resolve, 300));
});
