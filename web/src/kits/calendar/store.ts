// The calendar's reducer store: view, anchor, selection, hover, focus, drag.
import { createStore, type ReducerStore } from "@/kits/store";
import type { CalendarCell } from "./model";

export interface DragState {
  activeItemId: string | null;
  overCell: CalendarCell | null;
  /** Day (UTC ms) under the pointer when the drag began. */
  grabDayMs: number | null;
}

export interface CalendarState {
  viewMode: string;
  /** The anchor day, 00:00 UTC in milliseconds. */
  currentDate: number;
  selectedItemId: string | null;
  hoveredCell: CalendarCell | null;
  focusedCell: CalendarCell | null;
  drag: DragState;
  registryVersion: number;
}

export type CalendarAction =
  | { type: "view/setMode"; mode: string }
  | { type: "view/setDate"; date: number }
  | { type: "select/setItem"; itemId: string | null }
  | { type: "hover/setCell"; cell: CalendarCell | null }
  | { type: "focus/setCell"; cell: CalendarCell | null }
  | { type: "drag/start"; itemId: string; grabDayMs: number | null }
  | { type: "drag/over"; cell: CalendarCell | null }
  | { type: "drag/end" }
  | { type: "registry/changed" };

export type CalendarStore = ReducerStore<CalendarState, CalendarAction>;

export const DEFAULT_CALENDAR_STORE_NAME = "fullcalendar";

const IDLE_DRAG: DragState = { activeItemId: null, overCell: null, grabDayMs: null };

export function sameCell(a: CalendarCell | null, b: CalendarCell | null): boolean {
  return a === b || (a !== null && b !== null && a.dayMs === b.dayMs && a.hour === b.hour);
}

export function calendarReducer(state: CalendarState, action: CalendarAction): CalendarState {
  switch (action.type) {
    case "view/setMode":
      return action.mode === state.viewMode ? state : { ...state, viewMode: action.mode };
    case "view/setDate":
      return action.date === state.currentDate ? state : { ...state, currentDate: action.date };
    case "select/setItem":
      return action.itemId === state.selectedItemId ? state : { ...state, selectedItemId: action.itemId };
    case "hover/setCell":
      return sameCell(action.cell, state.hoveredCell) ? state : { ...state, hoveredCell: action.cell };
    case "focus/setCell":
      return sameCell(action.cell, state.focusedCell) ? state : { ...state, focusedCell: action.cell };
    case "drag/start":
      if (state.drag.activeItemId === action.itemId && state.drag.grabDayMs === action.grabDayMs) return state;
      return { ...state, drag: { activeItemId: action.itemId, overCell: null, grabDayMs: action.grabDayMs } };
    case "drag/over":
      return sameCell(action.cell, state.drag.overCell)
        ? state
        : { ...state, drag: { ...state.drag, overCell: action.cell } };
    case "drag/end":
      return state.drag === IDLE_DRAG ? state : { ...state, drag: IDLE_DRAG };
    case "registry/changed":
      return { ...state, registryVersion: state.registryVersion + 1 };
  }
}

export function initialCalendarState(currentDate: number, viewMode = "month"): CalendarState {
  return {
    viewMode,
    currentDate,
    selectedItemId: null,
    hoveredCell: null,
    focusedCell: null,
    drag: IDLE_DRAG,
    registryVersion: 0,
  };
}

export function createCalendarStore(
  currentDate: number,
  options: { name?: string; viewMode?: string } = {},
): CalendarStore {
  return createStore<CalendarState, CalendarAction>({
    name: options.name ?? DEFAULT_CALENDAR_STORE_NAME,
    initial: initialCalendarState(currentDate, options.viewMode),
    reducer: calendarReducer,
  });
}
