import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { createMockCore, DEFAULT_PREFERENCES } from "../../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../../tests/mock-core/install";
import { WorkspaceRoot } from "../../../tests/unit/workspace-root";
import { toast } from "@/notifications";
import { filterShape } from "./archive-section";

beforeAll(() => {
  Element.prototype.setPointerCapture ??= () => {};
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
});

let uninstall: (() => void) | null = null;
afterEach(() => {
  uninstall?.();
  uninstall = null;
  toast.dismiss();
  vi.useRealTimers();
  window.history.replaceState(null, "", "/");
});

// A dismissed notice leaves after a short exit timer; let it fire while the
// document still exists, or React meets a torn-down window.
afterAll(() => new Promise((resolve) => setTimeout(resolve, 300)));

const FOLDER = "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b01";
const GONE = "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b09";

const post = (id: string) => ({
  id,
  accountId: "acc-1",
  platform: "threads",
  text: `post ${id}`,
  publishedAt: "2026-01-02T10:00:00Z",
  observedAt: "2026-01-02T10:00:00Z",
  mediaType: null,
  mediaPreviewUrl: null,
  permalink: null,
  continuationCount: null,
  folderPath: null,
  metrics: [],
  repost: null,
});

function setup(search = "") {
  window.history.replaceState(null, "", `/${search}#/archive`);
  const searches: { filter: unknown; sort: string; timezone: string; page: number }[] = [];
  const core = createMockCore({
    preferences: DEFAULT_PREFERENCES,
    sidecar: {
      "archive.search": (payload) => {
        searches.push(payload as never);
        return { items: [post("p1"), post("p2")], total: 2, hasMore: false };
      },
      "archive.list_folders": () => [{ id: FOLDER, name: "Work", parentId: null, postCount: 1, childCount: 0 }],
    },
    sidecarFallback: () => null,
  });
  uninstall = installMockCore(core);
  return { core, searches };
}

const captionOf = (filter: unknown) => JSON.stringify(filter).match(/"value":"([^"]*)"/)?.[1];

describe("the archive section", () => {
  it("searches once when a word is typed and applied before the pause ends", async () => {
    const { searches } = setup();
    render(<WorkspaceRoot />);
    await waitFor(() => expect(searches).toHaveLength(1));
    const box = await screen.findByRole("searchbox");
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.change(box, { target: { value: "coffee" } });
    act(() => void vi.advanceTimersByTime(100));
    fireEvent.keyDown(box, { key: "Enter" });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    await waitFor(() => expect(searches).toHaveLength(2));
    expect(captionOf(searches[1]!.filter)).toBe("coffee");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(searches).toHaveLength(2);
    expect(new URLSearchParams(window.location.search).get("q")).toBe("coffee");
  });

  it("a step back to another sort clears the selection and shows the notice", async () => {
    const { searches } = setup("?sort=newest&mode=list&folder=all&timezone=UTC");
    render(<WorkspaceRoot />);
    const tick = await screen.findAllByRole("checkbox", { name: /post p1/i });
    fireEvent.click(tick[0]!);
    window.history.pushState(null, "", "/?sort=oldest&mode=list&folder=all&timezone=UTC#/archive");
    act(() => void window.dispatchEvent(new PopStateEvent("popstate")));
    expect(await screen.findByText("Selection cleared because the results changed")).toBeVisible();
    await waitFor(() => expect(searches.at(-1)?.sort).toBe("oldest"));
  });

  it("a missing folder warns and does not search", async () => {
    const { searches } = setup(`?folder=${GONE}:exact`);
    render(<WorkspaceRoot />);
    expect(await screen.findByText("The selected folder no longer exists.")).toBeInTheDocument();
    expect(searches).toHaveLength(0);
  });

  it("an address with invalid keys warns and does not search until cleared", async () => {
    const { searches } = setup("?sort=likes&debug=1");
    render(<WorkspaceRoot />);
    expect(await screen.findByText("Part of this link could not be read", { exact: false })).toBeInTheDocument();
    expect(searches).toHaveLength(0);
    fireEvent.click(screen.getAllByRole("button", { name: "Clear filters" }).at(-1)!);
    await waitFor(() => expect(searches).toHaveLength(1));
    expect(window.location.search).toBe("?sort=newest&mode=list&folder=all&timezone=UTC&debug=1");
  });
});

describe("filter comparison", () => {
  it.each([
    [
      "ids and child order do not count",
      {
        kind: "group",
        id: "a",
        combinator: "and",
        children: [
          { kind: "rule", id: "x", field: "f", operator: "eq", value: 1 },
          { kind: "rule", id: "y", field: "g", operator: "eq", value: 2 },
        ],
      },
      {
        combinator: "and",
        children: [
          { value: 2, operator: "eq", field: "g", id: "q", kind: "rule" },
          { kind: "rule", id: "z", field: "f", operator: "eq", value: 1 },
        ],
        kind: "group",
        id: "b",
      },
      true,
    ],
    [
      "a different value counts",
      { kind: "rule", id: "a", field: "f", operator: "eq", value: 1 },
      { kind: "rule", id: "a", field: "f", operator: "eq", value: 2 },
      false,
    ],
  ])("%s", (_name, a, b, same) => {
    expect(filterShape(a) === filterShape(b)).toBe(same);
  });
});
