// The post detail sheet's post, and the focus handed back when it closes: to
// the element that opened it, else to the post's row or card if still shown,
// unless something already holds the focus by then. A post deleted from the
// sheet leaves its list: the focus goes on at the post that takes its place.
import { useRef, useState } from "react";
import { type FocusTarget, returnFocus } from "@/kits/components";

const quoted = (value: string) => `"${CSS.escape(value)}"`;
const MONTH = '[data-slot="archive-calendar"]';
const DAY_LIST = '[data-slot="calendar-day-list"]';

/**
 * The lists whose items are one post each: the grid's rows, the cards, the calendar's day list and the posts of a day
 * in its month. Each says which items are the opener's list, names an item's post, finds the control of a post that
 * stands where `opener` stands in its own (the cell of the same column in the grid, else the post's own button), and
 * where the focus goes when no post is left in it.
 */
const POST_LISTS: readonly {
  items: (opener: Element) => string | null;
  post: (item: Element) => string | null;
  control: (post: string, opener: Element) => Element | null;
  emptied?: (opener: Element) => FocusTarget;
}[] = [
  {
    items: () => "[data-archive-results] [data-grid-row]",
    post: (item) => item.getAttribute("data-row-key"),
    control: (post, opener) => {
      const column = opener.closest("[data-column-id]")?.getAttribute("data-column-id");
      const cell = `[role="gridcell"][data-row-key=${quoted(post)}][data-column-id=${quoted(column ?? "")}]`;
      return column ? document.querySelector(`[data-archive-results] ${cell}`) : null;
    },
  },
  {
    items: () => "[data-archive-results] [data-post-card]",
    post: (item) => item.getAttribute("data-post-card"),
    control: (post) => document.querySelector(`[data-post-card=${quoted(post)}] button[data-post-id]`),
  },
  {
    items: () => `${DAY_LIST} button[data-post-id]`,
    post: (item) => item.getAttribute("data-post-id"),
    control: (post) => document.querySelector(`${DAY_LIST} button[data-post-id=${quoted(post)}]`),
    // Its day, once the day's list is read again (no longer loading) and shows no post.
    emptied: () => () =>
      document.querySelector(`${DAY_LIST} [data-slot="spinner"]`) === null
        ? document.querySelector(`${MONTH} [data-cell-day-ms][data-selected]`)
        : null,
  },
  {
    items: (opener) => {
      const day = opener.closest(`${MONTH} [data-cell-day-ms]`)?.getAttribute("data-cell-day-ms");
      return day ? `${MONTH} [data-cell-day-ms=${quoted(day)}] [data-item-id]` : null;
    },
    post: (item) => item.getAttribute("data-item-id"),
    control: (post) => document.querySelector(`${MONTH} [data-item-id=${quoted(post)}]`),
    emptied: (opener) => {
      const day = opener.closest(`${MONTH} [data-cell-day-ms]`)?.getAttribute("data-cell-day-ms") ?? "";
      return () => document.querySelector(`${MONTH} [data-cell-day-ms=${quoted(day)}]`);
    },
  },
];

/**
 * Where the focus goes as a post deleted from its sheet leaves its list, from `opener`, the control that opened the
 * sheet: the control standing in the same place in the post after it, which takes its place once the list is read
 * again, else in the post before it (it was the last), else where its list says. The posts around it are known now,
 * while it is still shown; the focus is then in the sheet, not in the list, whose own keeping has nothing to follow.
 * Until then its own control may hold the focus. Empty when the opener is in no list, or its list keeps no place for it.
 */
function deletedPostStandIns(opener: Element): FocusTarget[] {
  for (const list of POST_LISTS) {
    const selector = list.items(opener);
    const items = selector ? [...document.querySelectorAll(selector)] : [];
    const at = items.findIndex((item) => item === opener || item.contains(opener));
    if (at < 0) continue;
    const posts = [items[at + 1], items[at - 1]].flatMap((item) => (item ? (list.post(item) ?? []) : []));
    const targets: FocusTarget[] = posts.map((post) => () => list.control(post, opener));
    if (list.emptied) targets.push(list.emptied(opener));
    return targets.length > 0 ? [...targets, opener] : [];
  }
  return [];
}

export function usePostDetailOpening() {
  const [openPost, setOpenPost] = useState<string | null>(null);
  const openedFrom = useRef<Element | null>(null);

  const openPostDetail = (postId: string) => {
    openedFrom.current = document.activeElement;
    setOpenPost(postId);
  };
  const closePostDetail = () => {
    const postId = openPost;
    setOpenPost(null);
    requestAnimationFrame(() => {
      const before = openedFrom.current;
      openedFrom.current = null;
      // The sheet's own return, or a key pressed since the close, has put the focus somewhere: it stays there.
      const active = document.activeElement;
      if (active !== null && active !== document.body) return;
      if (before instanceof HTMLElement && before.isConnected && before.getClientRects().length > 0) {
        before.focus({ preventScroll: true });
        return;
      }
      if (postId === null) return;
      for (const element of document.querySelectorAll<HTMLElement>("[data-post-id]")) {
        if (element.dataset.postId === postId && element.getClientRects().length > 0) {
          element.focus({ preventScroll: true });
          return;
        }
      }
    });
  };
  /** Closes the sheet of a post just deleted; the list it leaves is read again by the owner. */
  const closeDeletedPost = () => {
    const opener = openedFrom.current;
    openedFrom.current = null;
    // Said before the sheet and its confirmation close, which then leave the focus to it.
    const standIns = opener ? deletedPostStandIns(opener) : [];
    if (standIns.length > 0) returnFocus(standIns);
    setOpenPost(null);
  };

  return { openPost, openPostDetail, closePostDetail, closeDeletedPost };
}
