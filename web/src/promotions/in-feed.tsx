import type { ReactNode } from "react";
import { PromotionCard } from "./card";
import type { InFeedPlacement } from "./use-placements";

/** The list item of a placement in a bookmarks or discovery list; its dismiss and image failure dismiss the slot. */
export function PromotionListItem({ placement, className }: { placement: InFeedPlacement; className?: string }) {
  return (
    <li data-ad-ordinal={placement.ordinal} className={className}>
      <PromotionCard
        promotion={placement.promotion}
        onDismiss={placement.dismiss}
        onUnavailable={placement.dismiss}
        variant="banner"
      />
    </li>
  );
}

/** The list items of the placements that follow the list's `count`-th organic entry. */
export function PromotionsAfter({ placements, count }: { placements: readonly InFeedPlacement[]; count: number }) {
  return placements
    .filter((placement) => placement.afterOrganicCount === count)
    .map((placement) => <PromotionListItem key={`ad-${placement.ordinal}`} placement={placement} />);
}

/** The archive results' form: the "row" card after the post at `position`. */
export function resultPlacements(
  placements: readonly InFeedPlacement[],
): { ordinal: number; position: number; content: ReactNode }[] {
  return placements.map((placement) => ({
    ordinal: placement.ordinal,
    position: placement.afterOrganicCount,
    content: (
      <PromotionCard
        key={placement.promotion.id}
        promotion={placement.promotion}
        onDismiss={placement.dismiss}
        onUnavailable={placement.dismiss}
        variant="row"
      />
    ),
  }));
}
