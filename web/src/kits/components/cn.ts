// Class composition for the kit: a merge that knows the kit's own design
// tokens, so a later class of the same group replaces an earlier one, and
// variant tables built on that merge.
import { extendTailwindMerge } from "tailwind-merge";
import { createTV, cx } from "tailwind-variants/lite";

export const KIT_TOKENS = {
  // "safe" is the safe-area padding and margin (pt-safe, mx-safe, ...).
  spacing: ["icon", "page-gutter", "sidebar-expanded", "sidebar-collapsed", "sidebar-hidden", "safe"],
  shadow: ["paper", "rest", "soft", "soft-lg", "glow", "glass", "hover", "canvas-page", "canvas-binding", "elevated"],
  ease: ["apple", "fluid", "out-back", "out-expo"],
  font: ["display", "en", "ja", "ko"],
  glass: ["clear", "frosted", "dark"],
  press: ["press", "press-sm"],
  wrap: ["long-words"],
  animate: [
    "sweep",
    "fade-in",
    "fade-out",
    "zoom-in",
    "zoom-out",
    "slide-in-right",
    "slide-in-left",
    "slide-in-top",
    "spin-slow",
  ],
} as const;

export const kitMerge = extendTailwindMerge<"glass" | "press">({
  extend: {
    theme: {
      spacing: [...KIT_TOKENS.spacing],
      shadow: [...KIT_TOKENS.shadow],
      ease: [...KIT_TOKENS.ease],
      font: [...KIT_TOKENS.font],
      animate: [...KIT_TOKENS.animate],
    },
    classGroups: {
      glass: [{ glass: [...KIT_TOKENS.glass] }],
      press: [...KIT_TOKENS.press],
      // Tailwind's overflow-wrap group (wrap-anywhere, wrap-normal, ...).
      wrap: [{ wrap: [...KIT_TOKENS.wrap] }],
    },
  },
});

// The merge builds its class tables on first use, which takes milliseconds: they are built once the page is
// first idle, so that the first render using the kit (often one showing fresh results) does not wait for them.
// A page kept busy until then (rendering while it waits for data) can ask for them earlier.
let classTablesBuilt = false;
/** Builds the merge's class tables now, unless they are built already. */
export function buildClassTables(): void {
  if (classTablesBuilt) return;
  classTablesBuilt = true;
  kitMerge("p-0");
}
if (typeof requestIdleCallback === "function") requestIdleCallback(buildClassTables);

type ClassInput = Parameters<typeof cx>[number];

/** Joins class lists and resolves conflicts, the later class winning. */
export function cn(...inputs: ClassInput[]): string {
  return kitMerge(cx(...inputs) ?? "");
}

export const tv = createTV({ twMerge: kitMerge });
export type { VariantProps } from "tailwind-variants/lite";
