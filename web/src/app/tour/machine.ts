// The first-use tour's steps, its stored state as the core keeps it, and the
// transitions of its state machine. Pure; the provider applies them.
import type { Section } from "../routes";

export interface TourStep {
  id: "accounts" | "archive-search" | "archive-folders" | "backup";
  section: Section;
  selector: string;
  /** "section": highlight the target's closest enclosing `section` element. */
  scope: "element" | "section";
  titleKey: string;
  descriptionKey: string;
}

export const TOUR_STEPS: readonly TourStep[] = [
  {
    id: "accounts",
    section: "accounts",
    selector: "#accounts-title",
    scope: "section",
    titleKey: "steps.accounts.title",
    descriptionKey: "steps.accounts.description",
  },
  {
    id: "archive-search",
    section: "archive",
    selector: '[data-zadodad-tour="archive-search"]',
    scope: "element",
    titleKey: "steps.archiveSearch.title",
    descriptionKey: "steps.archiveSearch.description",
  },
  {
    id: "archive-folders",
    section: "archive",
    selector: '[data-zadodad-tour="archive-folders"]',
    scope: "element",
    titleKey: "steps.archiveFolders.title",
    descriptionKey: "steps.archiveFolders.description",
  },
  {
    id: "backup",
    section: "settings",
    selector: "#archive-backup-title",
    scope: "section",
    titleKey: "steps.backup.title",
    descriptionKey: "steps.backup.description",
  },
];

export const TOUR_STEP_COUNT = TOUR_STEPS.length;

export type TourStatus = "completed" | "dismissed";

export interface StoredTourState {
  schemaVersion: 1;
  tourVersion: number;
  status: TourStatus;
  updatedAt: string;
}

export const INVALID_TOUR_STATE = "The first-use tour state is invalid.";

// A date-time with "Z" and no other offset, as the core writes it.
const UTC_DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$/;

/** null, or the stored record; anything else throws INVALID_TOUR_STATE. */
export function parseStoredTourState(value: unknown): StoredTourState | null {
  if (value === null) return null;
  if (typeof value !== "object" || Array.isArray(value)) throw new Error(INVALID_TOUR_STATE);
  const record = value as Record<string, unknown>;
  const { schemaVersion, tourVersion, status, updatedAt } = record;
  if (
    schemaVersion !== 1 ||
    typeof tourVersion !== "number" ||
    !Number.isInteger(tourVersion) ||
    tourVersion < 1 ||
    (status !== "completed" && status !== "dismissed") ||
    typeof updatedAt !== "string" ||
    !UTC_DATE_TIME.test(updatedAt) ||
    Number.isNaN(Date.parse(updatedAt))
  ) {
    throw new Error(INVALID_TOUR_STATE);
  }
  return { schemaVersion, tourVersion, status, updatedAt };
}

/** Steps are numbered from 1. */
export type TourState =
  | { kind: "waiting" }
  | { kind: "offer" }
  | { kind: "active"; step: number; isReplay: boolean; targetFallback: boolean }
  | { kind: "saving"; status: TourStatus; step: number | null; isReplay: boolean; targetFallback: boolean }
  | {
      kind: "error";
      reason: "load" | "save" | "driver";
      step: number | null;
      isReplay: boolean;
      status?: TourStatus;
    }
  | { kind: "settled" };

export type TourEvent =
  | { type: "loaded"; stored: boolean }
  | { type: "loadFailed" }
  | { type: "start"; isReplay: boolean; step?: number }
  | { type: "move"; by: 1 | -1 }
  | { type: "store"; status: TourStatus }
  | { type: "stored" }
  | { type: "storeFailed" }
  | { type: "driverFailed" }
  | { type: "target"; fallback: boolean }
  | { type: "retry" }
  | { type: "continue" };

/** The next state; the same object when the event does not apply. */
export function transition(state: TourState, event: TourEvent): TourState {
  switch (event.type) {
    case "loaded":
      return state.kind === "waiting" ? (event.stored ? { kind: "settled" } : { kind: "offer" }) : state;
    case "loadFailed":
      return state.kind === "waiting" ? { kind: "error", reason: "load", step: null, isReplay: false } : state;
    case "start": {
      if (state.kind !== "offer" && state.kind !== "error" && state.kind !== "settled") return state;
      const step = event.step !== undefined && event.step >= 1 && event.step <= TOUR_STEP_COUNT ? event.step : 1;
      return { kind: "active", step, isReplay: event.isReplay, targetFallback: false };
    }
    case "move": {
      if (state.kind !== "active") return state;
      const step = state.step + event.by;
      if (step > TOUR_STEP_COUNT) return { ...state, kind: "saving", status: "completed" };
      if (step < 1) return state;
      return { ...state, step, targetFallback: false };
    }
    case "store":
      if (state.kind === "offer") {
        return { kind: "saving", status: event.status, step: null, isReplay: false, targetFallback: false };
      }
      if (state.kind === "active") return { ...state, kind: "saving", status: event.status };
      if (state.kind === "error") {
        return {
          kind: "saving",
          status: event.status,
          step: state.step,
          isReplay: state.isReplay,
          targetFallback: false,
        };
      }
      return state;
    case "stored":
      return state.kind === "saving" ? { kind: "settled" } : state;
    case "storeFailed":
      return state.kind === "saving"
        ? { kind: "error", reason: "save", step: state.step, isReplay: state.isReplay, status: state.status }
        : state;
    case "driverFailed":
      return state.kind === "active" || state.kind === "saving"
        ? { kind: "error", reason: "driver", step: state.step, isReplay: state.isReplay }
        : state;
    case "target":
      return state.kind === "active" || state.kind === "saving"
        ? state.targetFallback === event.fallback
          ? state
          : { ...state, targetFallback: event.fallback }
        : state;
    case "retry":
      if (state.kind !== "error") return state;
      if (state.reason === "load") return { kind: "waiting" };
      if (state.reason === "driver") {
        return { kind: "active", step: state.step ?? 1, isReplay: state.isReplay, targetFallback: false };
      }
      return {
        kind: "saving",
        status: state.status ?? "dismissed",
        step: state.step,
        isReplay: state.isReplay,
        targetFallback: false,
      };
    case "continue":
      return state.kind === "error" ? { kind: "settled" } : state;
  }
}

/** The tour holds the start (and update checks) while it waits, offers, shows or saves. */
export function holdsStart(state: TourState): boolean {
  return state.kind === "waiting" || state.kind === "offer" || state.kind === "active" || state.kind === "saving";
}

/** The step a popover shows, if any. */
export function shownStep(state: TourState): number | null {
  if (state.kind === "active") return state.step;
  if (state.kind === "saving") return state.step;
  return null;
}
