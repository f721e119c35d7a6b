// The focus handed from a part of the page that leaves to the part that takes its place in the same commit (a list
// shown another way, a grid made anew): the leaving part notes, in its own terms, what had the focus, and the arriving
// one puts the focus on its own control for it, rather than letting it fall to the page.
import { type RefObject, useLayoutEffect, useRef, useState } from "react";
import { focusIsLost } from "./focus-return";

/** What the leaving part noted, for the arriving one of the same commit. */
export interface FocusNote<T> {
  current: T | null;
}

/**
 * A note for the parts its owner shows one after another, dropped after each of the owner's commits: the part
 * arriving in the commit the other left in takes it (the owner's effect runs after theirs), and no later one.
 */
export function useFocusNote<T>(): FocusNote<T> {
  const [note] = useState<FocusNote<T>>(() => ({ current: null }));
  useLayoutEffect(() => {
    note.current = null;
  });
  return note;
}

/**
 * When the part under `rootRef` leaves the page holding the focus, notes in `note` what `noteOf` makes of the
 * focused element (null: nothing to note). Noted before its elements leave the page: after that the focus is
 * already on the body.
 */
export function useFocusNotedOnLeaving<T>(
  rootRef: RefObject<HTMLElement | null>,
  note: FocusNote<T> | undefined,
  noteOf: (element: Element, root: HTMLElement) => T | null,
): void {
  const latest = useRef({ note, noteOf });
  latest.current = { note, noteOf };
  useLayoutEffect(() => {
    const root = rootRef.current;
    return () => {
      const active = root?.ownerDocument.activeElement;
      const { note, noteOf } = latest.current;
      if (!root || !note || !active || !root.contains(active)) return;
      const noted = noteOf(active, root);
      if (noted !== null) note.current = noted;
    };
  }, [rootRef]);
}

/** Takes what the part that just left noted, when the focus fell to the page's body with it. */
export function takeFocusNote<T>(note: FocusNote<T> | undefined): T | null {
  const noted = note?.current ?? null;
  if (!note || noted === null) return null;
  note.current = null;
  return focusIsLost() ? noted : null;
}
