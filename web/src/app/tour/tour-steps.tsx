// Shows the tour's current step with the highlighting library: the target is
// awaited, highlighted (or the popover shown alone), and our own step panel
// is rendered into the library's popover, which becomes a modal dialog.
import type { Config, Driver, PopoverDOM } from "driver.js";
import { type MutableRefObject, useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { focusFirstShown } from "@/kits/components";
import type { loadTourLibrary } from "@/kits/lazy";
import type { Section } from "../routes";
import { tourCatalogue } from "./catalogue";
import { shownStep, TOUR_STEPS } from "./machine";
import { findTarget, keepBelowHeader, STAGE_PADDING, type TargetWaitDeps, waitForTarget } from "./targets";
import type { TourFocusMemory } from "./context";
import { useFirstUseTour } from "./context";
import { StepPanel } from "./tour-screens";
import "./tour.css";

const LIBRARY_OPTIONS: Config = {
  allowClose: false,
  allowKeyboardControl: false,
  animate: false,
  disableActiveInteraction: true,
  overlayClickBehavior: "none",
  overlayOpacity: 0.38,
  popoverClass: "first-use-tour-popover",
  showButtons: [],
  smoothScroll: false,
  stagePadding: STAGE_PADDING,
  stageRadius: 16,
};

// The library sets these on the highlighted element; the page's own values win.
const KEPT_ATTRIBUTES = ["aria-haspopup", "aria-expanded", "aria-controls"] as const;
type Kept = Record<(typeof KEPT_ATTRIBUTES)[number], string | null>;

function snapshot(element: Element): Kept {
  return Object.fromEntries(KEPT_ATTRIBUTES.map((name) => [name, element.getAttribute(name)])) as Kept;
}

function restore(element: Element, kept: Kept) {
  for (const name of KEPT_ATTRIBUTES) {
    const value = kept[name];
    if (value === null) element.removeAttribute(name);
    else element.setAttribute(name, value);
  }
}

export interface TourStepsProps {
  loadLibrary: typeof loadTourLibrary;
  wait: TargetWaitDeps;
  focus: MutableRefObject<TourFocusMemory>;
  setSection: (section: Section) => void;
  onTarget: (fallback: boolean) => void;
  onLibraryFailed: () => void;
  returnFocus: () => void;
}

export function TourSteps({
  loadLibrary,
  wait,
  focus,
  setSection,
  onTarget,
  onLibraryFailed,
  returnFocus,
}: TourStepsProps) {
  const tour = useFirstUseTour();
  const { t } = tourCatalogue.useI18n();
  const step = shownStep(tour.state)!;
  const [instance, setInstance] = useState<Driver | null>(null);
  const [panel, setPanel] = useState<HTMLElement | null>(null);
  const latest = useRef({ tour, t, onTarget, onLibraryFailed, returnFocus, setSection });
  latest.current = { tour, t, onTarget, onLibraryFailed, returnFocus, setSection };
  const kept = useRef(new Map<Element, Kept>());
  // The panel's control (its data-tour-control) that had the focus when the step's popover was drawn anew.
  const held = useRef<string | null>(null);

  // For as long as the tour shows: Escape first, then the library's instance.
  useEffect(() => {
    let live = true;
    let made: Driver | null = null;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopImmediatePropagation();
      latest.current.tour.store("dismissed");
    };
    window.addEventListener("keydown", onKeyDown, true);
    loadLibrary().then(
      (library) => {
        if (!live) return;
        made = library.driver({
          ...LIBRARY_OPTIONS,
          onPopoverRender: (popover: PopoverDOM) => {
            const wrapper = popover.wrapper;
            wrapper.setAttribute("role", "dialog");
            wrapper.setAttribute("aria-modal", "true");
            // Named by our label, not by the library's (hidden) title and description.
            wrapper.removeAttribute("aria-labelledby");
            wrapper.removeAttribute("aria-describedby");
            wrapper.setAttribute("aria-label", latest.current.t("tour.label"));
            wrapper.tabIndex = -1;
            popover.title.hidden = true;
            popover.description.hidden = true;
            const own = document.createElement("div");
            own.dataset.slot = "tour-step-panel";
            wrapper.appendChild(own);
            focus.current.popover = wrapper;
            setPanel(own);
          },
        });
        setInstance(made);
      },
      () => {
        if (live) latest.current.onLibraryFailed();
      },
    );
    const keptNow = kept.current;
    const memory = focus.current;
    return () => {
      live = false;
      window.removeEventListener("keydown", onKeyDown, true);
      latest.current.returnFocus();
      made?.destroy();
      for (const [element, values] of keptNow) restore(element, values);
      keptNow.clear();
      memory.popover = null;
    };
  }, [loadLibrary, focus]);

  // Each step: its section, its target (or none in time), then the highlight.
  useEffect(() => {
    if (!instance) return;
    const definition = TOUR_STEPS[step - 1]!;
    latest.current.setSection(definition.section);
    // The focus goes back to this step's target, not the previous step's, even before it is highlighted.
    focus.current.lastTarget = findTarget(definition);
    const abort = new AbortController();
    waitForTarget(definition, abort.signal, wait).then(
      (target) => {
        if (abort.signal.aborted) return;
        latest.current.onTarget(target === null);
        focus.current.lastTarget = target;
        if (target && !kept.current.has(target)) kept.current.set(target, snapshot(target));
        // The library draws the step's popover anew: the control of the old one that had the focus (Next, Previous)
        // is noted, and the new one's takes the focus rather than the popover's own box.
        const active = document.activeElement;
        held.current = focus.current.popover?.contains(active)
          ? (active?.closest("[data-tour-control]")?.getAttribute("data-tour-control") ?? null)
          : null;
        // The library scrolls a target it finds out of view; it too must stop it below the sticky header.
        const release = target ? keepBelowHeader(target) : () => undefined;
        instance.highlight({
          element: target ?? undefined,
          popover: { title: "", description: "", side: "bottom", align: "center" },
        });
        release();
        for (const [element, values] of kept.current) {
          restore(element, values);
          if (element !== target) kept.current.delete(element);
        }
      },
      () => undefined,
    );
    return () => abort.abort();
  }, [instance, step, wait, focus]);

  return panel && instance ? <PanelPortal panel={panel} instance={instance} held={held} /> : null;
}

function PanelPortal({
  panel,
  instance,
  held,
}: {
  panel: HTMLElement;
  instance: Driver;
  held: MutableRefObject<string | null>;
}) {
  const tour = useFirstUseTour();
  const step = shownStep(tour.state);
  // Once our panel is drawn, the library places the popover for its real size and the focus moves in: to the
  // control that had it in the step before (Next stays on Next; Previous on the first step, off, gives way to Next),
  // else to the popover unless the focus is already in it.
  useLayoutEffect(() => {
    instance.refresh();
    const wrapper = panel.parentElement;
    const control = held.current;
    held.current = null;
    const same = (name: string) => panel.querySelector(`[data-tour-control="${name}"]`);
    if (control !== null && focusFirstShown([same(control), same("next")])) return;
    if (wrapper && !wrapper.contains(document.activeElement)) wrapper.focus();
  }, [panel, instance, step, held]);
  return createPortal(<StepPanel />, panel);
}
