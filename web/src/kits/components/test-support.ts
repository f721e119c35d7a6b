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
