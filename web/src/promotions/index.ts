export { adCatalogue } from "./catalogue";
export { PromotionsProvider, usePromotions, type PromotionsValue } from "./context";
export { AD_SLOTS, type AdOccurrence, type AdSlot, parsePromotion, type Promotion } from "./record";
export { fnv1a, placementPositions, type PlacementPosition } from "./placement";
export { REFRESH_MS, usePromotionSlot, type PromotionSlot } from "./use-slot";
export { useInFeedPlacements, type InFeedPlacement } from "./use-placements";
export { PromotionCard, type PromotionCardProps, type PromotionCardVariant } from "./card";
export { PromotionListItem, PromotionsAfter, resultPlacements } from "./in-feed";
export {
  SyncPromotionDialog,
  type SyncPromotionDialogProps,
  useSyncPromotion,
  type SyncPromotion,
  AUTO_CLOSE_MS,
  WAIT_MS,
} from "./sync-dialog";
