// The narrow presentation: one card per loaded post, virtualised on the
// page's own scrolling so loaded posts never all sit in the page.
import { useWindowVirtualizer } from "@tanstack/react-virtual";
import { type ReactNode, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "@/i18n";
import { Checkbox } from "@/kits/components";
import { hasSelection, isSelected, reconcilePage, type PostSelection, setPost } from "@/sections/archive/selection";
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

  const virtualizer = useWindowVirtualizer({
    count: items.length,
    estimateSize: () => CARD_ESTIMATE,
    overscan: CARD_OVERSCAN,
    scrollMargin,
    getItemKey: (index) => items[index]?.id ?? index,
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
