// The command registry: built-in selection and column commands, the owner's
// and the extensions', with keyboard shortcuts.
import { ALL_MATCHING, hasSelection } from "./selection";
import { fullColumnOrder, type GridState, type GridStore, isColumnVisible, SELECT_COLUMN_ID } from "./state";
import type { ColumnPinning, GridShortcut } from "./types";

export interface CommandContext {
  store: GridStore;
  /** The targeted column: the caller's, else the active cell's. */
  columnId: string | undefined;
  /** A second column named by the caller ("column.move-before"). */
  targetColumnId: string | undefined;
  /** Ids of every loaded data row, in display order. */
  rowIds: () => string[];
}

export interface GridCommand {
  id: string;
  label: string;
  shortcut?: GridShortcut;
  isEnabled?: (context: CommandContext) => boolean;
  execute: (context: CommandContext) => void | Promise<void>;
}

export const commandIdError = (id: unknown) => `Grid command ID must be non-empty and unique: "${String(id)}".`;

export function shortcutMatches(
  shortcut: GridShortcut,
  event: { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean },
): boolean {
  return (
    event.key.toLowerCase() === shortcut.key.toLowerCase() &&
    (event.ctrlKey || event.metaKey) === (shortcut.mod ?? false) &&
    event.shiftKey === (shortcut.shift ?? false) &&
    event.altKey === (shortcut.alt ?? false)
  );
}

const state = (context: CommandContext) => context.store.getState();

/** Ids of the column's group in the full order (the column alone when it has no group). */
export function groupMembers(current: GridState, columnId: string): string[] {
  const column = current.schema.find((entry) => entry.itemSelector === columnId);
  const order = fullColumnOrder(current.schema, current.columnOrder, current.columnPinning);
  if (!column?.group) return order.includes(columnId) ? [columnId] : [];
  const groupId = column.group.id;
  const inGroup = new Set(
    current.schema.filter((entry) => entry.group?.id === groupId).map((entry) => entry.itemSelector),
  );
  return order.filter((id) => inGroup.has(id));
}

function isKnownColumn(current: GridState, id: string | undefined): id is string {
  return id !== undefined && id !== SELECT_COLUMN_ID && current.schema.some((column) => column.itemSelector === id);
}

/** True when the targeted column is the only schema column still shown: hiding it would leave an empty grid. */
function isLastShown(context: CommandContext): boolean {
  const current = context.store.getState();
  const shown = current.schema.filter((column) => isColumnVisible(column, current.columnVisibility));
  return shown.length === 1 && shown[0]!.itemSelector === context.columnId;
}

/** Moves the column's group before `beforeId` (or to the end when null), adjusting pins to the landing place. */
export function moveColumns(
  current: GridState,
  columnId: string,
  beforeId: string | null,
  neighbourId: string,
): { columnOrder: string[]; columnPinning: ColumnPinning } {
  // Within its own group a column moves alone; across groups the whole group moves.
  const group = groupMembers(current, columnId);
  const moving = group.includes(neighbourId) ? [columnId] : group;
  const movingSet = new Set(moving);
  const order = fullColumnOrder(current.schema, current.columnOrder, current.columnPinning).filter(
    (id) => !movingSet.has(id),
  );
  const at = beforeId === null ? order.length : order.indexOf(beforeId);
  order.splice(at < 0 ? order.length : at, 0, ...moving);
  const joinsStart = current.columnPinning.start.includes(neighbourId);
  const startSet = new Set(current.columnPinning.start.filter((id) => !movingSet.has(id)));
  if (joinsStart) for (const id of moving) startSet.add(id);
  return {
    columnOrder: order,
    columnPinning: {
      start: order.filter((id) => startSet.has(id)),
      end: current.columnPinning.end.filter((id) => !movingSet.has(id)),
    },
  };
}

function commitOrderAndPins(context: CommandContext, next: { columnOrder: string[]; columnPinning: ColumnPinning }) {
  const current = state(context);
  const sameOrder = JSON.stringify(next.columnOrder) === JSON.stringify(current.columnOrder);
  const samePins = JSON.stringify(next.columnPinning) === JSON.stringify(current.columnPinning);
  context.store.batch(() => {
    if (!samePins) context.store.dispatch({ type: "SET_COLUMN_PINNING", columnPinning: next.columnPinning });
    if (!sameOrder) context.store.dispatch({ type: "SET_COLUMN_ORDER", columnOrder: next.columnOrder });
  });
}

function neighbour(context: CommandContext, direction: -1 | 1): string | undefined {
  const current = state(context);
  if (!isKnownColumn(current, context.columnId)) return undefined;
  const members = groupMembers(current, context.columnId);
  const order = fullColumnOrder(current.schema, current.columnOrder, current.columnPinning);
  const edge = direction < 0 ? order.indexOf(members[0]!) - 1 : order.indexOf(members[members.length - 1]!) + 1;
  return order[edge];
}

function unfrozenIds(current: GridState): string[] {
  const start = new Set(current.columnPinning.start);
  return fullColumnOrder(current.schema, current.columnOrder, current.columnPinning).filter((id) => !start.has(id));
}

export function builtInCommands(): GridCommand[] {
  const targeted = (context: CommandContext) => isKnownColumn(state(context), context.columnId);
  return [
    {
      id: "selection.enter",
      label: "Select",
      isEnabled: (context) => state(context).selectionMode === "row" && state(context).selectionPhase === "idle",
      execute: (context) => context.store.dispatch({ type: "SET_SELECTION_PHASE", phase: "selecting" }),
    },
    {
      id: "selection.exit",
      label: "Done",
      isEnabled: (context) => state(context).selectionPhase === "selecting",
      execute: (context) =>
        context.store.batch(() => {
          clearSelection(context.store);
          context.store.dispatch({ type: "SET_SELECTION_PHASE", phase: "idle" });
        }),
    },
    {
      id: "selection.select-all",
      label: "Select all",
      shortcut: { key: "a", mod: true },
      execute: (context) => selectAll(context.store, context.rowIds()),
    },
    {
      id: "selection.clear",
      label: "Clear selection",
      shortcut: { key: "Escape" },
      isEnabled: (context) => hasSelection(state(context)),
      execute: (context) => clearSelection(context.store),
    },
    {
      id: "column.hide",
      label: "Hide column",
      isEnabled: (context) => targeted(context) && !isLastShown(context),
      execute: (context) =>
        context.store.dispatch({
          type: "SET_COLUMN_VISIBILITY",
          columnVisibility: { ...state(context).columnVisibility, [context.columnId!]: false },
        }),
    },
    {
      id: "column.toggle-visibility",
      label: "Toggle column visibility",
      isEnabled: (context) => targeted(context) && !isLastShown(context),
      execute: (context) => {
        const current = state(context);
        const column = current.schema.find((entry) => entry.itemSelector === context.columnId)!;
        context.store.dispatch({
          type: "SET_COLUMN_VISIBILITY",
          columnVisibility: {
            ...current.columnVisibility,
            [column.itemSelector]: !isColumnVisible(column, current.columnVisibility),
          },
        });
      },
    },
    {
      id: "column.move-earlier",
      label: "Move earlier",
      isEnabled: (context) => neighbour(context, -1) !== undefined,
      execute: (context) => {
        const target = neighbour(context, -1)!;
        const current = state(context);
        const before = groupMembers(current, target)[0]!;
        commitOrderAndPins(context, moveColumns(current, context.columnId!, before, target));
      },
    },
    {
      id: "column.move-later",
      label: "Move later",
      isEnabled: (context) => neighbour(context, 1) !== undefined,
      execute: (context) => {
        const target = neighbour(context, 1)!;
        const current = state(context);
        const members = groupMembers(current, target);
        const order = fullColumnOrder(current.schema, current.columnOrder, current.columnPinning);
        const after = order[order.indexOf(members[members.length - 1]!) + 1] ?? null;
        commitOrderAndPins(context, moveColumns(current, context.columnId!, after, target));
      },
    },
    {
      id: "column.move-before",
      label: "Move before column",
      isEnabled: (context) =>
        targeted(context) &&
        isKnownColumn(state(context), context.targetColumnId) &&
        context.targetColumnId !== context.columnId,
      execute: (context) => {
        const current = state(context);
        const target = context.targetColumnId!;
        const targetGroup = groupMembers(current, target);
        const before = targetGroup.includes(context.columnId!) ? target : targetGroup[0]!;
        commitOrderAndPins(context, moveColumns(current, context.columnId!, before, target));
      },
    },
    {
      id: "column.toggle-pin",
      label: "Toggle frozen column",
      isEnabled: targeted,
      execute: (context) => {
        const current = state(context);
        const members = groupMembers(current, context.columnId!);
        const start = new Set(current.columnPinning.start);
        const fullyPinned = members.every((id) => start.has(id));
        for (const id of members) {
          if (fullyPinned) start.delete(id);
          else start.add(id);
        }
        const order = fullColumnOrder(current.schema, current.columnOrder, current.columnPinning);
        const membersSet = new Set(members);
        context.store.dispatch({
          type: "SET_COLUMN_PINNING",
          columnPinning: {
            start: order.filter((id) => start.has(id)),
            end: current.columnPinning.end.filter((id) => fullyPinned || !membersSet.has(id)),
          },
        });
      },
    },
    {
      id: "column.reset-width",
      label: "Reset width",
      isEnabled: targeted,
      execute: (context) => {
        const sizing = { ...state(context).columnSizing };
        delete sizing[context.columnId!];
        context.store.dispatch({ type: "SET_COLUMN_SIZING", columnSizing: sizing });
      },
    },
    {
      id: "columns.show-unfrozen",
      label: "Show unfrozen columns",
      execute: (context) => {
        const current = state(context);
        const visibility = { ...current.columnVisibility };
        for (const id of unfrozenIds(current)) visibility[id] = true;
        context.store.dispatch({ type: "SET_COLUMN_VISIBILITY", columnVisibility: visibility });
      },
    },
    {
      id: "columns.hide-unfrozen",
      label: "Hide unfrozen columns",
      execute: (context) => {
        const current = state(context);
        const visibility = { ...current.columnVisibility };
        const frozenShown = current.columnPinning.start.some((id) => {
          const column = current.schema.find((entry) => entry.itemSelector === id);
          return column !== undefined && isColumnVisible(column, current.columnVisibility);
        });
        unfrozenIds(current).forEach((id, index) => {
          // Keep one column on screen when nothing frozen is shown.
          visibility[id] = !frozenShown && index === 0;
        });
        context.store.dispatch({ type: "SET_COLUMN_VISIBILITY", columnVisibility: visibility });
      },
    },
    {
      id: "columns.reset",
      label: "Reset columns",
      execute: (context) =>
        context.store.batch(() => {
          context.store.dispatch({ type: "SET_COLUMN_ORDER", columnOrder: [] });
          context.store.dispatch({ type: "SET_COLUMN_VISIBILITY", columnVisibility: {} });
          context.store.dispatch({ type: "SET_COLUMN_SIZING", columnSizing: {} });
          context.store.dispatch({ type: "SET_COLUMN_PINNING", columnPinning: { start: [], end: [] } });
        }),
    },
  ];
}

export const COLUMN_COMMAND_PREFIXES = ["column.", "columns."];
export const isColumnCommand = (id: string) => COLUMN_COMMAND_PREFIXES.some((prefix) => id.startsWith(prefix));

export function selectAll(store: GridStore, rowIds: readonly string[]): void {
  const current = store.getState();
  if (current.selectionMode === "row") {
    store.batch(() => {
      store.dispatch({
        type: "SET_SELECTION",
        selection: { mode: "row", base: "all-matching", rowIds: [], excludedRowIds: [] },
      });
      store.dispatch({ type: "SET_SELECTION_PHASE", phase: ALL_MATCHING.selectionPhase! });
    });
    return;
  }
  const columnIds = current.displaySchema.filter((column) => !column.isSelect).map((column) => column.id);
  store.dispatch({
    type: "SET_SELECTION",
    selection:
      current.selectionMode === "cell"
        ? { mode: "cell", ranges: [{ rowIds: [...rowIds], columnIds }] }
        : { mode: "column", columnIds },
  });
}

export function clearSelection(store: GridStore): void {
  const mode = store.getState().selectionMode;
  store.dispatch({
    type: "SET_SELECTION",
    selection:
      mode === "row"
        ? { mode: "row", base: "none", rowIds: [], excludedRowIds: [] }
        : mode === "cell"
          ? { mode: "cell", ranges: [] }
          : { mode: "column", columnIds: [] },
  });
}

/** Built-ins, then the owner's, then the extensions'; ids must be non-empty and unique. */
export function buildRegistry(
  owner: readonly GridCommand[],
  extensions: readonly GridCommand[],
  labels: Record<string, string> = {},
): GridCommand[] {
  const all = [...builtInCommands(), ...owner, ...extensions];
  const seen = new Set<string>();
  for (const command of all) {
    if (typeof command.id !== "string" || command.id === "" || seen.has(command.id))
      throw new Error(commandIdError(command.id));
    seen.add(command.id);
  }
  return all.map((command) => (labels[command.id] ? { ...command, label: labels[command.id]! } : command));
}

/** Runs a command: true when it ran, false when disabled; a throw is passed to `onError` and gives false. */
export async function runCommand(
  command: GridCommand | undefined,
  context: CommandContext,
  onError: (error: unknown, command: GridCommand) => void,
): Promise<boolean> {
  if (!command) return false;
  try {
    if (command.isEnabled && !command.isEnabled(context)) return false;
    await command.execute(context);
    return true;
  } catch (error) {
    onError(error, command);
    return false;
  }
}
