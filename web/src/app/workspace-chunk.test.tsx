// When the workspace's chunk is asked for, and what the root shows while it
// loads or when it cannot load. The chunk is replaced by a stand-in whose
// loading the test holds or fails; each test loads the root afresh, since the
// root keeps the chunk once asked for.
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createMockCore, DEFAULT_PREFERENCES, type MockCore } from "../../tests/mock-core/mock-core.js";
import { workspaceTestSession } from "../../tests/unit/workspace-root";
import { renderApplication } from "@/boot/mount";

const chunk = vi.hoisted(() => ({
  // The commands the core had been sent when the chunk was asked for.
  askedAfter: null as string[] | null,
  calls: (): string[] => [],
  held: null as Promise<void> | null,
  fails: false,
}));

const installCore = workspaceTestSession();

function nativeCore(options: Parameters<typeof createMockCore>[0] = {}): MockCore {
  const core = createMockCore({ preferences: DEFAULT_PREFERENCES, ...options });
  installCore(core);
  chunk.calls = () => core.calls.map((call) => call.cmd);
  return core;
}

async function freshRoot() {
  vi.resetModules();
  vi.doMock("./sections", async () => {
    chunk.askedAfter = chunk.calls();
    if (chunk.held) await chunk.held;
    if (chunk.fails) throw new Error("the chunk could not be loaded");
    return { Sections: () => <p>the workspace</p> };
  });
  return (await import("./zadodad-app")).ZadodadApp;
}

beforeEach(() => {
  chunk.askedAfter = null;
  chunk.held = null;
  chunk.fails = false;
});

describe("the workspace's chunk", () => {
  it("is asked for once the state has been asked for, after the preferences and the agreement", async () => {
    nativeCore();
    const ZadodadApp = await freshRoot();
    render(<ZadodadApp />);
    expect(await screen.findByText("the workspace")).toBeInTheDocument();
    const asked = chunk.askedAfter ?? [];
    expect(asked).toContain("get_app_preferences");
    expect(asked).toContain("get_agreement_state");
    expect(asked.at(-1)).toBe("get_app_state");
  });

  it("is not asked for while the agreement waits for the user, and is once it is accepted", async () => {
    nativeCore({ agreementAccepted: false });
    const ZadodadApp = await freshRoot();
    render(<ZadodadApp />);
    await userEvent.click(await screen.findByRole("checkbox"));
    expect(chunk.askedAfter).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Agree and start" }));
    expect(await screen.findByText("the workspace")).toBeInTheDocument();
    expect(chunk.askedAfter).toContain("accept_agreement");
  });

  it("keeps the loading screen while it loads after the state has come, then shows the workspace", async () => {
    const core = nativeCore();
    let release: () => void = () => undefined;
    chunk.held = new Promise<void>((resolve) => (release = resolve));
    const ZadodadApp = await freshRoot();
    render(<ZadodadApp />);
    await waitFor(() => expect(chunk.askedAfter).not.toBeNull());
    // The state's answer is in and applied: the loader has read the state once.
    await waitFor(() => expect(core.callsOf("get_app_state")).toHaveLength(1));
    expect(screen.getByText("Opening your archive…")).toBeInTheDocument();
    expect(screen.queryByText("the workspace")).toBeNull();
    release();
    expect(await screen.findByText("the workspace")).toBeInTheDocument();
    expect(screen.queryByText("Opening your archive…")).toBeNull();
  });

  it("that cannot load fails the render, which reports the failure once", async () => {
    nativeCore();
    chunk.fails = true;
    // The library reports the failed render on the console; the test looks at the report instead.
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const ZadodadApp = await freshRoot();
    const onFailure = vi.fn();
    const root = renderApplication(document.body.appendChild(document.createElement("div")), ZadodadApp, {
      onReady: () => undefined,
      onFailure,
    });
    await waitFor(() => expect(onFailure).toHaveBeenCalledTimes(1));
    expect(screen.queryByText("the workspace")).toBeNull();
    root.unmount();
    logged.mockRestore();
  });
});
