import { act, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createMockCore, type MockCore } from "../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../tests/mock-core/install";
import { ROOT_MISSING, startInterface } from "./entry";
import { resetPresentation } from "./presentation";

// The application a test mounts is unmounted after it: its work still on the
// way (the workspace's chunk, the state's reads) must not reach a page that
// is gone.
const mounted = vi.hoisted((): { unmount: () => void }[] => []);
vi.mock("./mount", async (importOriginal) => {
  const original = await importOriginal<typeof import("./mount")>();
  return {
    ...original,
    renderApplication: (...args: Parameters<typeof original.renderApplication>) => {
      const root = original.renderApplication(...args);
      mounted.push(root);
      return root;
    },
  };
});

let core: MockCore;
let uninstall: (() => void) | undefined;

beforeEach(() => {
  resetPresentation();
  document.body.innerHTML = '<div id="root"><main data-slot="frontend-startup" role="status">Zadodad</main></div>';
});
afterEach(() => {
  act(() => {
    for (const root of mounted.splice(0)) root.unmount();
  });
  uninstall?.();
  uninstall = undefined;
  document.body.innerHTML = "";
});

describe("entry", () => {
  test("without a root element it stops before anything else", () => {
    document.body.innerHTML = "";
    core = createMockCore();
    uninstall = installMockCore(core);
    expect(() => startInterface()).toThrow(ROOT_MISSING);
    expect(core.calls).toEqual([]);
  });

  test("paints the stored theme before the boot answers", () => {
    localStorage.setItem("vaultnest:theme", "dark");
    localStorage.setItem("vaultnest:color-theme", "espresso");
    core = createMockCore({ presentation: { initialized: true, entries: [] } });
    core.on("read_frontend_presentation", () => new Promise(() => undefined));
    uninstall = installMockCore(core);
    void startInterface();
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(document.documentElement.dataset.colorTheme).toBe("espresso");
  });

  test("mounts the application chunk in strict mode and sends ready exactly once", async () => {
    core = createMockCore({ presentation: { initialized: true, entries: [] } });
    uninstall = installMockCore(core);
    let outcome: unknown;
    await act(async () => {
      outcome = await startInterface();
    });
    // The chunk is in once the start has ended; its first render can still take seconds on a busy machine.
    await waitFor(() => expect(document.querySelector('[data-slot="app-root"]')).not.toBeNull());
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(outcome).toBe("bundled-fallback-mounted");
    expect(document.querySelector('[data-slot="frontend-startup"]')).toBeNull();
    expect(core.callsOf("frontend_ready")).toHaveLength(1);
    expect(core.callsOf("recover_frontend")).toHaveLength(0);
    expect(mounted).toHaveLength(1);
  });

  test("a boot failure is swallowed", async () => {
    core = createMockCore({
      presentation: { initialized: true, entries: [] },
      prepareReply: {
        mode: "bundled",
        bridgeVersion: 2,
        appVersion: "1.3.0",
        features: { instagram: false, discovery: true, insights: true, replies: true },
      },
    });
    uninstall = installMockCore(core);
    await expect(startInterface()).resolves.toBeUndefined();
    expect(core.callsOf("recover_frontend")).toHaveLength(1);
    expect(document.querySelector('[data-slot="frontend-startup"]')).not.toBeNull();
  });
});
