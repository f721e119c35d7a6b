import { useVirtualizer } from "@tanstack/react-virtual";
import { ChevronDown, X } from "lucide-react";
import { type KeyboardEvent, type ReactNode, useCallback, useEffect, useId, useRef, useState } from "react";
import { cn } from "./cn";
import { fieldVariants } from "./field-styles";
import { isComposing } from "./ime";
import { Popover, PopoverContent, PopoverTrigger } from "./floating";

const ROW_HEIGHT = { sm: 32, md: 36, lg: 40 } as const;
const PAGE_ROW = 40;
const ASSUMED_LIST_HEIGHT = 300;

export interface VirtualInfiniteSelectProps<T> {
  items: readonly T[];
  getKey: (item: T) => string;
  getLabel: (item: T) => string;
  value: string | null;
  /** The chosen item's label when it is not among the loaded items. */
  selectedLabel?: string;
  onChange: (key: string | null) => void;
  query: string;
  onQueryChange: (query: string) => void;
  hasMore?: boolean;
  onLoadMore?: () => void;
  renderItem?: (item: T) => ReactNode;
  size?: "sm" | "md" | "lg";
  clearable?: boolean;
  /** Accessible name of the clear button. */
  clearLabel?: string;
  placeholder?: string;
  searchPlaceholder?: string;
  /** Shown when nothing matches (or nothing is loaded yet). */
  emptyText?: string;
  disabled?: boolean;
  className?: string;
  "aria-label"?: string;
}

/** Pages needed to move by Page Up or Page Down: the 40 px rows that fit in the list. */
export function pageStep(listHeight: number | undefined): number {
  return Math.max(1, Math.floor((listHeight || ASSUMED_LIST_HEIGHT) / PAGE_ROW));
}

/** A searchable combobox over a long list that loads more rows as its end comes into view. */
export function VirtualInfiniteSelect<T>({
  items,
  getKey,
  getLabel,
  value,
  selectedLabel,
  onChange,
  query,
  onQueryChange,
  hasMore = false,
  onLoadMore,
  renderItem,
  size = "md",
  clearable = false,
  placeholder = "Select item...",
  searchPlaceholder = "Search...",
  emptyText = "No items found",
  disabled = false,
  className,
  "aria-label": ariaLabel,
  clearLabel = "Clear selection",
}: VirtualInfiniteSelectProps<T>) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const listRef = useRef<HTMLDivElement | null>(null);
  // The list is mounted by the popover's content, which can come after this component's last render; held
  // in state, its arrival renders this component again, so the virtualizer finds it and measures it.
  const [listElement, setListElement] = useState<HTMLDivElement | null>(null);
  const attachList = useCallback((node: HTMLDivElement | null) => {
    listRef.current = node;
    setListElement(node);
  }, []);
  const trigger = useRef<HTMLButtonElement | null>(null);
  const listId = useId();
  const count = items.length + (hasMore ? 1 : 0);
  const virtualizer = useVirtualizer({
    count,
    getScrollElement: () => listElement,
    estimateSize: () => ROW_HEIGHT[size],
    overscan: 5,
  });
  const chosen = value === null ? null : (items.find((item) => getKey(item) === value) ?? null);
  const label = chosen ? getLabel(chosen) : value !== null ? (selectedLabel ?? value) : null;

  useEffect(() => {
    if (open && items.length > 0) virtualizer.scrollToIndex(Math.min(highlight, items.length - 1));
  }, [highlight, open, items.length, virtualizer]);

  const choose = (item: T) => {
    onChange(getKey(item));
    onQueryChange("");
    setOpen(false);
  };

  const onSearchKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (isComposing(event)) return;
    const last = items.length - 1;
    const move = (index: number) => {
      event.preventDefault();
      setHighlight(Math.max(0, Math.min(last, index)));
    };
    switch (event.key) {
      case "ArrowDown":
        return move(highlight + 1);
      case "ArrowUp":
        return move(highlight - 1);
      case "Home":
        return move(0);
      case "End":
        return move(last);
      case "PageDown":
        return move(highlight + pageStep(listRef.current?.clientHeight));
      case "PageUp":
        return move(highlight - pageStep(listRef.current?.clientHeight));
      case "Enter": {
        event.preventDefault();
        const item = items[highlight];
        if (item !== undefined) choose(item);
        return;
      }
      case "Escape":
        event.preventDefault();
        setOpen(false);
        return;
      default:
        if (event.key.length === 1) setHighlight(0);
    }
  };

  return (
    <div data-slot="virtual-infinite-select" className={cn("relative w-full", className)}>
      <Popover
        open={open}
        onOpenChange={(next) => {
          setOpen(next && !disabled);
          if (next) setHighlight(0);
        }}
      >
        <PopoverTrigger asChild>
          <button
            ref={trigger}
            type="button"
            role="combobox"
            aria-label={ariaLabel}
            aria-expanded={open}
            aria-controls={open ? listId : undefined}
            disabled={disabled}
            data-slot="virtual-infinite-select-trigger"
            data-placeholder={label === null ? "" : undefined}
            onKeyDown={(event) => {
              if (event.key === "Enter" || event.key === " " || event.key === "ArrowDown") {
                event.preventDefault();
                setOpen(true);
              }
            }}
            className={fieldVariants({
              size,
              className: cn(
                "flex items-center gap-2 text-left data-[placeholder]:text-muted-foreground",
                clearable && label !== null ? "pr-14" : "pr-8",
              ),
            })}
          >
            <span data-slot="virtual-infinite-select-selection-value" className="truncate">
              {label ?? placeholder}
            </span>
            <ChevronDown
              aria-hidden
              className="absolute top-1/2 right-2.5 size-4 -translate-y-1/2 text-muted-foreground"
            />
          </button>
        </PopoverTrigger>
        {clearable && label !== null && !disabled ? (
          <button
            type="button"
            aria-label={clearLabel}
            className="absolute top-1/2 right-8 inline-flex size-5 -translate-y-1/2 items-center justify-center rounded text-muted-foreground hover:text-foreground"
            onClick={() => {
              onChange(null);
              trigger.current?.focus();
            }}
          >
            <X aria-hidden className="size-3.5" />
          </button>
        ) : null}
        <PopoverContent
          size="trigger"
          align="start"
          className="p-1"
          data-slot="virtual-infinite-select-content"
          aria-label={ariaLabel}
        >
          <input
            autoFocus
            aria-label={searchPlaceholder}
            placeholder={searchPlaceholder}
            value={query}
            role="searchbox"
            aria-controls={listId}
            aria-activedescendant={items[highlight] !== undefined ? `${listId}-${highlight}` : undefined}
            onChange={(event) => {
              onQueryChange(event.target.value);
              setHighlight(0);
            }}
            onKeyDown={onSearchKeyDown}
            className={fieldVariants({ size: "sm", variant: "outline", className: "mb-1" })}
          />
          {items.length === 0 && !hasMore ? (
            <p className="px-2 py-3 text-center text-sm text-muted-foreground">{emptyText}</p>
          ) : (
            <div
              ref={attachList}
              id={listId}
              role="listbox"
              className="max-h-72 overflow-y-auto"
              style={{ height: Math.min(288, virtualizer.getTotalSize()) }}
            >
              <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
                {virtualizer.getVirtualItems().map((row) => {
                  const item = items[row.index];
                  const style = { transform: `translateY(${row.start}px)` };
                  if (item === undefined) {
                    return (
                      <LoaderRow
                        key="loader"
                        index={row.index}
                        measure={virtualizer.measureElement}
                        style={style}
                        root={listRef}
                        onVisible={onLoadMore}
                      />
                    );
                  }
                  const key = getKey(item);
                  return (
                    <div
                      key={key}
                      id={`${listId}-${row.index}`}
                      data-index={row.index}
                      ref={virtualizer.measureElement}
                      role="option"
                      aria-selected={key === value}
                      data-highlighted={row.index === highlight ? "" : undefined}
                      onMouseMove={() => setHighlight(row.index)}
                      onClick={() => choose(item)}
                      style={style}
                      className="absolute inset-x-0 top-0 flex min-h-9 cursor-default items-center rounded-md px-2 text-sm data-[highlighted]:bg-tertiary-hover aria-selected:font-medium"
                    >
                      {renderItem ? renderItem(item) : getLabel(item)}
                    </div>
                  );
                })}
              </div>
            </div>
          )}
        </PopoverContent>
      </Popover>
    </div>
  );
}

function LoaderRow({
  index,
  measure,
  style,
  root,
  onVisible,
}: {
  index: number;
  measure: (node: Element | null) => void;
  style: React.CSSProperties;
  root: React.RefObject<HTMLDivElement | null>;
  onVisible: (() => void) | undefined;
}) {
  const ref = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const node = ref.current;
    if (!node || !onVisible || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => entries.some((entry) => entry.isIntersecting) && onVisible(),
      { root: root.current, threshold: 0.1 },
    );
    observer.observe(node);
    return () => observer.disconnect();
  }, [onVisible, root]);
  return (
    <div
      ref={(node) => {
        ref.current = node;
        measure(node);
      }}
      data-index={index}
      style={style}
      className="absolute inset-x-0 top-0 flex h-9 items-center justify-center text-sm text-muted-foreground"
    >
      Loading...
    </div>
  );
}
