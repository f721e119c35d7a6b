import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  accountSummary,
  createMockCore,
  DEFAULT_PREFERENCES,
  type MockCore,
} from "../../../tests/mock-core/mock-core.js";
import type { AccountSummary, SyncJobSummary } from "@/client";
import { configureFeatures, FEATURE_DEFAULTS } from "@/client";
import type { SectionViews } from "@/app/routes";
import { SECTION_VIEWS } from "@/app/section-views";
import { renderWorkspace, workspaceTestSession } from "../../../tests/unit/workspace-root";
import { SyncPostsControl } from "@/sync-posts";

const installCore = workspaceTestSession();
afterEach(() => configureFeatures(null));

const job = (id: string, accountId: string, phase: SyncJobSummary["phase"], extra: Partial<SyncJobSummary> = {}) => ({
  id,
  accountId,
  phase,
  completed: 0,
  total: null,
  startedAt: null,
  updatedAt: "2026-02-01T00:00:00Z",
  error: null,
  ...extra,
});

// The archive view carries the "Sync posts" control here, as the archive section will.
const VIEWS: SectionViews = { ...SECTION_VIEWS, archive: () => <SyncPostsControl /> };

function show(
  appState: { accounts: AccountSummary[]; syncJobs: SyncJobSummary[] },
  section: "accounts" | "archive" = "accounts",
): MockCore {
  const core = createMockCore({ preferences: DEFAULT_PREFERENCES, appState });
  installCore(core);
  renderWorkspace(section, VIEWS);
  return core;
}

const card = (name: string) => screen.getByRole("heading", { name }).closest<HTMLElement>("[data-slot=account-card]")!;

describe("accounts section", () => {
  it("cards: titles, reconnect, capabilities, the disabled platform and the latest job", async () => {
    configureFeatures({ ...FEATURE_DEFAULTS, instagram: false });
    show({
      accounts: [
        accountSummary("amy", { displayName: "" }),
        accountSummary("lim", { displayName: "Limited Lee", status: "limited" }),
        accountSummary("gram", { platform: "instagram", permissions: ["instagram_business_basic"], status: "limited" }),
      ],
      syncJobs: [job("done", "amy", "completed", { completed: 5, total: 5 })],
    });
    const amy = card((await screen.findAllByRole("heading", { name: "@amy" }))[0]!.textContent);
    // Each card's buttons are named by their text and then the account's title.
    expect(within(amy).getByText("Complete")).toBeInTheDocument();
    expect(within(amy).getByText("5 of 5 posts")).toBeInTheDocument();
    expect(within(amy).getByRole("button", { name: "Import posts @amy" })).toBeEnabled();
    expect(within(amy).getByRole("button", { name: "Enable keyword search @amy" })).toBeEnabled();
    expect(within(amy).queryByRole("button", { name: /Reconnect/ })).toBeNull();

    const lee = card("Limited Lee");
    expect(within(lee).getByText("Limited access")).toBeInTheDocument();
    expect(within(lee).getByRole("button", { name: "Reconnect Threads Limited Lee" })).toBeEnabled();
    expect(within(lee).queryByRole("button", { name: /^Enable/ })).toBeNull();
    expect(within(lee).getByRole("button", { name: "Import posts Limited Lee" })).toBeDisabled();

    const gram = card("@gram");
    expect(within(gram).getByText(/not available in this release/)).toBeInTheDocument();
    expect(within(gram).queryByRole("button", { name: /Reconnect/ })).toBeNull();
    expect(within(gram).getByRole("button", { name: "Import posts @gram" })).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Connect Instagram" })).toBeNull();
  });

  it("the import button pauses an active job and shows what the core returned", async () => {
    const core = show({
      accounts: [accountSummary("amy")],
      syncJobs: [job("run", "amy", "fetching_posts", { completed: 3 })],
    });
    const amy = card((await screen.findAllByRole("heading", { name: "@amy" }))[0]!.textContent);
    expect(within(amy).getByText("3 posts processed")).toBeInTheDocument();
    await userEvent.click(within(amy).getByRole("button", { name: "Pause import @amy" }));
    expect(await within(amy).findByRole("button", { name: "Resume import @amy" })).toBeEnabled();
    expect(core.callsOf("pause_import").map((call) => call.args)).toEqual([{ jobId: "run" }]);
  });

  it("a failing disconnect keeps the dialog open with its notice; a second try removes the card", async () => {
    const core = show({ accounts: [accountSummary("amy"), accountSummary("bo")], syncJobs: [] });
    const amy = card((await screen.findAllByRole("heading", { name: "@amy" }))[0]!.textContent);
    core.fail("disconnect_account", "not.a.listed.key");
    await userEvent.click(within(amy).getByRole("button", { name: "Disconnect @amy" }));
    const dialog = await screen.findByRole("dialog", { name: "Disconnect account" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Disconnect" }));
    expect(await screen.findByText("The account couldn’t be disconnected.")).toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: "Disconnect account" })).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Disconnect" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Disconnect account" })).toBeNull());
    expect(screen.queryByRole("heading", { name: "@amy" })).toBeNull();
    expect(screen.getByRole("heading", { name: "@bo" })).toBeInTheDocument();
  });

  it("a disconnect pressed by keyboard keeps the focus on its button while it runs and after it fails", async () => {
    const core = show({ accounts: [accountSummary("amy")], syncJobs: [] });
    const amy = card((await screen.findAllByRole("heading", { name: "@amy" }))[0]!.textContent);
    core.fail("disconnect_account", "not.a.listed.key");
    await userEvent.click(within(amy).getByRole("button", { name: "Disconnect @amy" }));
    const dialog = await screen.findByRole("dialog", { name: "Disconnect account" });
    const confirm = within(dialog).getByRole<HTMLButtonElement>("button", { name: "Disconnect" });
    // A disabled button drops the engine's focus to the page body: the focused one is never disabled.
    const disabledWhileFocused: boolean[] = [];
    new MutationObserver(() => disabledWhileFocused.push(confirm.disabled)).observe(confirm, {
      attributes: true,
      attributeFilter: ["disabled"],
    });
    confirm.focus();
    await userEvent.keyboard("{Enter}");
    expect(await screen.findByText("The account couldn’t be disconnected.")).toBeInTheDocument();
    expect(confirm).toHaveFocus();
    expect(disabledWhileFocused).not.toContain(true);
  });

  it("header connect: a failed start ends the attempt with its notice; a new attempt retires the cancel notice", async () => {
    const core = show({ accounts: [], syncJobs: [] });
    core.fail("begin_provider_connect", "account.error.network");
    await userEvent.click(await screen.findByRole("button", { name: "Connect Threads" }));
    expect(
      await screen.findByText("The provider could not be reached. Check your connection and try again."),
    ).toBeInTheDocument();
    expect(
      screen.getByText("Connect a Threads account to import your own posts into this local archive."),
    ).toBeVisible();
    await waitFor(() => expect(screen.getByRole("button", { name: "Connect Threads" })).toBeEnabled());

    await userEvent.click(screen.getByRole("button", { name: "Connect Threads" }));
    await userEvent.click(await screen.findByRole("button", { name: "Cancel connection" }));
    expect(await screen.findByText("Threads account connection cancelled")).toHaveFocus();
    await userEvent.click(screen.getByRole("button", { name: "Connect Threads" }));
    await screen.findByText("Waiting for account connection…");
    await act(() => core.emit("provider-connect-error", "account.error.expired"));
    await waitFor(() => expect(screen.getByRole("button", { name: "Connect Threads" })).toBeEnabled());
    expect(screen.queryByText("Threads account connection cancelled")).toBeNull();
    expect(core.callsOf("begin_provider_connect").map((call) => call.args)).toEqual([
      { platform: "threads", capabilities: [] },
      { platform: "threads", capabilities: [] },
      { platform: "threads", capabilities: [] },
    ]);
  });

  it("capability request sends what the account holds plus the request, and marks it busy meanwhile", async () => {
    const core = show({
      accounts: [accountSummary("amy", { permissions: ["threads_basic", "threads_keyword_search"] })],
      syncJobs: [],
    });
    let answer: () => void = () => {};
    core.on("begin_provider_connect", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    const amy = card((await screen.findAllByRole("heading", { name: "@amy" }))[0]!.textContent);
    await userEvent.click(within(amy).getByRole("button", { name: "Enable insights @amy" }));
    await waitFor(() => expect(within(amy).getByText("Import posts").closest("button")).toHaveAttribute("aria-busy"));
    expect(core.callsOf("begin_provider_connect")[0]!.args).toEqual({
      platform: "threads",
      capabilities: ["discovery", "insights"],
      expectedAccountId: "amy",
    });
    await act(async () => answer());
    await waitFor(() =>
      expect(within(amy).getByRole("button", { name: "Import posts @amy" })).not.toHaveAttribute("aria-busy"),
    );
    // The attempt stays pending until an event ends it.
    expect(within(amy).getByRole("button", { name: "Enable thread replies @amy" })).toBeDisabled();
  });
});

describe("Sync posts", () => {
  it("a run failing at its second target stops there with the fallback text", async () => {
    const core = show(
      {
        accounts: [accountSummary("amy"), accountSummary("bo"), accountSummary("cy")],
        syncJobs: [job("p", "amy", "paused")],
      },
      "archive",
    );
    core.fail("start_import", "no.such.key");
    const button = await screen.findByRole("button", { name: "Sync posts" });
    await userEvent.click(button);
    expect(await screen.findByText("The import stopped. Try again when the account is available.")).toBeInTheDocument();
    expect(core.calls.filter((call) => call.cmd.endsWith("_import")).map((call) => [call.cmd, call.args])).toEqual([
      ["resume_import", { jobId: "p" }],
      ["start_import", { accountId: "bo" }],
    ]);
    // The resumed job is queued now: the control waits with no text.
    await waitFor(() => expect(button).toBeDisabled());
    expect(screen.getByRole("status", { name: "Sync posts" })).toHaveTextContent("");
  });

  it.each([
    [false, "Connect a Threads account to sync posts."],
    [true, "Connect a Threads or Instagram account to sync posts."],
  ])("with no ready account (instagram %s) the button is off and says %s", async (instagram, text) => {
    configureFeatures({ ...FEATURE_DEFAULTS, instagram });
    show({ accounts: [accountSummary("lim", { status: "needs_reconnect" })], syncJobs: [] }, "archive");
    expect(await screen.findByRole("status", { name: "Sync posts" })).toHaveTextContent(text);
    expect(screen.getByRole("button", { name: "Sync posts" })).toBeDisabled();
  });

  it("opens the promotion dialog at the start and closes it when the returned jobs settle", async () => {
    const core = createMockCore({
      preferences: DEFAULT_PREFERENCES,
      appState: { accounts: [accountSummary("amy")], syncJobs: [] },
    });
    installCore(core);
    const promotion = {
      take: () => "offer",
      render: (offer: unknown, close: () => void) => (
        <div role="dialog" aria-label={String(offer)}>
          <button type="button" onClick={close}>
            close
          </button>
        </div>
      ),
    };
    renderWorkspace("archive", { ...SECTION_VIEWS, archive: () => <SyncPostsControl promotion={promotion} /> });
    await userEvent.click(await screen.findByRole("button", { name: "Sync posts" }));
    expect(await screen.findByRole("dialog", { name: "offer" })).toBeInTheDocument();
    await waitFor(() => expect(core.callsOf("start_import")).toHaveLength(1));
    // Still queued: the dialog stays.
    expect(screen.getByRole("dialog", { name: "offer" })).toBeInTheDocument();
    await act(() =>
      core.emit("task-progress", {
        kind: "sync",
        id: "job-started-1",
        phase: "completed",
        completed: 2,
        total: 2,
        sequence: 1,
        accountId: "amy",
      }),
    );
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "offer" })).toBeNull());
    await waitFor(() => expect(screen.getByRole("status", { name: "Sync posts" })).toHaveFocus());
  });

  it("shows the product's sync promotion during a run and fetches a new one after it closed", async () => {
    class LoadedImage {
      onload: (() => void) | null = null;
      set src(_value: string) {
        queueMicrotask(() => this.onload?.());
      }
    }
    vi.stubGlobal("Image", LoadedImage);
    // The dialog's countdown reads the date: held still, it keeps "Close in 5s" however long the steps take.
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      const core = createMockCore({
        preferences: DEFAULT_PREFERENCES,
        appState: { accounts: [accountSummary("amy")], syncJobs: [] },
        promotions: {
          zadodadSync: {
            id: "0f8fad5b-d9cb-469f-a165-70867728950e",
            deliveryId: null,
            partnerName: "Partner",
            title: "Printed albums",
            description: "",
            imageUrl: "https://ads.example/a.png",
            ctaUrl: "https://partner.example/albums",
            ctaLabel: "Learn more",
          },
        },
      });
      installCore(core);
      renderWorkspace("archive", VIEWS);
      await waitFor(() => expect(core.callsOf("fetch_zadodad_ad")).toHaveLength(1));
      expect(core.callsOf("fetch_zadodad_ad")[0]!.args).toEqual({
        slot: "zadodadSync",
        locale: "en",
        occurrence: null,
      });
      await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
      await userEvent.click(await screen.findByRole("button", { name: "Sync posts" }));
      const dialog = await screen.findByRole("dialog", { name: "Sync is running" });
      expect(dialog).toHaveTextContent("Learn more: Printed albums");
      expect(screen.getByRole("button", { name: "Close in 5s" })).toBeDisabled();
      await waitFor(() => expect(core.callsOf("start_import")).toHaveLength(1));
      await act(() =>
        core.emit("task-progress", {
          kind: "sync",
          id: "job-started-1",
          phase: "completed",
          completed: 2,
          total: 2,
          sequence: 1,
          accountId: "amy",
        }),
      );
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      await waitFor(() => expect(core.callsOf("fetch_zadodad_ad")).toHaveLength(2));
    } finally {
      vi.useRealTimers();
      vi.unstubAllGlobals();
    }
  });
});
