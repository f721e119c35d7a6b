// The first-use tour's controller: loads the stored outcome once the
// workspace is ready, offers the tour, walks its steps, stores the outcome,
// and hides (without losing its place) while something long runs.
import { type ReactNode, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { returnFocus as returnFocusWhenFree } from "@/kits/components";
import { loadTourLibrary } from "@/kits/lazy";
import type { Section } from "../routes";
import { tourCatalogue } from "./catalogue";
import * as commands from "./commands";
import { type FirstUseTour, TourContext, type TourFocusMemory } from "./context";
import { holdsStart, shownStep, TOUR_STEPS, type TourEvent, type TourState, transition } from "./machine";
import { canTakeFocus, focusWithin, realWaitDeps, type TargetWaitDeps } from "./targets";
import { REPLAY_CONTROL, TourErrorPanel, TourOffer } from "./tour-screens";
import { TourSteps } from "./tour-steps";

export interface FirstUseTourDeps {
  getState: typeof commands.getFirstUseTourState;
  saveState: typeof commands.saveFirstUseTourState;
  loadLibrary: typeof loadTourLibrary;
  wait: TargetWaitDeps;
}

const REAL_DEPS: FirstUseTourDeps = {
  getState: commands.getFirstUseTourState,
  saveState: commands.saveFirstUseTourState,
  loadLibrary: loadTourLibrary,
  wait: realWaitDeps,
};

export interface FirstUseTourProviderProps {
  agreementAccepted: boolean;
  workspaceReady: boolean;
  /** A long task, import, connect attempt or installer offer: the tour steps aside. */
  busy: boolean;
  setSection: (section: Section) => void;
  children?: ReactNode;
  deps?: Partial<FirstUseTourDeps>;
}

export function FirstUseTourProvider({
  agreementAccepted,
  workspaceReady,
  busy,
  setSection,
  children,
  deps: given,
}: FirstUseTourProviderProps) {
  const [deps] = useState(() => ({ ...REAL_DEPS, ...given }));
  const ready = agreementAccepted && workspaceReady;
  const [state, setState] = useState<TourState>({ kind: "waiting" });
  const current = useRef(state);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const dispatch = useCallback((event: TourEvent) => {
    const next = transition(current.current, event);
    if (next === current.current) return current.current;
    current.current = next;
    if (mounted.current) setState(next);
    return next;
  }, []);
  const focus = useRef<TourFocusMemory>({ popover: null, lastTarget: null, replayFocus: null });
  const latest = useRef({ ready, busy, setSection });
  latest.current = { ready, busy, setSection };

  // Rule of return: only when the focus is inside the popover.
  const returnFocus = useCallback(() => {
    const { popover, replayFocus, lastTarget } = focus.current;
    const active = document.activeElement;
    if (!popover || !active || !popover.contains(active)) return;
    if (canTakeFocus(replayFocus)) {
      replayFocus.focus();
      return;
    }
    // Replayed from the settings card, which is on screen again (the last step is in settings, and the card is
    // drawn anew with its section): its Replay tour, once the tour has let it go (it is off while the tour runs).
    const pressed: HTMLElement | null = focus.current.replayFocus;
    const replay = () => (pressed?.isConnected ? pressed : document.querySelector<HTMLElement>(REPLAY_CONTROL));
    if (pressed?.closest(REPLAY_CONTROL) && replay()) {
      returnFocusWhenFree([replay]);
      return;
    }
    if (lastTarget?.isConnected) focusWithin(lastTarget);
  }, []);

  // Load when ready, and again after a retry of the load.
  const waiting = state.kind === "waiting";
  useEffect(() => {
    if (!ready || !waiting) return;
    let live = true;
    deps.getState().then(
      (stored) => {
        if (live) dispatch({ type: "loaded", stored: stored !== null });
      },
      () => {
        if (live) dispatch({ type: "loadFailed" });
      },
    );
    return () => {
      live = false;
    };
  }, [ready, waiting, deps, dispatch]);

  // Store whenever the state enters saving (skip, Escape, finish, or a retried save).
  const savingStatus = state.kind === "saving" ? state : null;
  useEffect(() => {
    if (!savingStatus) return;
    let live = true;
    deps.saveState(savingStatus.status).then(
      () => {
        if (!live) return;
        returnFocus();
        dispatch({ type: "stored" });
      },
      () => {
        if (!live) return;
        returnFocus();
        dispatch({ type: "storeFailed" });
      },
    );
    return () => {
      live = false;
    };
    // A change of the fallback flag while saving is the same save.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [savingStatus?.status, savingStatus !== null, deps, dispatch, returnFocus]);

  const goTo = useCallback((next: TourState) => {
    const step = shownStep(next);
    if (step !== null && next.kind === "active") latest.current.setSection(TOUR_STEPS[step - 1]!.section);
  }, []);

  const begin = useCallback(
    (isReplay: boolean, step?: number) => {
      if (!latest.current.ready || latest.current.busy) return;
      const before = current.current;
      if (isReplay && before.kind === "settled") {
        const active = document.activeElement;
        focus.current.replayFocus = active instanceof HTMLElement && active !== document.body ? active : null;
      } else if (!isReplay) {
        focus.current.replayFocus = null;
      }
      const next = dispatch({ type: "start", isReplay, step });
      if (next !== before) goTo(next);
    },
    [dispatch, goTo],
  );

  const move = useCallback(
    (by: 1 | -1) => {
      if (latest.current.busy) return;
      goTo(dispatch({ type: "move", by }));
    },
    [dispatch, goTo],
  );

  const value = useMemo<FirstUseTour>(
    () => ({
      state,
      busy,
      isBlockingStartup: ready && holdsStart(state),
      replay: () => begin(true),
      start: (step?: number) => begin(false, step),
      next: () => move(1),
      previous: () => move(-1),
      store: (status) => void dispatch({ type: "store", status }),
      retry: () => goTo(dispatch({ type: "retry" })),
      continueWithout: () => void dispatch({ type: "continue" }),
    }),
    [state, busy, ready, begin, move, dispatch, goTo],
  );

  const visible = ready && !busy;
  return (
    <TourContext.Provider value={value}>
      <tourCatalogue.Provider>
        {children}
        {visible && (state.kind === "offer" || (state.kind === "saving" && state.step === null)) ? <TourOffer /> : null}
        {visible && shownStep(state) !== null ? (
          <TourSteps
            loadLibrary={deps.loadLibrary}
            wait={deps.wait}
            focus={focus}
            setSection={setSection}
            onTarget={(fallback) => dispatch({ type: "target", fallback })}
            onLibraryFailed={() => dispatch({ type: "driverFailed" })}
            returnFocus={returnFocus}
          />
        ) : null}
        {visible && state.kind === "error" ? <TourErrorPanel /> : null}
      </tourCatalogue.Provider>
    </TourContext.Provider>
  );
}
