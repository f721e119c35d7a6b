// The narrow presentation: one card per loaded post, virtualised on the
// page's own scrolling so loaded posts never all sit in the page. The card
// holding the focus stays drawn however far the page scrolls from it, and
// PageDown/PageUp move the focus to the same control of the card a page away.
import { defaultRangeExtractor, type Range, useWindowVirtualizer } from "@tanstack/react-virtual";
import {
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { useTranslation } from "@/i18n";
import { Checkbox, type FocusNote, focusIsLost, takeFocusNote, useFocusNotedOnLeaving } from "@/kits/components";
import { useLayoutInsets } from "@/kits/overlay";
import { hasSelection, isSelected, reconcilePage, type PostSelection, setPost } from "@/sections/archive/selection";
import {
  type CarriedFocus,
  type FocusCarrier,
  holdingFocus,
  type StickyBand,
  useArrivedFocusKept,
  useFocusCarriedOut,
} from "./focus-carry";
import { useResultFormats } from "./formats";
import {
  accountHandle,
  continuationCount,
  openOriginalButton,
  postDate,
  type ResultAccount,
  summaryButton,
  thumbnail,
} from "./post-parts";
import type { ResultPlacement } from "./results-grid";
import { PREFETCH_DISTANCE, type PostSummary } from "./state";
import { oneLineCaption, textSummary } from "./summary";

export const CARD_ESTIMATE = 128;
/** A touch held this long on a card selects its post while nothing is selected. */
export const LONG_TOUCH_MS = 350;
export const CARD_OVERSCAN = 4;

/** Where the prefetch marker stands: before the item this far from the end. */
export const prefetchMarkerIndex = (count: number) => Math.max(0, count - PREFETCH_DISTANCE);

export interface CardListProps {
  items: readonly PostSummary[];
  selection: PostSelection;
  accounts: readonly ResultAccount[];
  placements?: readonly ResultPlacement[];
  onOpenPost: (postId: string) => void;
  onOpenOriginal: (url: string) => void;
  onRendered: (lastIndex: number) => void;
  onSelectionChange: (selection: PostSelection) => void;
  /** The focus the grid noted as it left, taken by the cards as they come (the window narrowed). */
  focusCarrier?: FocusCarrier;
  /** Noted when the cards leave holding the focus, for what the results show in their place. */
  listFocus?: FocusNote<true>;
  /** The sticky band the cards are seen below. */
  band?: StickyBand;
}

/** Reports `index` once the marker scrolls into view. */
function PrefetchMarker({ index, onSeen }: { index: number; onSeen: (index: number) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const latest = useRef(onSeen);
  latest.current = onSeen;
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof IntersectionObserver !== "function") return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) latest.current(index);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [index]);
  return <div ref={ref} aria-hidden data-prefetch-marker={index} className="h-px" />;
}

const PAINT_IGNORED = 'button, a[href], input, [role="checkbox"], textarea, select';

/**
 * The card a page down (`direction` 1) or up (-1) from card `from`, in a band of `band` pixels where card `from`'s
 * leading edge (its top going down, its bottom going up) stands `lead` pixels in from the band's own. The page then
 * scrolls by as far as the cards' leading edges stand apart, so the card reached takes `from`'s place (and as little
 * more as shows it whole), and no card between them passes by unseen: each is shown whole before the scroll or after
 * it. From the band's edge that is as many cards as fit wholly in the band, less one; from further in, as many as
 * keep the last card shown whole now in the band. At least the next card, never past the first or last one. Only cards of a known size (`sizeAt`, undefined before a card was drawn and measured) count: the card
 * reached then stands where it is drawn, and no card between them grows or shrinks once measured and moves it after
 * the page has scrolled.
 */
export function cardAPageAway(
  from: number,
  direction: 1 | -1,
  count: number,
  sizeAt: (index: number) => number | undefined,
  band: number,
  lead = 0,
): number {
  const inside = Math.min(Math.max(0, lead), band);
  // The cards from `from` on shown whole now take `shownSize`. The page scrolls no further than brings the last of
  // them to the band's edge: it stays in sight, and the next one, which is not shown whole now, is after the scroll.
  let shownSize = 0;
  let lastShown = 0;
  for (let index = from; index >= 0 && index < count; index += direction) {
    const size = sizeAt(index);
    if (size === undefined || shownSize + size > band - inside) break;
    shownSize += size;
    lastShown = size;
  }
  const allowed = inside + shownSize - lastShown;
  let best = from;
  let distance = 0;
  for (let to = from + direction; to >= 0 && to < count; to += direction) {
    const passed = sizeAt(to - direction);
    const size = sizeAt(to);
    if (passed === undefined || size === undefined) break;
    distance += passed;
    if (distance > allowed) break;
    // Landed in `from`'s place, a card reaching past the band's far edge is scrolled on until it shows whole; one
    // taller than the band, until its top reaches the band's.
    const more = direction === 1 && size > band ? inside : Math.max(0, inside + size - band);
    if (distance + more <= allowed) best = to;
  }
  return best === from ? Math.max(0, Math.min(count - 1, from + direction)) : best;
}

/**
 * A card's own controls, in their order: its check box, its summary, its "Open original post" when it has one (not
 * those of a promotion shown after it).
 */
const cardControls = (card: Element) =>
  [...(card.querySelector("article") ?? card).querySelectorAll<HTMLElement>("button, a[href], input")].filter(
    (control) => control.tabIndex >= 0,
  );

/**
 * Where the cards are seen whole: below the section's sticky band (its toolbar under the top inset, which ends where
 * the grid's header would stick) and above the bottom inset (the bulk bar).
 */
function cardBand(list: HTMLElement, bottomInset: number) {
  const top = parseFloat(getComputedStyle(list).getPropertyValue("--dirozuvo-grid-sticky-top")) || 0;
  return { top, bottom: window.innerHeight - bottomInset };
}

/** The post of a focused element in the cards: the card whose own control it is (not a promotion's after it). */
const cardPostOf = (element: Element) => {
  const card = element.closest<HTMLElement>("[data-archive-card]");
  return card?.querySelector("article")?.contains(element) ? (card.dataset.postCard ?? null) : null;
};

/** A card's control for a post's control carried over from the grid: its check box, summary or original's button. */
function cardControlFor(card: Element, carried: CarriedFocus): HTMLElement | undefined {
  const controls = cardControls(card);
  const summary = controls.find((control) => control.matches("button[data-post-id]"));
  if (carried.control === "check") return controls.find((control) => control.matches('[role="checkbox"]')) ?? summary;
  if (carried.control === "original") return controls.at(-1) ?? summary;
  return summary ?? controls[0];
}

/** Scrolls the page the least that shows the card whole in the band (its top, when it is taller than the band). */
function revealCard(card: Element, band: { top: number; bottom: number }) {
  const box = (card.querySelector("article") ?? card).getBoundingClientRect();
  if (box.top < band.top || box.bottom - box.top > band.bottom - band.top) window.scrollBy({ top: box.top - band.top });
  else if (box.bottom > band.bottom) window.scrollBy({ top: box.bottom - band.bottom });
}

export function CardList(props: CardListProps) {
  const { items, selection, accounts } = props;
  const { t } = useTranslation();
  const formats = useResultFormats();
  const listRef = useRef<HTMLUListElement>(null);
  const [scrollMargin, setScrollMargin] = useState(0);
  useLayoutEffect(() => {
    const element = listRef.current;
    if (element) setScrollMargin(element.getBoundingClientRect().top + window.scrollY);
  }, []);

  const bottomInset = useLayoutInsets()?.bottom ?? 0;
  // The post whose card holds the focus, and a page move on its way: both cards are drawn whatever the range, so
  // a scroll never takes the focus with a card out of the page (it would fall to the body, and the keys with it).
  const [focusedPost, setFocusedPost] = useState<string | null>(null);
  const [pageMove, setPageMove] = useState<{ from: number; to: number; control: number } | null>(null);
  // The focus carried over from the grid, on its way to its card: drawn wherever the page stands.
  const [arrival, setArrival] = useState<CarriedFocus | null>(null);
  useFocusCarriedOut(listRef, props.focusCarrier, cardPostOf);
  useFocusNotedOnLeaving(listRef, props.listFocus, holdingFocus);
  useLayoutEffect(() => {
    const carried = takeFocusNote(props.focusCarrier);
    if (carried) setArrival(carried);
  }, [props.focusCarrier]);
  const indexOf = useCallback(
    (postId: string | null) => (postId === null ? -1 : items.findIndex((item) => item.id === postId)),
    [items],
  );
  const focusedIndex = useMemo(() => indexOf(focusedPost), [indexOf, focusedPost]);
  const arrivingIndex = useMemo(() => indexOf(arrival?.postId ?? null), [indexOf, arrival]);
  const movingTo = pageMove?.to ?? -1;
  const rangeExtractor = useCallback(
    (range: Range) => {
      const indexes = defaultRangeExtractor(range);
      const kept = [focusedIndex, movingTo, arrivingIndex].filter(
        (i, at, all) => i >= 0 && i < range.count && !indexes.includes(i) && all.indexOf(i) === at,
      );
      return kept.length === 0 ? indexes : [...indexes, ...kept].sort((a, b) => a - b);
    },
    [focusedIndex, movingTo, arrivingIndex],
  );

  const virtualizer = useWindowVirtualizer({
    count: items.length,
    estimateSize: () => CARD_ESTIMATE,
    overscan: CARD_OVERSCAN,
    scrollMargin,
    getItemKey: (index) => items[index]?.id ?? index,
    rangeExtractor,
  });
  const virtualItems = virtualizer.getVirtualItems();
  const lastRendered = virtualItems.length > 0 ? virtualItems[virtualItems.length - 1]!.index : -1;
  const latest = useRef(props);
  latest.current = props;
  useEffect(() => {
    if (lastRendered >= 0) latest.current.onRendered(lastRendered);
  }, [lastRendered, items.length]);

  // Painting a range by dragging over cards once something is selected.
  const paint = useRef<{ anchor: number; before: PostSelection } | null>(null);
  useEffect(() => {
    const end = () => {
      paint.current = null;
    };
    window.addEventListener("pointerup", end);
    window.addEventListener("pointercancel", end);
    return () => {
      window.removeEventListener("pointerup", end);
      window.removeEventListener("pointercancel", end);
    };
  }, []);
  // A long touch on a card selects its post while nothing is selected yet.
  const longTouch = useRef<ReturnType<typeof setTimeout> | null>(null);
  const touchStart = useRef({ x: 0, y: 0 });
  const cancelLongTouch = () => {
    if (longTouch.current !== null) clearTimeout(longTouch.current);
    longTouch.current = null;
  };
  useEffect(() => cancelLongTouch, []);

  const paintTo = (index: number) => {
    const gesture = paint.current;
    if (!gesture) return;
    const [from, to] = gesture.anchor <= index ? [gesture.anchor, index] : [index, gesture.anchor];
    const range = items.slice(from, to + 1).map((item) => item.id);
    props.onSelectionChange(reconcilePage(gesture.before, range, new Set(range)));
  };

  // PageDown/PageUp on a card's control: the card a page away, its same control (or its last, when it has fewer).
  const onKeyDown = (event: ReactKeyboardEvent<HTMLUListElement>) => {
    if (event.key !== "PageDown" && event.key !== "PageUp") return;
    if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;
    const target = event.target as HTMLElement;
    const card = target.closest<HTMLElement>("[data-archive-card]");
    const control = card ? cardControls(card).indexOf(target) : -1;
    if (!card || control < 0 || !listRef.current) return;
    event.preventDefault();
    const from = Number(card.dataset.index);
    const band = cardBand(listRef.current, bottomInset);
    const down = event.key === "PageDown";
    const box = card.getBoundingClientRect();
    const to = cardAPageAway(
      from,
      down ? 1 : -1,
      items.length,
      (index) => virtualizer.itemSizeCache.get(items[index]?.id ?? index),
      band.bottom - band.top,
      down ? box.top - band.top : band.bottom - box.bottom,
    );
    if (to === from) revealCard(card, band);
    else setPageMove({ from, to, control });
  };
  // Once the card moved to is drawn: the page scrolls by as far as the cards stand apart, so it takes the place of
  // the one left, then as little more as shows it whole; the focus goes to its control.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!pageMove || !list) return;
    setPageMove(null);
    const card = (index: number) => list.querySelector<HTMLElement>(`[data-archive-card][data-index="${index}"]`);
    const from = card(pageMove.from);
    const to = card(pageMove.to);
    if (!to) return;
    // Going down the card's top takes the place of the one left's; going up, its bottom.
    const edge = pageMove.to > pageMove.from ? "top" : "bottom";
    if (from) window.scrollBy({ top: to.getBoundingClientRect()[edge] - from.getBoundingClientRect()[edge] });
    const controls = cardControls(to);
    controls[Math.min(pageMove.control, controls.length - 1)]?.focus({ preventScroll: true });
    revealCard(to, cardBand(list, bottomInset));
  }, [pageMove, bottomInset]);

  // Once the card carried to is drawn, its control takes the focus, shown whole in the band, and is kept so while the
  // page settles around it (the band's new height, the sizes of the cards drawn around it).
  const { keep, again } = useArrivedFocusKept(props.band);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!arrival || !list) return;
    const card =
      arrivingIndex < 0 ? null : list.querySelector<HTMLElement>(`[data-archive-card][data-index="${arrivingIndex}"]`);
    // A card not drawn yet is drawn by the next render (the range keeps it); the focus taken meanwhile stays.
    if (arrivingIndex >= 0 && !card && focusIsLost()) return;
    setArrival(null);
    if (!card || !focusIsLost()) return;
    const control = cardControlFor(card, arrival);
    if (!control) return;
    control.focus({ preventScroll: true });
    keep({
      focused: () => (document.activeElement === control ? true : focusIsLost() ? false : null),
      reveal: () => {
        const shown = control.closest("[data-archive-card]");
        if (shown) revealCard(shown, cardBand(list, bottomInset));
      },
    });
  }, [arrival, arrivingIndex, bottomInset, keep]);
  useLayoutEffect(again);

  const markerIndex = prefetchMarkerIndex(items.length);
  const showPromotions = !hasSelection(selection);
  const promotionsAfter = new Map<number, ReactNode[]>();
  if (showPromotions)
    for (const placement of props.placements ?? []) {
      const list = promotionsAfter.get(placement.position) ?? [];
      list.push(<div key={placement.ordinal}>{placement.content}</div>);
      promotionsAfter.set(placement.position, list);
    }

  return (
    <ul
      ref={listRef}
      aria-label={t("archive.postListLabel")}
      data-archive-cards=""
      style={{ position: "relative", height: virtualizer.getTotalSize() }}
      onKeyDown={onKeyDown}
    >
      {virtualItems.map((row) => {
        const post = items[row.index]!;
        const summary = textSummary(post);
        const caption = oneLineCaption(summary, t);
        const selected = isSelected(selection, post.id);
        return (
          <li
            key={row.key}
            ref={virtualizer.measureElement}
            data-index={row.index}
            data-archive-card=""
            data-post-card={post.id}
            style={{
              position: "absolute",
              top: 0,
              left: 0,
              width: "100%",
              transform: `translateY(${row.start - virtualizer.options.scrollMargin}px)`,
            }}
            onPointerDown={(event) => {
              if (event.button !== 0) return;
              if (event.target instanceof Element && event.target.closest(PAINT_IGNORED)) return;
              if (!hasSelection(selection)) {
                if (event.pointerType !== "touch") return;
                cancelLongTouch();
                touchStart.current = { x: event.clientX, y: event.clientY };
                longTouch.current = setTimeout(() => {
                  longTouch.current = null;
                  latest.current.onSelectionChange(setPost(latest.current.selection, post.id, true));
                }, LONG_TOUCH_MS);
                return;
              }
              paint.current = { anchor: row.index, before: selection };
              paintTo(row.index);
            }}
            onPointerUp={cancelLongTouch}
            onPointerCancel={cancelLongTouch}
            onPointerMove={(event) => {
              // A finger that moves is scrolling, not holding.
              if (Math.hypot(event.clientX - touchStart.current.x, event.clientY - touchStart.current.y) > 8)
                cancelLongTouch();
            }}
            onPointerEnter={() => paintTo(row.index)}
            onFocus={() => setFocusedPost(post.id)}
            onBlur={(event) => {
              // Kept while the focus only leaves the page (to the body, another window): it comes back here.
              if (event.relatedTarget && !event.currentTarget.contains(event.relatedTarget)) setFocusedPost(null);
            }}
          >
            {row.index === markerIndex && <PrefetchMarker index={markerIndex} onSeen={props.onRendered} />}
            <article className="flex gap-3 border-b border-border px-3 py-3" data-selected={selected || undefined}>
              <Checkbox
                checked={selected}
                aria-label={t("bulk.selectPost", { caption })}
                onCheckedChange={(checked) => props.onSelectionChange(setPost(selection, post.id, checked === true))}
                className="mt-1"
              />
              {thumbnail(post.mediaPreviewUrl, t("post.mediaImage"))}
              <div className="flex min-w-0 flex-1 flex-col gap-1">
                {summaryButton(post, summary, props.onOpenPost, t)}
                <div className="flex flex-wrap gap-x-2 text-xs text-muted-foreground">
                  <span className="wrap-long-words">{accountHandle(post, accounts)}</span>
                  {postDate(post.publishedAt, formats)}
                  {continuationCount(post.continuationCount, { t, formats })}
                  {post.folderPath && <span className="wrap-long-words">{post.folderPath}</span>}
                </div>
                {openOriginalButton(summary.repostLink, props.onOpenOriginal, t)}
              </div>
            </article>
            {promotionsAfter.get(row.index + 1)}
          </li>
        );
      })}
    </ul>
  );
}
