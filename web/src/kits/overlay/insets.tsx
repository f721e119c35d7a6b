import { createContext, type ReactNode, useContext, useEffect, useMemo, useState } from "react";

export type InsetSide = "top" | "right" | "bottom" | "left";
export type LayoutInsets = Readonly<Record<InsetSide, number>>;

export const INSET_SIDES: readonly InsetSide[] = ["top", "right", "bottom", "left"];
export const insetError = (side: InsetSide) => `Layout ${side} inset must be a finite, nonnegative CSS-pixel value.`;

const InsetsContext = createContext<LayoutInsets | null>(null);

/**
 * Tells floating elements of its subtree how far to stay from the window's
 * edges. Each side not given is inherited; `insets` null clears them (dialog content does this).
 */
export function LayoutInsetsProvider({
  insets,
  children,
}: {
  insets: Partial<LayoutInsets> | null | undefined;
  children?: ReactNode;
}) {
  const enclosing = useContext(InsetsContext);
  const { top, right, bottom, left } = insets ?? {};
  const cleared = insets == null;
  const value = useMemo(() => {
    if (cleared) return null;
    const given = { top, right, bottom, left };
    const resolved = {} as Record<InsetSide, number>;
    for (const side of INSET_SIDES) {
      const own = given[side];
      if (own !== undefined && (typeof own !== "number" || !Number.isFinite(own) || own < 0))
        throw new Error(insetError(side));
      resolved[side] = own ?? enclosing?.[side] ?? 0;
    }
    return resolved;
  }, [cleared, top, right, bottom, left, enclosing]);
  return <InsetsContext.Provider value={value}>{children}</InsetsContext.Provider>;
}

export function useLayoutInsets(): LayoutInsets | null {
  return useContext(InsetsContext);
}

/** CSS length that keeps at least the safe area, or the inset when larger, plus an extra margin. */
export function insetCss(side: InsetSide, insetPx: number, extraMargin = "0px"): string {
  return `calc(max(var(--safe-area-${side}), ${insetPx}px) + ${extraMargin})`;
}

export function readSafeArea(doc: Document = document): LayoutInsets {
  const style = doc.defaultView?.getComputedStyle(doc.documentElement);
  const read = (side: InsetSide) => {
    const value = Number.parseFloat(style?.getPropertyValue(`--safe-area-${side}`) ?? "");
    return Number.isFinite(value) ? value : 0;
  };
  return { top: read("top"), right: read("right"), bottom: read("bottom"), left: read("left") };
}

function sameInsets(a: LayoutInsets, b: LayoutInsets): boolean {
  return INSET_SIDES.every((side) => a[side] === b[side]);
}

/** The document's safe-area insets, read again on window and visual-viewport resizes. */
export function useSafeArea(): LayoutInsets {
  const [insets, setInsets] = useState<LayoutInsets>(() =>
    typeof document === "undefined" ? { top: 0, right: 0, bottom: 0, left: 0 } : readSafeArea(),
  );
  useEffect(() => {
    const update = () =>
      setInsets((previous) => {
        const next = readSafeArea();
        return sameInsets(previous, next) ? previous : next;
      });
    update();
    window.addEventListener("resize", update);
    window.visualViewport?.addEventListener("resize", update);
    return () => {
      window.removeEventListener("resize", update);
      window.visualViewport?.removeEventListener("resize", update);
    };
  }, []);
  return insets;
}

export type CollisionPadding = number | Partial<Record<InsetSide, number>>;

/** Collision padding of a popover: the given padding (12 px by default) plus the safe area of each side. */
export function collisionPaddingWithSafeArea(
  padding: CollisionPadding | undefined,
  safeArea: LayoutInsets,
): Record<InsetSide, number> {
  const base = (side: InsetSide) => (typeof padding === "number" ? padding : (padding?.[side] ?? 12));
  return {
    top: base("top") + safeArea.top,
    right: base("right") + safeArea.right,
    bottom: base("bottom") + safeArea.bottom,
    left: base("left") + safeArea.left,
  };
}
