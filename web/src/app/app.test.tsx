import { act, render, renderHook, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { accountSummary, createMockCore, DEFAULT_PREFERENCES, type MockCore } from "../../tests/mock-core/mock-core.js";
import { WorkspaceRoot, workspaceTestSession } from "../../tests/unit/workspace-root";
import { toast } from "@/notifications";
import type { AppState, SyncJobSummary } from "@/client";
import {
  afterPageEvent,
  afterReply,
  afterSessionEnd,
  applySyncProgress,
  applyWorkerReset,
  NEW_RUN,
  refreshRevision,
  type SessionEndOutcome,
  upsertSyncJob,
  WORKER_GONE,
  type WorkerGone,
} from "./app-state";
import { useAppState } from "./app-state-context";
import { sectionFromHash, type SectionViews, useSection } from "./routes";
import { SECTION_VIEWS } from "./section-views";
import { useWorkspace } from "./workspace-context";
import { ZadodadApp } from "./zadodad-app";

const installCore = workspaceTestSession();
afterEach(() => {
  // The archive's notices must not leak into the next test.
  toast.dismiss();
  window.location.hash = "";
});

const job = (id: string, phase: SyncJobSummary["phase"], extra: Partial<SyncJobSummary> = {}): SyncJobSummary => ({
  id,
  accountId: "acct-1",
  phase,
  completed: 0,
  total: null,
  startedAt: null,
  updatedAt: "2026-12-01T00:00:00.000Z",
  error: null,
  ...extra,
});

const account = accountSummary("acct-1", { username: "amy", displayName: "Amy" });

/** An import's progress event for acct-1's job `id`, as the core forwards it. */
const syncProgress = (id: string, phase: SyncJobSummary["phase"], completed: number, sequence: number) => ({
  kind: "sync",
  id,
  phase,
  completed,
  sequence,
  accountId: "acct-1",
});

/** The core's first answer to get_app_state waits for `answer`; later reads answer its current state at once. */
function firstReadAnsweredLate(core: MockCore) {
  let answer: (state: AppState) => void = () => undefined;
  let reads = 0;
  core.on("get_app_state", () => {
    reads += 1;
    return reads === 1 ? new Promise<AppState>((resolve) => (answer = resolve)) : core.state.appState;
  });
  return { count: () => reads, answer: (state: AppState) => answer(state) };
}

describe("routes", () => {
  it.each([
    ["#/discovery", "discovery"],
    ["#/settings", "settings"],
    ["#discovery", "archive"],
    ["#/Discovery", "archive"],
    ["#/nowhere", "archive"],
    ["#/", "archive"],
    ["#", "archive"],
    ["", "archive"],
    ["#/accounts/extra", "archive"],
  ])("%j opens %s", (hash, section) => {
    expect(sectionFromHash(hash)).toBe(section);
  });

  it("follows hash changes and assigns the hash only when it differs", async () => {
    window.location.hash = "#/bookmarks";
    const { result } = renderHook(() => useSection());
    expect(result.current[0]).toBe("bookmarks");
    // The hashchange of setting up is a task queued before this one: it has been delivered before counting starts.
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    let changes = 0;
    const count = () => (changes += 1);
    window.addEventListener("hashchange", count);
    act(() => result.current[1]("bookmarks"));
    act(() => result.current[1]("settings"));
    expect(window.location.hash).toBe("#/settings");
    await waitFor(() => expect(changes).toBe(1));
    window.location.hash = "#/accounts";
    await waitFor(() => expect(result.current[0]).toBe("accounts"));
    window.removeEventListener("hashchange", count);
  });
});

describe("application state changes", () => {
  const state: AppState = {
    accounts: [account],
    syncJobs: [job("run", "fetching_posts"), job("paused", "paused"), job("done", "completed"), job("q", "queued")],
  };

  it("a worker reset fails running imports and leaves paused and completed ones", () => {
    expect(applyWorkerReset(state).syncJobs.map((j) => [j.id, j.phase, j.error])).toEqual([
      ["run", "failed", "native.error.sidecarUnavailable"],
      ["paused", "paused", null],
      ["done", "completed", null],
      ["q", "failed", "native.error.sidecarUnavailable"],
    ]);
  });

  it("sync progress moves a known job and ignores an unknown one", () => {
    const progress = {
      jobId: "run",
      accountId: "acct-1",
      phase: "failed",
      completed: 3,
      total: 9,
      message: "sync.error.network",
    };
    expect(applySyncProgress(state, progress).syncJobs[0]).toMatchObject({
      phase: "failed",
      completed: 3,
      total: 9,
      error: "sync.error.network",
    });
    expect(applySyncProgress(state, { ...progress, jobId: "nope" })).toBe(state);
  });

  it("a reported job replaces its namesake or comes first", () => {
    expect(upsertSyncJob(state, job("new", "queued")).syncJobs[0]!.id).toBe("new");
    expect(upsertSyncJob(state, job("done", "failed")).syncJobs.map((j) => j.phase)).toEqual([
      "fetching_posts",
      "paused",
      "failed",
      "queued",
    ]);
  });

  // "answered" and "silent": a worker session that answered something, or nothing, ended; "acted":
  // the person pressed a pointer or a key, or tried again; any other step is an event of the page.
  it.each<[string, string[], SessionEndOutcome[]]>([
    ["a session that answered is read again for", ["answered"], ["read-again"]],
    ["the next one, with nothing done between, is not", ["answered", "answered"], ["read-again", "unavailable"]],
    [
      "nor any after it, however many end",
      ["answered", "answered", "answered", "answered"],
      ["read-again", "unavailable", "unavailable", "unavailable"],
    ],
    [
      "the person's action starts a new run",
      ["answered", "answered", "acted", "answered", "answered"],
      ["read-again", "unavailable", "read-again", "unavailable"],
    ],
    ["an action between two ends allows the second", ["answered", "acted", "answered"], ["read-again", "read-again"]],
    ["a session that answered nothing changes nothing", ["silent", "silent"], ["unchanged", "unchanged"]],
    ["nor does it start a new run", ["answered", "silent", "answered"], ["read-again", "unchanged", "unavailable"]],
    ["nor use up the run's read", ["silent", "answered"], ["unchanged", "read-again"]],
    [
      "a press of a pointer or a key, a click and a turn of the wheel are the person acting",
      ["answered", "pointerdown", "answered", "keydown", "answered", "click", "answered", "wheel", "answered"],
      ["read-again", "read-again", "read-again", "read-again", "read-again"],
    ],
    [
      "reading down with the wheel between two ends allows the second, and the one after it only with more",
      ["answered", "wheel", "wheel", "answered", "answered"],
      ["read-again", "read-again", "unavailable"],
    ],
    [
      "a scroll of the page is not: the page scrolls by itself when a list grows shorter",
      ["answered", "scroll", "answered"],
      ["read-again", "unavailable"],
    ],
    [
      "nor are the pointer passing over the page or the focus moving",
      ["answered", "pointermove", "mouseover", "focusin", "answered"],
      ["read-again", "unavailable"],
    ],
  ])("after worker sessions end: %s", (_name, steps, outcomes) => {
    let run = NEW_RUN;
    const seen: SessionEndOutcome[] = [];
    for (const step of steps) {
      if (step === "answered" || step === "silent") {
        const [next, outcome] = afterSessionEnd(run, step === "answered");
        run = next;
        seen.push(outcome);
      } else run = step === "acted" ? NEW_RUN : afterPageEvent(run, step);
    }
    expect(seen).toEqual(outcomes);
  });

  // Requests are numbered as they are sent ("send"); a reply names the request it answers: "answer",
  // "gone" (failed with the worker gone) or "failed" (another failure). Each answer tells whether it
  // was the worker's return.
  it.each<[string, (["send"] | ["acted"] | ["answer" | "gone" | "failed", number])[], boolean[]]>([
    ["nothing gone, nothing to come back from", [["send"], ["answer", 1]], [false]],
    [
      "an answer to a request sent after the worker was gone is its return",
      [["send"], ["gone", 1], ["send"], ["answer", 2]],
      [true],
    ],
    [
      "not an answer to one sent before that failure arrived: the worker that ended may have sent it",
      [["send"], ["send"], ["gone", 1], ["answer", 2], ["send"], ["answer", 3]],
      [false, true],
    ],
    ["another failure is no sign of the worker gone", [["send"], ["failed", 1], ["send"], ["answer", 2]], [false]],
    [
      "once a run: the lists reading again for it may meet a worker that ends again",
      [["send"], ["gone", 1], ["send"], ["answer", 2], ["send"], ["gone", 3], ["send"], ["answer", 4]],
      [true, false],
    ],
    [
      "the person acting allows the next, the worker still known gone",
      [
        ["send"],
        ["gone", 1],
        ["send"],
        ["answer", 2],
        ["send"],
        ["gone", 3],
        ["send"],
        ["answer", 4],
        ["acted"],
        ["send"],
        ["answer", 5],
      ],
      [true, false, true],
    ],
    [
      "and told once, the return is not told again for further answers",
      [["send"], ["gone", 1], ["send"], ["send"], ["answer", 2], ["acted"], ["answer", 3]],
      [true, false],
    ],
  ])("the worker's return: %s", (_name, steps, returns) => {
    let run = NEW_RUN;
    let gone: WorkerGone = null;
    let sent = 0;
    const seen: boolean[] = [];
    for (const [step, sentAs = 0] of steps) {
      if (step === "send") sent += 1;
      else if (step === "acted") run = afterPageEvent(run, "pointerdown");
      else {
        const failure = step === "gone" ? WORKER_GONE : step === "failed" ? "native.error.sidecarTimeout" : undefined;
        const [next, stillGone, back] = afterReply(run, gone, { sentAs, failed: step !== "answer", failure }, sent);
        run = next;
        gone = stillGone;
        if (step === "answer") seen.push(back);
      }
    }
    expect(seen).toEqual(returns);
  });

  it("the refresh revision sorts jobs and counts posts only while they are fetched", () => {
    expect(
      refreshRevision([job("b", "fetching_posts", { completed: 7 }), job("a", "fetching_insights", { completed: 5 })]),
    ).toBe("a:fetching_insights:|b:fetching_posts:7");
  });
});

// A stand-in for the accounts section: the connect actions and what the loader knows.
function ProbeAccounts() {
  const workspace = useWorkspace();
  const { appState, providerConnectError } = useAppState();
  return (
    <div data-testid="probe">
      <button
        type="button"
        onClick={() => {
          workspace.onConnectThreads();
          workspace.onConnectThreads();
        }}
      >
        connect twice
      </button>
      <span data-testid="accounts">{appState.accounts.map((a) => a.username).join(",")}</span>
      <span data-testid="jobs">{appState.syncJobs.map((j) => `${j.id}=${j.phase}`).join(",")}</span>
      <span data-testid="connect-error">{providerConnectError ?? ""}</span>
    </div>
  );
}

function CountingArchive() {
  const [count, setCount] = useState(0);
  return (
    <button type="button" onClick={() => setCount((n) => n + 1)}>
      archive clicks {count}
    </button>
  );
}

const VIEWS: SectionViews = { ...SECTION_VIEWS, accounts: ProbeAccounts, archive: CountingArchive };

function nativeCore(options: Parameters<typeof createMockCore>[0] = {}): MockCore {
  const core = createMockCore({ preferences: DEFAULT_PREFERENCES, ...options });
  installCore(core);
  return core;
}

const nav = () => screen.getByRole("navigation", { name: "Main navigation" });

describe("the root", () => {
  it("in a plain browser shows only the browser notice", async () => {
    render(<ZadodadApp />);
    expect(await screen.findByRole("heading", { name: "Open Zadodad on desktop" })).toBeInTheDocument();
    expect(document.title).toBe("Zadodad · Dirozuvo");
  });

  // The whole application across five sections: about 3 s on an idle machine and over 16 s at load 30 on 8 cores.
  // Each section's heading is awaited until it shows: its first render, not its module, is what load slows.
  it("first start: the gate, acceptance, then the workspace across the sections", async () => {
    const core = nativeCore({ preferences: null, agreementAccepted: false });
    render(<ZadodadApp />);
    await userEvent.click(await screen.findByRole("checkbox"));
    await userEvent.click(screen.getByRole("button", { name: "Agree and start" }));
    expect(await screen.findByRole("navigation", { name: "Main navigation" })).toBeInTheDocument();
    expect(core.state.preferences).not.toBeNull();
    expect(core.state.menuLocale).toBe("en");
    expect(screen.getByRole("heading", { name: "Archive" })).toBeInTheDocument();
    for (const [label, heading, hash] of [
      ["Discovery", "Discovery", "#/discovery"],
      ["Bookmarks", "Bookmarks", "#/bookmarks"],
      ["Integrations", "Connected accounts", "#/accounts"],
      ["Settings", "Preferences", "#/settings"],
    ] as const) {
      await userEvent.click(within(nav()).getByRole("button", { name: label }));
      expect(await screen.findByRole("heading", { name: heading })).toBeVisible();
      expect(window.location.hash).toBe(hash);
      expect(within(nav()).getByRole("button", { name: label })).toHaveAttribute("aria-current", "page");
    }
  });

  it("keeps the archive mounted while another section shows", async () => {
    nativeCore();
    render(<WorkspaceRoot views={VIEWS} />);
    await userEvent.click(await screen.findByRole("button", { name: "archive clicks 0" }));
    await userEvent.click(within(nav()).getByRole("button", { name: "Settings" }));
    expect(screen.getByRole("button", { name: "archive clicks 1", hidden: true })).not.toBeVisible();
    await userEvent.click(within(nav()).getByRole("button", { name: "Archive" }));
    expect(screen.getByRole("button", { name: "archive clicks 1" })).toBeVisible();
  });

  // The toaster sits above the shell in the tree; the header's measured height still reaches its top offset.
  it("the page's notices keep below the narrow header", async () => {
    nativeCore();
    const measure = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
      this: HTMLElement,
    ) {
      return { height: this.dataset.slot === "app-shell-header" ? 56 : 0 } as DOMRect;
    });
    try {
      render(<WorkspaceRoot views={VIEWS} />);
      await screen.findByRole("navigation", { name: "Main navigation" });
      act(() => void toast({ title: "Folder refused", id: "refused" }));
      await screen.findByText("Folder refused");
      const list = document.querySelector<HTMLElement>("[data-sonner-toaster]")!;
      expect(list.style.getPropertyValue("--offset-top")).toBe("calc(max(var(--safe-area-top), 56px) + 1rem)");
      expect(list.style.getPropertyValue("--mobile-offset-top")).toBe(
        "calc(max(var(--safe-area-top), 56px) + 0.75rem)",
      );
    } finally {
      measure.mockRestore();
    }
  });

  // Sections of two buttons each, two of them with a button that opens another section.
  const pair = (name: string) =>
    function Pair() {
      return (
        <>
          <button type="button">first of {name}</button>
          <button type="button">last of {name}</button>
        </>
      );
    };
  const opener = (to: "archive" | "accounts") =>
    function Opener() {
      const { setSection } = useWorkspace();
      return (
        <button type="button" onClick={() => setSection(to)}>
          open {to}
        </button>
      );
    };
  const OPENING: SectionViews = {
    ...SECTION_VIEWS,
    archive: pair("archive"),
    discovery: opener("archive"),
    bookmarks: opener("accounts"),
    accounts: pair("accounts"),
  };

  it.each<[string, "discovery" | "bookmarks", () => HTMLElement, string, string]>([
    [
      "a section's own button to the archive",
      "discovery",
      () => screen.getByText("open archive"),
      "first of archive",
      "last of archive",
    ],
    [
      "a section's own button to another",
      "bookmarks",
      () => screen.getByText("open accounts"),
      "first of accounts",
      "last of accounts",
    ],
    [
      "the sidebar's entry",
      "discovery",
      () => within(nav()).getByRole("button", { name: "Integrations" }),
      "Integrations",
      "Settings",
    ],
  ])(
    "Enter on %s: the focus is where the section opened starts, and Tab goes on from there",
    async (_how, from, control, lands, next) => {
      nativeCore();
      window.location.hash = `#/${from}`;
      render(<WorkspaceRoot views={OPENING} />);
      await screen.findByRole("navigation", { name: "Main navigation" });
      (await waitFor(control)).focus();
      await userEvent.keyboard("{Enter}");
      await waitFor(() => expect(screen.getByRole("button", { name: lands })).toHaveFocus());
      await userEvent.tab();
      expect(screen.getByRole("button", { name: next })).toHaveFocus();
    },
  );

  it("opens settings when the desktop menu asks", async () => {
    const core = nativeCore();
    render(<WorkspaceRoot views={VIEWS} />);
    await screen.findByRole("navigation", { name: "Main navigation" });
    await waitFor(() => expect(core.listenerCount("open-settings")).toBe(1));
    await act(() => core.emit("open-settings"));
    expect(await screen.findByRole("heading", { name: "Preferences" })).toBeInTheDocument();
  });

  it("a load failure shows the error screen; retry reloads only the state", async () => {
    const core = nativeCore();
    core.fail("get_app_state", "native.error.sidecarUnavailable");
    render(<WorkspaceRoot views={VIEWS} />);
    expect(await screen.findByRole("dialog", { name: "We couldn’t open Zadodad" })).toBeInTheDocument();
    const stateListens = () =>
      core.callsOf("plugin:event|listen").filter((call) => call.args.event !== "open-settings").length;
    const listens = stateListens();
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByRole("navigation", { name: "Main navigation" })).toBeInTheDocument();
    expect(stateListens()).toBe(listens);
  });

  it("one connection at a time; a retryable error keeps it, an error ends it with a notice", async () => {
    window.location.hash = "#/accounts";
    const core = nativeCore();
    core.on("begin_provider_connect", () => null);
    render(<WorkspaceRoot views={VIEWS} />);
    await userEvent.click(await screen.findByRole("button", { name: "connect twice" }));
    expect(await screen.findByText("Waiting for account connection…")).toBeInTheDocument();
    await waitFor(() => expect(core.callsOf("begin_provider_connect")).toHaveLength(1));
    expect(core.callsOf("begin_provider_connect")[0]!.args).toEqual({ platform: "threads", capabilities: [] });

    await act(() => core.emit("provider-connect-retryable-error", "account.error.network"));
    expect(screen.getByText("Waiting for account connection…")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Cancel connection" })).toBeEnabled();

    await act(() => core.emit("provider-connect-error", "account.error.expired"));
    await waitFor(() => expect(screen.queryByText("Waiting for account connection…")).toBeNull());
    expect(await screen.findByText("The sign-in expired before it could finish. Start again.")).toBeInTheDocument();
    // Closing the notice clears the error.
    await userEvent.click(screen.getByRole("button", { name: "Close notification" }));
    await waitFor(() => expect(screen.getByTestId("connect-error")).toHaveTextContent(""));
  });

  it("cancelling a connection shows a notice that takes focus", async () => {
    window.location.hash = "#/accounts";
    const core = nativeCore();
    core.on("begin_provider_connect", () => null).on("cancel_provider_connect", () => null);
    render(<WorkspaceRoot views={VIEWS} />);
    await userEvent.click(await screen.findByRole("button", { name: "connect twice" }));
    await userEvent.click(await screen.findByRole("button", { name: "Cancel connection" }));
    const notice = await screen.findByText("Threads account connection cancelled");
    expect(notice).toHaveFocus();
    // Where the button was, ringed as the keyboard's focus is.
    expect(notice).toHaveClass("focus-visible:ring-2", "focus-visible:ring-ring-focus");
    expect(screen.queryByText("Waiting for account connection…")).toBeNull();
  });

  it("a connected account joins the state, which is then read again", async () => {
    window.location.hash = "#/accounts";
    const core = nativeCore();
    core.on("begin_provider_connect", () => null);
    render(<WorkspaceRoot views={VIEWS} />);
    await userEvent.click(await screen.findByRole("button", { name: "connect twice" }));
    await screen.findByText("Waiting for account connection…");
    core.state.appState = { accounts: [account, { ...account, id: "acct-2", username: "bo" }], syncJobs: [] };
    await act(() => core.emit("provider-connected", account));
    await waitFor(() => expect(screen.getByTestId("accounts")).toHaveTextContent("amy,bo"));
    expect(screen.queryByText("Waiting for account connection…")).toBeNull();
  });

  it("after a connection, a read of the state older than an event that came meanwhile is not taken", async () => {
    window.location.hash = "#/accounts";
    const core = nativeCore({ appState: { accounts: [account], syncJobs: [job("j1", "queued")] } });
    render(<WorkspaceRoot views={VIEWS} />);
    await screen.findByTestId("jobs");
    await waitFor(() => expect(core.listenerCount("task-progress")).toBe(1));
    const read = firstReadAnsweredLate(core);
    await act(() => core.emit("provider-connected", account));
    await waitFor(() => expect(read.count()).toBe(1));
    core.state.appState = { accounts: [account], syncJobs: [job("j1", "fetching_posts", { completed: 4 })] };
    await act(() => core.emit("task-progress", syncProgress("j1", "fetching_posts", 4, 1)));
    await act(async () => read.answer({ accounts: [account], syncJobs: [job("j1", "queued")] }));
    // The import's progress does not step back, and the state is read again.
    expect(screen.getByTestId("jobs")).toHaveTextContent("j1=fetching_posts");
    await waitFor(() => expect(read.count()).toBe(2));
    expect(screen.getByTestId("jobs")).toHaveTextContent("j1=fetching_posts");
  });

  it("an event that comes while the first state is read has it read again", async () => {
    window.location.hash = "#/accounts";
    const core = nativeCore({
      appState: { accounts: [account], syncJobs: [job("j1", "fetching_posts", { completed: 4 })] },
    });
    const read = firstReadAnsweredLate(core);
    render(<WorkspaceRoot views={VIEWS} />);
    await waitFor(() => expect(read.count()).toBe(1));
    core.state.appState = { accounts: [account], syncJobs: [job("j1", "completed", { completed: 9 })] };
    await act(() => core.emit("task-progress", syncProgress("j1", "completed", 9, 2)));
    await act(async () =>
      read.answer({ accounts: [account], syncJobs: [job("j1", "fetching_posts", { completed: 4 })] }),
    );
    expect(await screen.findByTestId("jobs")).toHaveTextContent("j1=completed");
    expect(read.count()).toBe(2);
  });

  it("import progress and a worker reset reach the state", async () => {
    window.location.hash = "#/accounts";
    const core = nativeCore({
      appState: { accounts: [account], syncJobs: [job("j1", "queued"), job("j2", "paused")] },
    });
    render(<WorkspaceRoot views={VIEWS} />);
    await screen.findByTestId("jobs");
    await waitFor(() => expect(core.listenerCount("task-progress")).toBe(1));
    await act(() => core.emit("task-progress", syncProgress("j1", "fetching_posts", 4, 1)));
    expect(screen.getByTestId("jobs")).toHaveTextContent("j1=fetching_posts,j2=paused");
    await act(() => core.emit("task-progress-reset"));
    expect(screen.getByTestId("jobs")).toHaveTextContent("j1=failed,j2=paused");
  });
});
