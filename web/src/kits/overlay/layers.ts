// Stacking layers of the whole interface and the bands overlays are placed in.

export const LAYERS = {
  BASE: 50,
  SIDEBAR: 60,
  PANEL: 70,
  APP_CHROME: 80,
  FLOATING: 100,
  MODAL: 1060,
  TOAST: 2000,
  SPLASH: 2100,
  DEBUG: 2200,
} as const;

export type LayerRole = "panel" | "floating" | "modal" | "debug";

/** Roles in ascending order; an overlay owned by a higher role is placed in that role's band. */
export const ROLE_ORDER: readonly LayerRole[] = ["panel", "floating", "modal", "debug"];

/** First z-index and bound (exclusive) of each role's band. */
export const ROLE_BANDS: Readonly<Record<LayerRole, { start: number; bound: number }>> = {
  panel: { start: LAYERS.PANEL, bound: LAYERS.APP_CHROME },
  floating: { start: LAYERS.FLOATING, bound: LAYERS.MODAL },
  modal: { start: LAYERS.MODAL, bound: LAYERS.TOAST },
  debug: { start: LAYERS.DEBUG, bound: LAYERS.DEBUG + 3000 },
};

/** Each managed overlay owns three consecutive z-index values. */
export const LAYER_SLOTS = { backdrop: 0, content: 1, actions: 2 } as const;
export const SLOTS_PER_LAYER = 3;

export function roleRank(role: LayerRole): number {
  return ROLE_ORDER.indexOf(role);
}
