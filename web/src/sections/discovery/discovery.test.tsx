import { act, screen, waitFor, within } from "@testing-library/react";
import type { ReactNode } from "react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeBookmarks } from "../../../tests/mock-core/fake-bookmarks.js";
import {
  accountSummary,
  createMockCore,
  DEFAULT_PREFERENCES,
  type MockCore,
} from "../../../tests/mock-core/mock-core.js";
import type { AccountSummary } from "@/client";
import { renderWorkspace, WorkspaceRoot, workspaceTestSession } from "../../../tests/unit/workspace-root";

const installCore = workspaceTestSession();
afterEach(() => vi.unstubAllGlobals());

// Promotion images load at once, as a reachable https image would.
class LoadingImage {
  referrerPolicy = "";
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  set src(_value: string) {
    queueMicrotask(() => this.onload?.());
  }
}

const PROMOTION = {
  id: "0f8fad5b-d9cb-469f-a165-70867728950e",
  deliveryId: null,
  partnerName: "Partner",
  title: "Printed albums",
  description: "",
  imageUrl: "https://ads.example/a.png",
  ctaUrl: "https://partner.example/albums",
  ctaLabel: "Learn more",
};

// Accounts here can search by keyword unless a test says otherwise.
const account = (id: string, extra: Partial<AccountSummary> = {}) =>
  accountSummary(id, { permissions: ["threads_basic", "threads_keyword_search"], ...extra });

const post = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `p${n}`,
  platform: "threads",
  profileId: `threads:user${n}`,
  text: `post ${n}`,
  publishedAt: "2026-03-01T09:30:00Z",
  permalink: `https://www.threads.net/@user${n}/post/${n}`,
  ...extra,
});

let rerender: (ui: ReactNode) => void;

/** A control as a test names it. */
type Named = { role: string; name: string | RegExp };

function show(accounts: AccountSummary[], promotions: Record<string, unknown> = {}): MockCore {
  const core = createMockCore({ preferences: DEFAULT_PREFERENCES, appState: { accounts, syncJobs: [] }, promotions });
  installCore(core);
  ({ rerender } = renderWorkspace("discovery"));
  return core;
}

const searches = (core: MockCore) =>
  core.callsOf("sidecar_request").filter((call) => call.args.operation === "social.search_keywords");

async function search(keyword: string) {
  const field = await screen.findByRole("textbox", { name: "Keyword" });
  await userEvent.clear(field);
  if (keyword) await userEvent.type(field, keyword);
  await userEvent.click(screen.getByRole("button", { name: "Search public posts" }));
}

describe("discovery section", () => {
  it.each([
    ["no Threads account", [], "Connect a Threads account to explore public posts.", "Connect Threads"],
    [
      "an account without keyword search",
      [account("amy", { permissions: ["threads_basic"] })],
      "This account needs the Threads keyword search permission.",
      "Enable keyword search",
    ],
    [
      "an account to reconnect",
      [account("amy", { status: "needs_reconnect" })],
      "Reconnect this Threads account before searching.",
      "Reconnect with keyword search",
    ],
    [
      "a limited account",
      [account("amy", { status: "limited" })],
      "This Threads account is limited. Review its connection before searching.",
      "Reconnect with keyword search",
    ],
  ])("with %s the gate explains why and offers its button; search is off", async (_name, accounts, text, button) => {
    show(accounts);
    const gate = await screen.findByText(text, { selector: "[role=status]" });
    expect(within(gate.parentElement!).getByRole("button", { name: button })).toBeEnabled();
    expect(screen.getByRole("button", { name: "Search public posts" })).toBeDisabled();
    expect(screen.getByRole("combobox", { name: "Threads account" })).toHaveProperty("disabled", accounts.length === 0);
  });

  it("asks for keyword search for the chosen account, labelled by user name when the name is blank", async () => {
    const core = show([account("amy", { displayName: "", permissions: ["threads_basic"] })]);
    expect(await screen.findByRole("option", { name: "amy" })).toBeInTheDocument();
    await userEvent.click(await screen.findByRole("button", { name: "Enable keyword search" }));
    await waitFor(() => expect(core.callsOf("begin_provider_connect")).toHaveLength(1));
    const args = core.callsOf("begin_provider_connect")[0]!.args;
    expect(args.expectedAccountId).toBe("amy");
    expect(args.capabilities[0]).toBe("discovery");
  });

  it("a keyword of blanks sends nothing and says why, in the language of the moment", async () => {
    const core = show([account("amy")]);
    await search("   ");
    expect(await screen.findByText("Enter a keyword to search.")).toBeInTheDocument();
    expect(searches(core)).toEqual([]);
    rerender(<WorkspaceRoot locale="ja" />);
    expect(screen.getByText("検索キーワードを入力してください。")).toBeInTheDocument();
  });

  it("shows the first fifty Threads posts and opens only safe addresses, normalized", async () => {
    vi.stubGlobal("Image", LoadingImage);
    // Fifty posts hold the first promotion (after post 12 to 20) but never the second (after 48 at the earliest).
    const core = show([account("amy")], { zadodadSearch: PROMOTION, "zadodadSearch:2": PROMOTION });
    const reply = [
      post(0, { platform: "instagram" }),
      post(1, { permalink: " https://WWW.Threads.NET/@user1/post/1 " }),
      post(2, { permalink: "http://www.threads.net/@user2/post/2", text: "line one\nline two" }),
      post(3, { permalink: "https://www.threads.net:8443/@user3/post/3" }),
      ...Array.from({ length: 60 }, (_, i) => post(i + 4)),
    ];
    core.setSidecar("social.search_keywords", () => reply);
    await search("  quiet morning ");
    expect(await screen.findByText("50 posts")).toBeInTheDocument();
    expect(searches(core).map((call) => call.args.payload)).toEqual([
      { platform: "threads", accountId: "amy", query: "quiet morning", limit: 50 },
    ]);
    const region = screen.getByRole("region", { name: "Public results" });
    const results = within(region)
      .getAllByRole("listitem")
      .filter((item) => item.getAttribute("data-slot") === "discovery-result");
    expect(results).toHaveLength(50);
    await waitFor(() => expect(region.querySelectorAll("li[data-ad-ordinal]")).toHaveLength(1));
    const ad = region.querySelector("li[data-ad-ordinal='1']")!;
    const before = [...region.querySelectorAll("li")].indexOf(ad as HTMLLIElement);
    expect(before).toBeGreaterThanOrEqual(12);
    expect(before).toBeLessThanOrEqual(20);
    expect(ad).toHaveTextContent("Printed albums");
    const searchSlot = core.callsOf("fetch_zadodad_ad").filter((call) => call.args.slot === "zadodadSearch");
    expect(searchSlot.map((call) => call.args.occurrence)).toEqual([null]);
    expect(results[0]).toHaveTextContent("@user1");
    expect(screen.queryByText("post 0")).toBeNull();
    expect(within(results[1]!).queryByRole("button", { name: /^Open on Threads/ })).toBeNull();
    expect(within(results[2]!).queryByRole("button", { name: /^Open on Threads/ })).toBeNull();
    expect(results[0]).toHaveTextContent("Posted Mar 1, 2026");

    await userEvent.click(within(results[0]!).getByRole("button", { name: "Open on Threads: @user1, post 1" }));
    await waitFor(() =>
      expect(core.callsOf("open_original").map((call) => call.args)).toEqual([
        { url: "https://www.threads.net/@user1/post/1" },
      ]),
    );
    expect(core.state.opened).toEqual(["https://www.threads.net/@user1/post/1"]);

    // Saved as the search returned it; only posts with an openable address can be saved.
    expect(within(results[1]!).queryByRole("button", { name: /^Save post/ })).toBeNull();
    expect(within(results[2]!).queryByRole("button", { name: /^Save post/ })).toBeNull();
    const bookmarks = createFakeBookmarks();
    core.setSidecar("bookmarks.save", bookmarks.operations["bookmarks.save"]!);
    await userEvent.dblClick(within(results[0]!).getByRole("button", { name: "Save post: @user1, post 1" }));
    expect(await within(results[0]!).findByRole("button", { name: "Saved: @user1, post 1" })).toBeDisabled();
    const saves = core.callsOf("sidecar_request").filter((call) => call.args.operation === "bookmarks.save");
    expect(saves.map((call) => call.args.payload)).toEqual([{ post: reply[1], collectionId: null }]);
    expect(bookmarks.all().total).toBe(1);

    // Editing the keyword clears what was found for the old one.
    await userEvent.type(screen.getByRole("textbox", { name: "Keyword" }), "s");
    expect(screen.queryByText("50 posts")).toBeNull();
    expect(screen.getByText("Enter a keyword to find public posts.")).toBeInTheDocument();
  });

  it("only the newer of two searches is shown; the older is cancelled", async () => {
    const core = show([account("amy")]);
    const pending: Array<(value: unknown) => void> = [];
    core.setSidecar("social.search_keywords", (payload) =>
      (payload as { query: string }).query === "first"
        ? new Promise((resolve) => pending.push(resolve))
        : [post(2, { text: "second hit" })],
    );
    await search("first");
    await waitFor(() => expect(pending).toHaveLength(1));
    await search("second");
    expect(await screen.findByText("second hit")).toBeInTheDocument();
    const firstId = searches(core)[0]!.args.requestId;
    await waitFor(() =>
      expect(core.callsOf("cancel_sidecar_request").map((call) => call.args.requestId)).toContain(firstId),
    );
    await act(async () => pending[0]!([post(1, { text: "first hit" })]));
    expect(screen.queryByText("first hit")).toBeNull();
    expect(screen.getByText("second hit")).toBeInTheDocument();
  });

  it("a change of the account's rights clears the results; the gate follows the new rights", async () => {
    const core = show([account("amy")]);
    core.setSidecar("social.search_keywords", () => [post(1, { text: "found it" })]);
    await search("morning");
    expect(await screen.findByText("found it")).toBeInTheDocument();
    const widened = account("amy", {
      permissions: ["threads_basic", "threads_keyword_search", "threads_manage_insights"],
    });
    core.state.appState = { accounts: [widened], syncJobs: [] };
    await act(() => core.emit("provider-connected", widened));
    await waitFor(() => expect(screen.queryByText("found it")).toBeNull());
    expect(screen.getByText("Enter a keyword to find public posts.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Search public posts" })).toBeEnabled();

    const lost = account("amy", { status: "needs_reconnect" });
    core.state.appState = { accounts: [lost], syncJobs: [] };
    await act(() => core.emit("provider-connected", lost));
    expect(await screen.findByText("Reconnect this Threads account before searching.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Search public posts" })).toBeDisabled();
  });

  it("a failed search shows the notice and returns to the prompt", async () => {
    const core = show([account("amy")]);
    core.setSidecar("social.search_keywords", () => {
      throw "no.such.key";
    });
    await search("morning");
    const why = "Threads could not return these public results. Try again.";
    // Told in the notice, and in the results beside a Try again, which stays once the notice fades.
    await waitFor(() => expect(screen.getAllByText(why)).toHaveLength(2));
    expect(screen.getByText("Enter a keyword to find public posts.")).toBeInTheDocument();
    const unread = document.querySelector<HTMLElement>("[data-list-unread]")!;
    expect(within(unread).getByRole("status")).toHaveTextContent(why);
    core.setSidecar("social.search_keywords", () => [post(1, { text: "found it" })]);
    await userEvent.click(within(unread).getByRole("button", { name: "Try again" }));
    expect(await screen.findByText("found it")).toBeInTheDocument();
    expect(searches(core).map((call) => call.args.payload.query)).toEqual(["morning", "morning"]);
  });

  it.each<[string, () => unknown, Named, string, Named]>([
    [
      "results",
      () => [post(1, { text: "found it" })],
      { role: "button", name: "Save post: @user1, found it" },
      "{Tab}",
      { role: "button", name: "Open on Threads: @user1, found it" },
    ],
    [
      "a failure again",
      () => {
        throw "no.such.key";
      },
      { role: "button", name: "Try again" },
      "{Shift>}{Tab}{/Shift}",
      { role: "button", name: "Search public posts" },
    ],
    [
      "nothing found",
      () => [],
      { role: "textbox", name: "Keyword" },
      "{Tab}",
      { role: "button", name: "Search public posts" },
    ],
  ])(
    "Try again pressed by keyboard, answered with %s: the focus goes to what the search answered with",
    async (_case, answer, lands, key, then) => {
      const core = show([account("amy")]);
      core.setSidecar("social.search_keywords", () => {
        throw "no.such.key";
      });
      await search("morning");
      const retry = await waitFor(() => {
        const unread = document.querySelector<HTMLElement>("[data-list-unread]");
        expect(unread).not.toBeNull();
        return within(unread!).getByRole("button", { name: "Try again" });
      });
      // The search answers once the page has dealt with the line that went (the keeper's turn is a frame on).
      let release = () => {};
      core.setSidecar("social.search_keywords", () =>
        new Promise((resolve) => (release = () => resolve(null))).then(answer),
      );
      retry.focus();
      await userEvent.keyboard("{Enter}");
      await screen.findByText("Searching public Threads posts…");
      await act(() => new Promise((settled) => requestAnimationFrame(() => setTimeout(settled, 0))));
      act(() => release());
      await waitFor(() => expect(screen.queryByText("Searching public Threads posts…")).toBeNull());
      await waitFor(() => expect(screen.getByRole(lands.role, { name: lands.name })).toHaveFocus());
      await userEvent.keyboard(key);
      expect(screen.getByRole(then.role, { name: then.name })).toHaveFocus();
    },
  );

  it("names each result's Open on Threads and Save post after its post: author and start of text", async () => {
    const core = show([account("amy")]);
    core.setSidecar("social.search_keywords", () => [post(1), post(2, { text: "" })]);
    await search("morning");
    const results = await screen.findAllByRole("listitem");
    const names = results
      .filter((item) => item.getAttribute("data-slot") === "discovery-result")
      .map((item) => [...item.querySelectorAll("button")].map((button) => button.getAttribute("aria-label")));
    expect(names).toEqual([
      ["Save post: @user1, post 1", "Open on Threads: @user1, post 1"],
      ["Save post: @user2, Mar 1, 2026, 9:30 AM", "Open on Threads: @user2, Mar 1, 2026, 9:30 AM"],
    ]);
  });
});
