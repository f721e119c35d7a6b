import { useState } from "react";
import { usePromotions } from "./context";
import { placementPositions } from "./placement";
import type { AdSlot, Promotion } from "./record";
import { usePromotionSlot } from "./use-slot";

export interface InFeedPlacement {
  ordinal: 1 | 2;
  /** The promotion stands after this many organic entries (counting from 1). */
  afterOrganicCount: number;
  promotion: Promotion;
  dismiss: () => void;
}

function newSeed(): string {
  return crypto.randomUUID();
}

/** The promotions to place among `count` organic entries; none while `disabled`. One seed per mounted list. */
export function useInFeedPlacements(count: number, slot: AdSlot, disabled = false): InFeedPlacement[] {
  const { enabled } = usePromotions();
  const [seed] = useState(newSeed);
  const on = enabled && !disabled;
  const positions = on ? placementPositions(count, seed) : [];
  const first = positions.find((position) => position.ordinal === 1);
  const second = positions.find((position) => position.ordinal === 2);
  const one = usePromotionSlot(slot, 1, first !== undefined);
  const two = usePromotionSlot(slot, 2, second !== undefined);
  const placements: InFeedPlacement[] = [];
  if (first && one.promotion)
    placements.push({
      ordinal: 1,
      afterOrganicCount: first.afterOrganicCount,
      promotion: one.promotion,
      dismiss: one.dismiss,
    });
  if (second && two.promotion)
    placements.push({
      ordinal: 2,
      afterOrganicCount: second.afterOrganicCount,
      promotion: two.promotion,
      dismiss: two.dismiss,
    });
  return placements;
}
