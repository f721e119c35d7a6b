import { useSyncExternalStore } from "react";

/** Breakpoints in CSS pixels; media queries compare in rem (pixels / 16). */
export const BREAKPOINTS = {
  xs: 480,
  sm: 640,
  md: 768,
  lg: 1024,
  xl: 1280,
  "2xl": 1536,
  "3xl": 1920,
  "4xl": 2560,
} as const;
export type Breakpoint = keyof typeof BREAKPOINTS;

export function breakpointQuery(breakpoint: Breakpoint, direction: "up" | "down"): string {
  const rem = BREAKPOINTS[breakpoint] / 16;
  return direction === "up" ? `(width >= ${rem}rem)` : `(width < ${rem}rem)`;
}

export function useMediaQuery(query: string, serverValue = false): boolean {
  return useSyncExternalStore(
    (notify) => {
      if (typeof window.matchMedia !== "function") return () => {};
      const list = window.matchMedia(query);
      list.addEventListener("change", notify);
      return () => list.removeEventListener("change", notify);
    },
    () => (typeof window.matchMedia === "function" ? window.matchMedia(query).matches : serverValue),
    () => serverValue,
  );
}

export function useBreakpoint(breakpoint: Breakpoint, direction: "up" | "down"): boolean {
  return useMediaQuery(breakpointQuery(breakpoint, direction));
}

export const REDUCED_MOTION_QUERY = "(prefers-reduced-motion: reduce)";

export function useReducedMotion(): boolean {
  return useMediaQuery(REDUCED_MOTION_QUERY);
}
