// The first-use tour as its screens, its steps and the workspace read it: the
// context the provider fills and the hook that reads it. A leaf of its own, so
// that the provider can show the screens and steps that read it.
import { createContext, useContext } from "react";
import type { TourState, TourStatus } from "./machine";

export interface FirstUseTour {
  state: TourState;
  busy: boolean;
  /** Ready, and the state is waiting, offer, active or saving. */
  isBlockingStartup: boolean;
  /** Starts again at step 1 from the settings card; the focus comes back to the card. */
  replay(): void;
  start(step?: number): void;
  next(): void;
  previous(): void;
  store(status: TourStatus): void;
  retry(): void;
  continueWithout(): void;
}

/** What the step presenter shares with the controller so the focus can be returned. */
export interface TourFocusMemory {
  popover: HTMLElement | null;
  lastTarget: Element | null;
  replayFocus: HTMLElement | null;
}

export const FIRST_USE_TOUR_MISSING = "FirstUseTourProvider is required.";
export const TourContext = createContext<FirstUseTour | null>(null);

export function useFirstUseTour(): FirstUseTour {
  const value = useContext(TourContext);
  if (!value) throw new Error(FIRST_USE_TOUR_MISSING);
  return value;
}
