// jsdom lacks a few browser interfaces the primitives library touches.
export function installDomShims(): void {
  if (!("ResizeObserver" in window)) {
    class ResizeObserverShim {
      observe() {}
      unobserve() {}
      disconnect() {}
    }
    Object.assign(window, { ResizeObserver: ResizeObserverShim });
  }
  const proto = window.HTMLElement.prototype as unknown as Record<string, unknown>;
  proto.hasPointerCapture ??= () => false;
  proto.setPointerCapture ??= () => {};
  proto.releasePointerCapture ??= () => {};
  proto.scrollIntoView ??= () => {};
  if (!("DOMRect" in window))
    Object.assign(window, {
      DOMRect: class {
        x = 0;
        y = 0;
        width = 0;
        height = 0;
        top = 0;
        left = 0;
        right = 0;
        bottom = 0;
        toJSON() {}
      },
    });
}

/**
 * A window whose width the test sets: the breakpoint queries ("(width >= 48rem)", "(width < 64rem)") follow it,
 * and their listeners hear each crossing, as in a window resized by hand. Other queries never match. The test
 * installs `matchMedia` as the window's (vi.stubGlobal).
 */
export function resizableWindow(initialWidth: number): {
  matchMedia: (query: string) => MediaQueryList;
  resize: (width: number) => void;
} {
  let width = initialWidth;
  const listeners = new Map<string, Set<() => void>>();
  const matches = (query: string) => {
    const found = /^\(width (>=|<) ([\d.]+)rem\)$/.exec(query);
    if (!found) return false;
    const edge = Number(found[2]) * 16;
    return found[1] === ">=" ? width >= edge : width < edge;
  };
  const matchMedia = (query: string) =>
    ({
      get matches() {
        return matches(query);
      },
      media: query,
      addEventListener: (_type: string, listener: () => void) => {
        const set = listeners.get(query) ?? new Set();
        set.add(listener);
        listeners.set(query, set);
      },
      removeEventListener: (_type: string, listener: () => void) => listeners.get(query)?.delete(listener),
    }) as unknown as MediaQueryList;
  return {
    matchMedia,
    resize(next: number) {
      const before = new Map([...listeners.keys()].map((query) => [query, matches(query)]));
      width = next;
      for (const [query, was] of before)
        if (matches(query) !== was) for (const listener of [...(listeners.get(query) ?? [])]) listener();
    },
  };
}
