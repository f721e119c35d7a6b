// The column settings panel: visibility, freezing and order of every column,
// with Reset and (when the owner can store layouts) Save.
import { GripVertical, Pin, PinOff } from "lucide-react";
import { type KeyboardEvent, useId, useRef, useState } from "react";
import { Button, editKeepingFocus, Popover, PopoverContent, PopoverTrigger } from "@/kits/components";
import { useStoreSelector } from "@/kits/store";
import { fillPlaceholders, type GridLabels } from "./labels";
import { layoutOf, layoutsEqual } from "./layout";
import { fullColumnOrder, type GridState, type GridStore, isColumnVisible } from "./state";
import type { ColumnPinning, GridLayout } from "./types";

interface PanelProps {
  store: GridStore;
  labels: GridLabels;
  executeCommand: (id: string, columnId?: string, targetColumnId?: string) => Promise<boolean>;
  onSaveColumns?: (layout: GridLayout) => Promise<boolean>;
}

const selectPanel = (state: GridState) => state;

const PICKED_HANDLE = '[data-reorder-handle][aria-pressed="true"]';

export function ColumnSettingsPanel({
  store,
  labels,
  executeCommand,
  onSaveColumns,
  themed = {},
}: PanelProps & { themed?: Record<string, string> }) {
  const [open, setOpen] = useState(false);
  // The panel is built when first opened and kept from then on (so it can close as it opens): a grid showing its
  // first rows does not build a panel nobody has asked for.
  const [opened, setOpened] = useState(false);
  const openChange = (next: boolean) => {
    if (next) setOpened(true);
    setOpen(next);
  };
  return (
    <Popover open={open} onOpenChange={openChange}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm">
          {labels.columns}
        </Button>
      </PopoverTrigger>
      {opened && (
        <PopoverContent
          align="end"
          className="w-80"
          aria-label={labels.columns}
          // Escape on a column picked up puts it back (its handle's own key), and the panel stays open around it.
          onEscapeKeyDown={(event) => {
            if (event.target instanceof Element && event.target.closest(PICKED_HANDLE)) event.preventDefault();
          }}
          {...themed}
        >
          <PanelBody store={store} labels={labels} executeCommand={executeCommand} onSaveColumns={onSaveColumns} />
        </PopoverContent>
      )}
    </Popover>
  );
}

export function PanelBody({ store, labels, executeCommand, onSaveColumns }: PanelProps) {
  const state = useStoreSelector(store, selectPanel);
  const instructionId = useId();
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<{ status: "saved" | "failed"; layout: GridLayout } | null>(null);
  // The last reorder step and its column, written with the labels of the moment (they follow the language).
  const [announcement, setAnnouncement] = useState<{ step: "picked" | "dropped" | "canceled"; id: string } | null>(
    null,
  );
  const picked = useRef<{ id: string; order: string[]; pinning: ColumnPinning } | null>(null);
  const [pickedId, setPickedId] = useState<string | null>(null);
  const listRef = useRef<HTMLDivElement>(null);

  const order = fullColumnOrder(state.schema, state.columnOrder, state.columnPinning);
  const byId = new Map(state.schema.map((column) => [column.itemSelector, column]));
  const startPins = new Set(state.columnPinning.start);
  const frozen = order.filter((id) => startPins.has(id));
  const general = order.filter((id) => !startPins.has(id));
  const shownCount = order.filter((id) => isColumnVisible(byId.get(id)!, state.columnVisibility)).length;
  const headerOf = (id: string) => byId.get(id)?.header ?? id;
  const layout = layoutOf(state);

  const save = async () => {
    if (!onSaveColumns || saving) return;
    setSaving(true);
    const snapshot = layoutOf(store.getState());
    let ok: boolean;
    try {
      ok = (await onSaveColumns(snapshot)) === true;
    } catch {
      ok = false;
    }
    setSaved({ status: ok ? "saved" : "failed", layout: snapshot });
    setSaving(false);
  };
  const savedStatus = saved && layoutsEqual(saved.layout, layout) ? saved.status : null;

  const focusHandle = (id: string) =>
    requestAnimationFrame(() =>
      listRef.current?.querySelector<HTMLElement>(`[data-reorder-handle="${CSS.escape(id)}"]`)?.focus(),
    );

  const onHandleKey = async (event: KeyboardEvent<HTMLElement>, id: string) => {
    const current = picked.current;
    if (event.key === " " || event.key === "Enter") {
      event.preventDefault();
      if (current) {
        picked.current = null;
        setPickedId(null);
        setAnnouncement({ step: "dropped", id });
      } else {
        const now = store.getState();
        picked.current = {
          id,
          order: fullColumnOrder(now.schema, now.columnOrder, now.columnPinning),
          pinning: now.columnPinning,
        };
        setPickedId(id);
        setAnnouncement({ step: "picked", id });
      }
      return;
    }
    if (!current) return;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      picked.current = null;
      setPickedId(null);
      store.batch(() => {
        store.dispatch({ type: "SET_COLUMN_PINNING", columnPinning: current.pinning });
        store.dispatch({ type: "SET_COLUMN_ORDER", columnOrder: current.order });
      });
      setAnnouncement({ step: "canceled", id });
      focusHandle(id);
      return;
    }
    if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      const ran = await executeCommand(event.key === "ArrowUp" ? "column.move-earlier" : "column.move-later", id);
      if (ran) setAnnouncement({ step: "dropped", id });
      focusHandle(id);
    }
  };

  const line = (id: string) => {
    const column = byId.get(id)!;
    const shown = isColumnVisible(column, state.columnVisibility);
    const pinned = startPins.has(id);
    const title = headerOf(id);
    return (
      <li
        key={id}
        data-column-line={id}
        className="flex items-center gap-2 rounded px-1 py-0.5"
        onDragOver={(event) => event.preventDefault()}
        onDrop={(event) => {
          event.preventDefault();
          const dragged = event.dataTransfer.getData("text/plain");
          if (dragged && dragged !== id) void executeCommand("column.move-before", dragged, id);
        }}
      >
        <input
          type="checkbox"
          aria-label={title}
          checked={shown}
          disabled={shown && shownCount <= 1}
          onChange={() => void executeCommand("column.toggle-visibility", id)}
        />
        <span className="min-w-0 flex-1 truncate text-sm">{title}</span>
        {pinned && <span className="text-xs text-muted-foreground">{labels.frozen}</span>}
        <button
          type="button"
          aria-label={`${pinned ? labels.unpin : labels.pin}: ${title}`}
          aria-pressed={pinned}
          className="rounded p-1 hover:bg-muted"
          // The line moves to the other list, drawn anew: its button there keeps the focus, not the page.
          onClick={() =>
            editKeepingFocus(
              () => void executeCommand("column.toggle-pin", id),
              [() => listRef.current?.querySelector(`[data-column-line="${CSS.escape(id)}"] button[aria-pressed]`)],
            )
          }
        >
          {pinned ? <PinOff aria-hidden className="size-3.5" /> : <Pin aria-hidden className="size-3.5" />}
        </button>
        <button
          type="button"
          draggable
          data-reorder-handle={id}
          aria-label={`${labels.reorder}: ${title}`}
          aria-describedby={instructionId}
          aria-pressed={pickedId === id}
          className="cursor-grab rounded p-1 hover:bg-muted"
          onDragStart={(event) => event.dataTransfer.setData("text/plain", id)}
          onKeyDown={(event) => void onHandleKey(event, id)}
        >
          <GripVertical aria-hidden className="size-3.5" />
        </button>
      </li>
    );
  };

  const unfrozenShown = general.filter((id) => isColumnVisible(byId.get(id)!, state.columnVisibility)).length;
  const showAll = unfrozenShown === general.length ? true : unfrozenShown === 0 ? false : "mixed";

  return (
    <div ref={listRef} data-slot="grid-column-settings" className="flex flex-col gap-2">
      <div className="flex items-center gap-2">
        <Button variant="ghost" size="sm" onClick={() => void executeCommand("columns.reset")}>
          {labels.resetColumns}
        </Button>
        {onSaveColumns && (
          <Button size="sm" disabled={saving} onClick={() => void save()}>
            {labels.saveColumns}
          </Button>
        )}
        <span
          role="status"
          aria-live="polite"
          className="text-xs text-muted-foreground"
          data-save-status={savedStatus ?? undefined}
        >
          {savedStatus === "saved" ? labels.columnsSaved : savedStatus === "failed" ? labels.columnsSaveFailed : ""}
        </span>
      </div>
      <p id={instructionId} hidden>
        {labels.reorderInstruction}
      </p>
      <span role="status" aria-live="assertive" className="sr-only">
        {announcement === null
          ? null
          : announcement.step === "canceled"
            ? labels.reorderCanceled
            : fillPlaceholders(announcement.step === "picked" ? labels.reorderPicked : labels.reorderDropped, {
                column: headerOf(announcement.id),
              })}
      </span>
      {frozen.length > 0 && (
        <section aria-label={labels.frozenGroup}>
          <h3 className="text-xs font-semibold text-muted-foreground">{labels.frozenGroup}</h3>
          <ul>{frozen.map(line)}</ul>
        </section>
      )}
      <section aria-label={labels.generalGroup}>
        <h3 className="flex items-center gap-2 text-xs font-semibold text-muted-foreground">
          {labels.generalGroup}
          {general.length > 1 && (
            <label className="ms-auto flex items-center gap-1 font-normal">
              <input
                type="checkbox"
                checked={showAll === true}
                aria-checked={showAll === "mixed" ? "mixed" : showAll}
                ref={(element) => {
                  if (element) element.indeterminate = showAll === "mixed";
                }}
                onChange={() =>
                  void executeCommand(showAll === true ? "columns.hide-unfrozen" : "columns.show-unfrozen")
                }
              />
              {labels.showAllColumns}
            </label>
          )}
        </h3>
        <ul>{general.map(line)}</ul>
      </section>
    </div>
  );
}
