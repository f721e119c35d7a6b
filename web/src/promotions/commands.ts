// The core's three promotion commands. The core alone knows a promotion's target
// address; the page only ever asks it to open one by id.
import { invoke } from "@/kits/bridge";
import type { Locale } from "@/i18n";
import type { AdOccurrence, AdSlot } from "./record";

export type AdEvent = "impression" | "click";

export const fetchZadodadAd = (slot: AdSlot, locale: Locale, occurrence: AdOccurrence) =>
  invoke<unknown>("fetch_zadodad_ad", { slot, locale, occurrence: occurrence === 2 ? 2 : null });

export const trackZadodadAd = (promotionId: string, deliveryId: string, event: AdEvent) =>
  invoke<null>("track_zadodad_ad", { promotionId, deliveryId, event });

export const openZadodadAd = (promotionId: string) => invoke<null>("open_zadodad_ad", { promotionId });
