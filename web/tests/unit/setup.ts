import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterAll, afterEach, vi } from "vitest";
import { cancelFocusReturn } from "@/kits/components/focus-return";
import { stopEveryNoticeTime } from "@/notifications/notice-time";
import { toast } from "@/notifications/toast";

// A find or waitFor ends when what it waits for shows; its bound only keeps a
// wait that never ends from running into the test's own (vitest.config.ts),
// so that the failure still prints the page. A section's first render has
// taken over 5 s beside builds of the whole project.
configure({ asyncUtilTimeout: 60_000 });

afterEach(() => {
  // A focus return still waiting would act on the next test's page.
  cancelFocusReturn();
  cleanup();
  // Notices live in sonner's store for the whole file: the next test's toaster would show those still there. Each
  // one's time runs on a timer of its own, which would take it down in a later test, or after the document is gone.
  toast.dismiss();
  stopEveryNoticeTime();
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
