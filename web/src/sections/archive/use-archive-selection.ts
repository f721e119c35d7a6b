// The posts selected in the archive's results, the revision that recreates the
// grid's selection, and the notice that a change of what is shown emptied it.
import { type RefObject, useCallback, useRef, useState } from "react";
import { EMPTY_SELECTION, type PostSelection } from "./selection";

export function useArchiveSelection(sectionRef: RefObject<HTMLElement | null>) {
  const [selection, setSelection] = useState<PostSelection>(EMPTY_SELECTION);
  const [selectionRevision, setSelectionRevision] = useState(0);
  const [selectionReset, setSelectionReset] = useState(false);

  // Every change of what is shown empties the selection and recreates the grid.
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const clearSelection = useCallback(() => {
    const current = selectionRef.current;
    const had = current.kind === "query" || current.postIds.length > 0;
    setSelection(EMPTY_SELECTION);
    setSelectionRevision((n) => n + 1);
    if (had) setSelectionReset(true);
    const top = sectionRef.current?.getBoundingClientRect().top;
    if (top !== undefined && top < 0) sectionRef.current?.scrollIntoView?.({ block: "start" });
  }, [sectionRef]);

  return {
    selection,
    selectionRevision,
    selectionReset,
    clearSelection,
    /** The results' own change of the selection; a new one hides the notice. */
    changeSelection: (next: PostSelection) => {
      if (next.kind === "query" || next.postIds.length > 0) setSelectionReset(false);
      setSelection(next);
    },
    /** The bulk bar's clearing: no notice, no scroll. */
    emptySelection: () => {
      setSelection(EMPTY_SELECTION);
      setSelectionRevision((n) => n + 1);
    },
  };
}
