// Work that can wait for the first rows to be on screen: started from a task queued in the
// animation frame that paints them, so it never holds that paint back.
import { useEffect, useState } from "react";

/** False until a frame has been painted after `condition` first held; then true for good. */
export function usePaintedAfter(condition: boolean): boolean {
  const [painted, setPainted] = useState(false);
  useEffect(() => {
    if (painted || !condition) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // An animation frame's callbacks run before its paint; a task they queue runs after it.
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setPainted(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [condition, painted]);
  return painted;
}
