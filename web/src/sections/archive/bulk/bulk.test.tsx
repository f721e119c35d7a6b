import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { type ReactNode, useState } from "react";
import { describe, expect, test, vi } from "vitest";
import { I18nProvider } from "@/i18n";
import ko from "@/i18n/main/ko.json";
import { ZadodadToastHostProvider } from "@/notifications";
import { ALL_MATCHING, EMPTY_SELECTION, type PostSelection, setPost } from "@/sections/archive/selection";
import { BulkUpdateBar, type BulkGateway } from "./bulk-bar";
import { buildTarget, buildUpdate, bulkReadiness, INITIAL_DRAFT } from "./model";

const wrap = (node: ReactNode, locale = "en") => (
  <I18nProvider locale={locale} timezone="UTC">
    <ZadodadToastHostProvider>{node}</ZadodadToastHostProvider>
  </I18nProvider>
);

const folders = [
  { id: "0b7e2f9c-1d2a-4c3b-9e8f-000000000001", path: "Work" },
  { id: "0b7e2f9c-1d2a-4c3b-9e8f-000000000002", path: "Work / Drafts" },
];

const PREVIEW = {
  previewId: "pv-1",
  matchedCount: 2,
  changedCount: 2,
  unchangedCount: 0,
  expiresAt: "2026-12-13T18:10:00Z",
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** The bar inside a little owner that holds the selection and filter, as the archive section does. */
function Harness(props: {
  gateway: BulkGateway;
  initial: PostSelection;
  total: number;
  onApplied?: () => void;
  onCoverChange?: (pixels: number) => void;
  band?: { readonly bottom: number; subscribe(listener: () => void): () => void };
}) {
  const [selection, setSelection] = useState(props.initial);
  const [filter, setFilter] = useState<unknown>(null);
  return (
    <div>
      <button
        type="button"
        onClick={() => setFilter({ kind: "rule", id: "r", field: "text", operator: "eq", value: "x" })}
      >
        change filter
      </button>
      <button type="button" onClick={() => setSelection(setPost(selection, "p7", false))}>
        untick p7
      </button>
      <BulkUpdateBar
        gateway={props.gateway}
        filter={filter}
        folders={folders}
        selection={selection}
        timezone="Asia/Seoul"
        total={props.total}
        onClearSelection={() => setSelection(EMPTY_SELECTION)}
        onApplied={props.onApplied}
        onCoverChange={props.onCoverChange}
        band={props.band}
      />
    </div>
  );
}

const gatewayOf = (overrides: Partial<BulkGateway> = {}): BulkGateway => ({
  previewBulkUpdate: vi.fn(() => Promise.resolve(PREVIEW)),
  applyBulkUpdate: vi.fn(() => Promise.resolve({ updatedCount: 2 })),
  ...overrides,
});

const bar = () => screen.getByRole("region", { name: "Move posts or update memos" });
const previewButton = () => screen.getByRole("button", { name: /Preview changes$/ });

describe("bulk rules", () => {
  test.each([
    ["both keep", INITIAL_DRAFT, null],
    [
      "Unfiled sends folderId null",
      { ...INITIAL_DRAFT, folder: "unfiled" as const },
      { folder: { operation: "move", folderId: null } },
    ],
    ["a folder", { ...INITIAL_DRAFT, folder: { folderId: "f1" } }, { folder: { operation: "move", folderId: "f1" } }],
    ["an empty memo is set", { ...INITIAL_DRAFT, memo: "set" as const }, { memo: { operation: "set", value: "" } }],
    ["clear memo", { ...INITIAL_DRAFT, memo: "clear" as const, memoText: "x" }, { memo: { operation: "clear" } }],
  ])("update: %s", (_, draft, update) => {
    expect(buildUpdate(draft)).toEqual(update);
  });

  test("targets copy the ids and carry the filter and zone of a query selection", () => {
    const excluded = ["a"];
    const target = buildTarget({ kind: "query", excludedPostIds: excluded }, null, "Asia/Seoul");
    expect(target).toEqual({ kind: "filter", filter: null, timezone: "Asia/Seoul", excludedPostIds: ["a"] });
    expect((target as { excludedPostIds: string[] }).excludedPostIds).not.toBe(excluded);
    expect(buildTarget({ kind: "explicit", postIds: ["b"] }, { x: 1 }, "UTC")).toEqual({ kind: "ids", postIds: ["b"] });
  });

  const memo = (text: string) => ({ ...INITIAL_DRAFT, memo: "set" as const, memoText: text });
  const many = (n: number) => ({ kind: "explicit" as const, postIds: Array.from({ length: n }, (_, i) => `p${i}`) });
  test.each([
    [
      "4,000 three-byte characters (12,000 bytes)",
      ALL_MATCHING,
      10,
      memo("가".repeat(4000)),
      { memoFits: false, canPreview: false },
    ],
    ["10,000 one-byte characters", ALL_MATCHING, 10, memo("a".repeat(10_000)), { memoFits: true, canPreview: true }],
    ["an empty memo", ALL_MATCHING, 10, memo(""), { memoFits: true, canPreview: true }],
    ["5,001 loaded posts", many(5001), 5001, memo("x"), { withinLimits: false, canPreview: false }],
    ["50,001 matching", ALL_MATCHING, 50_001, memo("x"), { withinLimits: false, canPreview: false }],
    ["no changes chosen", ALL_MATCHING, 10, INITIAL_DRAFT, { hasChanges: false, canPreview: false }],
    ["a query selection of total 0", ALL_MATCHING, 0, memo("x"), { hasSelection: false, canPreview: false }],
  ])("readiness: %s", (_, selection, total, draft, expected) => {
    expect(bulkReadiness(selection, total, draft)).toMatchObject(expected);
  });
});

describe("the bulk update bar", () => {
  test("tells its owner how far up from the window's bottom it reaches, and 0 once it goes", () => {
    // jsdom lays nothing out: the floating bar is given a 60 pixel box whose top is 700 pixels down a 768 window.
    const box = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
      this: HTMLElement,
    ) {
      const shown = this.hasAttribute("data-bulk-bar");
      return DOMRect.fromRect(shown ? { x: 0, y: 700, width: 600, height: 60 } : { x: 0, y: 0, width: 0, height: 0 });
    });
    const covers: number[] = [];
    render(
      wrap(
        <Harness
          gateway={gatewayOf()}
          initial={{ kind: "explicit", postIds: ["p1"] }}
          total={10}
          onCoverChange={(pixels) => covers.push(pixels)}
        />,
      ),
    );
    expect(covers.at(-1)).toBe(68);
    fireEvent.click(screen.getByRole("button", { name: "Clear selection" }));
    expect(covers.at(-1)).toBe(0);
    box.mockRestore();
  });

  test("its editor scrolls within what the window leaves below the sticky band, as the band moves", () => {
    // jsdom lays nothing out: the bar is 400 pixels tall, 300 of them its editor's.
    const box = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
      this: HTMLElement,
    ) {
      const height = this.hasAttribute("data-bulk-bar") ? 400 : this.hasAttribute("data-bulk-editor") ? 300 : 0;
      return DOMRect.fromRect({ x: 0, y: 0, width: 600, height });
    });
    const listeners = new Set<() => void>();
    const band = {
      bottom: 250,
      subscribe: (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener)),
    };
    render(wrap(<Harness gateway={gatewayOf()} initial={ALL_MATCHING} total={20} band={band} />));
    fireEvent.click(screen.getByRole("button", { name: "Move to folder" }));
    const editor = document.getElementById("archive-bulk-editor")!;
    // Below the band's 250 pixels, the bar's own 100 (its row and padding), its gap to the window's bottom and
    // the column headers' room.
    expect(editor.style.maxHeight).toBe("min(55vh, 520px, calc(100dvh - 350px - 1rem - 3rem))");
    act(() => {
      band.bottom = 180;
      listeners.forEach((listener) => listener());
    });
    expect(editor.style.maxHeight).toBe("min(55vh, 520px, calc(100dvh - 280px - 1rem - 3rem))");
    box.mockRestore();
  });

  test("a query selection of total 0 hides the bar", () => {
    render(wrap(<Harness gateway={gatewayOf()} initial={ALL_MATCHING} total={0} />));
    expect(screen.queryByRole("region", { name: "Move posts or update memos" })).toBeNull();
  });

  test("all matching of 120 with two unticked shows 118 and 2 and the excluded summary", () => {
    render(wrap(<Harness gateway={gatewayOf()} initial={{ kind: "query", excludedPostIds: ["p1"] }} total={120} />));
    fireEvent.click(screen.getByRole("button", { name: "untick p7" }));
    expect(within(bar()).getByText("118 selected, 2 excluded")).toBeInTheDocument();
    expect(
      within(bar()).getByText("118 posts matching the current filters are selected, leaving out the 2 you unticked."),
    ).toBeInTheDocument();
  });

  test.each([
    [
      "5,001 loaded posts",
      { kind: "explicit" as const, postIds: Array.from({ length: 5001 }, (_, i) => `p${i}`) },
      5001,
    ],
    ["50,001 matching posts", ALL_MATCHING, 50_001],
  ])("%s show the limit warning and keep Preview disabled", (_, selection, total) => {
    render(wrap(<Harness gateway={gatewayOf()} initial={selection} total={total} />));
    fireEvent.click(screen.getByRole("button", { name: "Move to folder" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Move selected posts to" }), {
      target: { value: "unfiled" },
    });
    expect(
      screen.getByText("The selection is over the update limit. Narrow it or select fewer posts."),
    ).toBeInTheDocument();
    expect(previewButton()).toBeDisabled();
  });

  test("a memo over 10,000 bytes shows the limit note; an empty memo can be previewed", () => {
    render(wrap(<Harness gateway={gatewayOf()} initial={ALL_MATCHING} total={10} />));
    fireEvent.click(screen.getByRole("button", { name: "Memo" }));
    expect(screen.getByRole("combobox", { name: "Memo for selected posts" })).toHaveFocus();
    fireEvent.change(screen.getByRole("combobox", { name: "Memo for selected posts" }), { target: { value: "set" } });
    const text = screen.getByRole("textbox", { name: "Memo text" });
    expect(previewButton()).toBeEnabled();
    fireEvent.change(text, { target: { value: "가".repeat(4000) } });
    expect(previewButton()).toBeDisabled();
    expect(text).toHaveAttribute("aria-invalid", "true");
    expect(text).toHaveAccessibleDescription("Memo must be no longer than 10,000 UTF-8 bytes.");
  });

  test("two posts moved to Unfiled through preview, confirmation and apply; the message follows the language", async () => {
    const gateway = gatewayOf();
    const onApplied = vi.fn();
    const harness = (
      <Harness
        gateway={gateway}
        initial={{ kind: "explicit", postIds: ["p1", "p2"] }}
        total={50}
        onApplied={onApplied}
      />
    );
    const view = render(wrap(harness));
    fireEvent.click(screen.getByRole("button", { name: "Move to folder" }));
    const folder = screen.getByRole("combobox", { name: "Move selected posts to" });
    expect(folder).toHaveFocus();
    fireEvent.change(folder, { target: { value: "unfiled" } });
    fireEvent.click(previewButton());
    await screen.findByText("2 posts matched. 2 will change; 0 are already up to date.");
    expect(gateway.previewBulkUpdate).toHaveBeenCalledWith({
      target: { kind: "ids", postIds: ["p1", "p2"] },
      update: { folder: { operation: "move", folderId: null } },
    });
    fireEvent.click(screen.getByRole("button", { name: "Review and apply" }));
    const dialog = await screen.findByRole("dialog", { name: "Apply this update?" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Apply to 2 posts" }));
    await screen.findByText("Updated 2 posts.");
    expect(gateway.applyBulkUpdate).toHaveBeenCalledWith({ previewId: "pv-1" });
    expect(onApplied).toHaveBeenCalledTimes(1);
    // The selection is empty, so the bar is gone; the message stays in the page.
    expect(screen.queryByRole("region", { name: "Move posts or update memos" })).toBeNull();
    expect(screen.getByText("Updated 2 posts.")).toHaveAttribute("role", "status");
    view.rerender(wrap(harness, "ja"));
    expect(screen.getByText("2件の投稿を更新しました。")).toHaveAttribute("role", "status");
  });

  // The preview's expiry is written as every other date of the interface is, with a four-digit year:
  // "2026. 12. 14. 오전 3:10", never the short style's "26. 12. 14.".
  test("in Korean the preview's expiry, in the review and in the confirmation, has a four-digit year", async () => {
    render(
      wrap(<Harness gateway={gatewayOf()} initial={{ kind: "explicit", postIds: ["p1", "p2"] }} total={50} />, "ko"),
    );
    fireEvent.click(screen.getByRole("button", { name: ko["bulk.moveFolder"] }));
    fireEvent.change(document.getElementById("archive-bulk-folder")!, { target: { value: "unfiled" } });
    fireEvent.click(screen.getByRole("button", { name: new RegExp(`${ko["bulk.previewChanges"]}$`) }));
    // The date in full, whatever the time's form: the short style wrote "26. 12. 13." here.
    const expiry = /^이 선택은 2026\. 12\. 13\. \S+ 6:10에 만료됩니다\.$/;
    expect(ko["bulk.snapshotExpires"]).toBe("이 선택은 {date}에 만료됩니다.");
    const review = await screen.findByRole("region", { name: ko["bulk.reviewTitle"] });
    expect(within(review).getByText(expiry)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: ko["bulk.reviewAndApply"] }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText(expiry)).toBeInTheDocument();
  });

  test("after apply both actions are back to keep", async () => {
    const gateway = gatewayOf();
    function Reselect() {
      const [selection, setSelection] = useState<PostSelection>(ALL_MATCHING);
      return (
        <>
          <button type="button" onClick={() => setSelection(ALL_MATCHING)}>
            reselect
          </button>
          <BulkUpdateBar
            gateway={gateway}
            filter={null}
            folders={folders}
            selection={selection}
            timezone="UTC"
            total={5}
            onClearSelection={() => setSelection(EMPTY_SELECTION)}
          />
        </>
      );
    }
    render(wrap(<Reselect />));
    fireEvent.click(screen.getByRole("button", { name: "Memo" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Memo for selected posts" }), { target: { value: "clear" } });
    fireEvent.click(previewButton());
    fireEvent.click(await screen.findByRole("button", { name: "Review and apply" }));
    fireEvent.click(await screen.findByRole("button", { name: "Apply to 2 posts" }));
    await screen.findByText("Updated 2 posts.");
    fireEvent.click(screen.getByRole("button", { name: "reselect" }));
    expect(screen.queryByText("Updated 2 posts.")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Memo" }));
    expect(screen.getByRole("combobox", { name: "Memo for selected posts" })).toHaveValue("keep");
    expect(screen.getByRole("combobox", { name: "Move selected posts to" })).toHaveValue("keep");
  });

  test("a memo change drops the preview; a changedCount of 0 cannot be applied", async () => {
    const gateway = gatewayOf({
      previewBulkUpdate: vi.fn(() => Promise.resolve({ ...PREVIEW, changedCount: 0, unchangedCount: 2 })),
    });
    render(wrap(<Harness gateway={gateway} initial={ALL_MATCHING} total={2} />));
    fireEvent.click(screen.getByRole("button", { name: "Memo" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Memo for selected posts" }), { target: { value: "set" } });
    fireEvent.change(screen.getByRole("textbox", { name: "Memo text" }), { target: { value: "hello" } });
    fireEvent.click(previewButton());
    expect(await screen.findByRole("button", { name: "Review and apply" })).toBeDisabled();
    fireEvent.change(screen.getByRole("textbox", { name: "Memo text" }), { target: { value: "hello!" } });
    expect(screen.queryByRole("button", { name: "Review and apply" })).toBeNull();
  });

  test("a filter change while a preview is in flight drops its reply", async () => {
    const pending = deferred<unknown>();
    const gateway = gatewayOf({ previewBulkUpdate: vi.fn(() => pending.promise) });
    render(wrap(<Harness gateway={gateway} initial={ALL_MATCHING} total={20} />));
    fireEvent.click(screen.getByRole("button", { name: "Move to folder" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Move selected posts to" }), {
      target: { value: `folder:${folders[1]!.id}` },
    });
    fireEvent.click(previewButton());
    expect(previewButton()).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "change filter" }));
    expect(previewButton()).toBeEnabled();
    await act(async () => {
      pending.resolve(PREVIEW);
      await pending.promise;
    });
    expect(screen.queryByRole("button", { name: "Review and apply" })).toBeNull();
  });

  test("an expired preview shows its text and keeps the preview; other failures show the fallback", async () => {
    const gateway = gatewayOf({
      applyBulkUpdate: vi
        .fn()
        .mockRejectedValueOnce("archive.error.bulkPreviewExpired")
        .mockRejectedValueOnce("something odd"),
    });
    render(wrap(<Harness gateway={gateway} initial={ALL_MATCHING} total={20} />));
    fireEvent.click(screen.getByRole("button", { name: "Move to folder" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Move selected posts to" }), {
      target: { value: "unfiled" },
    });
    fireEvent.click(previewButton());
    fireEvent.click(await screen.findByRole("button", { name: "Review and apply" }));
    fireEvent.click(await screen.findByRole("button", { name: "Apply to 2 posts" }));
    await screen.findByText("This update preview expired. Review the changes again before applying them.", {
      exact: false,
    });
    await waitFor(() => expect(screen.getByRole("button", { name: "Apply to 2 posts" })).toBeEnabled());
    fireEvent.click(screen.getByRole("button", { name: "Apply to 2 posts" }));
    await screen.findByText("The update could not be applied. Posts remain unchanged.");
    expect(screen.getAllByText("2 posts matched. 2 will change; 0 are already up to date.").length).toBeGreaterThan(0);
  });

  test("a failed preview tells the known key's text or the fallback", async () => {
    const gateway = gatewayOf({
      previewBulkUpdate: vi
        .fn()
        .mockRejectedValueOnce("archive.error.bulkTargetLimit")
        .mockRejectedValueOnce(new Error("x")),
    });
    render(wrap(<Harness gateway={gateway} initial={ALL_MATCHING} total={20} />));
    fireEvent.click(screen.getByRole("button", { name: "Move to folder" }));
    fireEvent.change(screen.getByRole("combobox", { name: "Move selected posts to" }), {
      target: { value: "unfiled" },
    });
    fireEvent.click(previewButton());
    await screen.findByText("This update exceeds the selection limit", { exact: false });
    await waitFor(() => expect(previewButton()).toBeEnabled());
    fireEvent.click(previewButton());
    await screen.findByText("The update preview could not be created. No posts were changed.");
  });

  test("Escape in the editor goes back to the actions; close collapses; clearing focuses the note", () => {
    render(wrap(<Harness gateway={gatewayOf()} initial={ALL_MATCHING} total={20} />));
    const memoButton = screen.getByRole("button", { name: "Memo" });
    fireEvent.click(memoButton);
    expect(memoButton).toHaveAttribute("aria-expanded", "true");
    const outside = vi.fn();
    document.addEventListener("keydown", outside);
    fireEvent.keyDown(screen.getByRole("combobox", { name: "Memo for selected posts" }), { key: "Escape" });
    document.removeEventListener("keydown", outside);
    expect(outside).not.toHaveBeenCalled();
    expect(screen.queryByRole("combobox", { name: "Memo for selected posts" })).toBeNull();
    expect(memoButton).toHaveFocus();
    fireEvent.click(screen.getByRole("button", { name: "Close bulk actions" }));
    const reopen = screen.getByRole("button", { name: "Show bulk actions" });
    expect(reopen).toHaveFocus();
    fireEvent.click(reopen);
    expect(screen.getByRole("button", { name: "Move to folder" })).toHaveFocus();
    fireEvent.click(screen.getByRole("button", { name: "Clear selection" }));
    expect(screen.getByText("Selection cleared")).toHaveFocus();
  });

  test("the cleared note stands where the bar was while it holds the focus, then in its own place", () => {
    const { container } = render(wrap(<Harness gateway={gatewayOf()} initial={ALL_MATCHING} total={20} />));
    fireEvent.click(screen.getByRole("button", { name: "Clear selection" }));
    const note = screen.getByText("Selection cleared");
    expect(note).toHaveFocus();
    // In the window at the bar's bottom edge, not after the results where nobody sees its focus.
    const place = note.parentElement!;
    expect(note).toHaveAttribute("data-floating", "true");
    expect(place.style.position).toBe("fixed");
    expect(place.style.bottom).toBe("1rem");
    // Still where the page's order has it: Tab and Shift+Tab go on from there to what stands around it.
    expect(container.contains(note)).toBe(true);
    act(() => note.blur());
    expect(note).not.toHaveAttribute("data-floating");
    expect(place.style.position).toBe("");
  });
});
