// A walk over the rendered workspace, section by section, as a screen reader meets it: every dialog (a popover
// too) has a name, the controls of one list never share a name (each names the entry it acts on), and no element
// that shows the kit's whole-text tooltip carries a native `title` as well.
import { waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import { createFakeBookmarks } from "../../tests/mock-core/fake-bookmarks.js";
import { accountSummary, createMockCore, DEFAULT_PREFERENCES } from "../../tests/mock-core/mock-core.js";
import { renderWorkspace, workspaceTestSession } from "../../tests/unit/workspace-root";
import { toast } from "@/notifications";
import type { Section } from "./routes";

const installCore = workspaceTestSession();
afterEach(() => toast.dismiss());

const publicPost = (n: number, text: string) => ({
  id: `p${n}`,
  platform: "threads",
  profileId: `threads:writer${n}`,
  text,
  publishedAt: "2026-03-01T09:30:00Z",
  permalink: `https://www.threads.net/@writer${n}/post/${n}`,
});

const archivePost = (n: number) => ({
  id: `a${n}`,
  accountId: "amy",
  platform: "threads",
  text: `Archived words ${n}`,
  publishedAt: `2026-01-0${n}T10:00:00Z`,
  observedAt: "2026-01-02T10:00:00Z",
  mediaType: null,
  mediaPreviewUrl: null,
  permalink: null,
  continuationCount: null,
  folderPath: null,
  metrics: [],
  repost: null,
});

function install() {
  // Saved posts alike on purpose: only their authors tell them apart.
  const bookmarks = createFakeBookmarks({
    collections: [{ name: "Trips" }],
    bookmarks: [1, 2, 3].map((n) => ({ post: publicPost(n, "Same words") })),
  });
  const core = createMockCore({
    preferences: DEFAULT_PREFERENCES,
    appState: {
      accounts: [accountSummary("amy"), accountSummary("bo"), accountSummary("cy", { status: "needs_reconnect" })],
      syncJobs: [],
    },
    sidecar: {
      ...bookmarks.operations,
      "archive.search": () => ({ items: [1, 2, 3].map(archivePost), total: 3, hasMore: false }),
      "archive.list_folders": () => [],
    },
    sidecarFallback: () => null,
  });
  installCore(core);
}

/** An element's name as assistive technology computes it, for the ways this interface names things. */
function name(element: Element): string {
  const by = element.getAttribute("aria-labelledby");
  const label = element.getAttribute("aria-label");
  const labels = (element as HTMLInputElement).labels;
  const text = by
    ? by
        .split(/\s+/)
        .map((id) => element.ownerDocument.getElementById(id)?.textContent ?? "")
        .join(" ")
    : label
      ? label
      : labels && labels.length > 0
        ? labels[0]!.textContent
        : element.matches("select, input, [role=dialog], [role=alertdialog], dialog")
          ? ""
          : element.textContent;
  return (text ?? "").replace(/\s+/g, " ").trim();
}

const shown = (element: Element) => !element.closest("[hidden], [inert], [aria-hidden=true]");

/** Dialogs on the page that a screen reader would announce without a name. */
const unnamedDialogs = () =>
  [...document.querySelectorAll('[role="dialog"], [role="alertdialog"], dialog')]
    .filter(shown)
    .filter((dialog) => name(dialog) === "")
    .map((dialog) => dialog.outerHTML.slice(0, 160));

const CONTROLS = 'button, select, a[href], input, [role="button"], [role="link"], [role="menuitem"]';

/** For each list on the page, the names its controls share: "list: name ×count". */
function sharedNames() {
  const found: string[] = [];
  for (const list of document.querySelectorAll('ul, ol, [role="list"]')) {
    if (!shown(list)) continue;
    const counts = new Map<string, number>();
    for (const control of list.querySelectorAll(CONTROLS)) {
      if (!shown(control)) continue;
      const own = name(control);
      counts.set(own, (counts.get(own) ?? 0) + 1);
    }
    for (const [own, count] of counts)
      if (count > 1) found.push(`${list.getAttribute("aria-label") ?? list.tagName}: ${own} ×${count}`);
  }
  return found;
}

/** Elements with a native tooltip that also hold, or are, the kit's cut text with its own tooltip. */
const doubleTooltips = () =>
  [...document.querySelectorAll("[title]")]
    .filter(
      (element) =>
        element.querySelector('[data-slot="truncated-text"]') || element.closest('[data-slot="truncated-text"]'),
    )
    .map((element) => element.outerHTML.slice(0, 160));

async function opened(section: Section, ready: () => Element | null) {
  install();
  renderWorkspace(section);
  return found(ready);
}

async function found(find: () => Element | null) {
  return waitFor(() => {
    const element = find();
    expect(element, find.toString()).not.toBeNull();
    return element!;
  });
}

const popover = () => document.querySelector('[data-radix-popper-content-wrapper] [role="dialog"]');

/** Opens a popover by its trigger; every dialog then shown has a name. Escape closes the popover. */
async function openPopover(trigger: () => Element | null) {
  await userEvent.click(await found(trigger));
  await found(popover);
  expect(unnamedDialogs()).toEqual([]);
  await userEvent.keyboard("{Escape}");
  await waitFor(() => expect(popover()).toBeNull());
}

const button = (text: string) => () =>
  [...document.querySelectorAll("button")].find((element) => element.textContent?.trim() === text) ?? null;

describe("the workspace, walked as a screen reader meets it", () => {
  it.each<[Section, () => Element | null, () => Promise<void>]>([
    ["bookmarks", () => document.querySelector('[data-slot="bookmark"]'), async () => {}],
    ["accounts", () => document.querySelector('[data-slot="account-card"]'), async () => {}],
    [
      "archive",
      () => document.querySelector("[data-archive-save-view]:not(:disabled)"),
      async () => {
        await openPopover(() => document.querySelector('[data-slot="date-range-picker-trigger"]'));
        await openPopover(() => document.querySelector("[data-archive-save-view]"));
        // The saved views' menu, in the folders dialog of this width.
        await userEvent.click(await found(button("Folders")));
        await openPopover(() => document.querySelector('[data-slot="saved-views-panel"] header button:not(:disabled)'));
      },
    ],
    [
      "settings",
      () => document.querySelector('[data-slot="timezone-card"] button'),
      () => openPopover(() => document.querySelector('[data-slot="timezone-card"] button')),
    ],
  ])("%s: named dialogs, lists whose controls differ, one tooltip", async (section, ready, walk) => {
    await opened(section, ready);
    expect(sharedNames()).toEqual([]);
    expect(doubleTooltips()).toEqual([]);
    await walk();
    expect(unnamedDialogs()).toEqual([]);
  });
});
