// One promotion per slot and occurrence: fetched, checked and its image loaded
// before it shows; forgotten every REFRESH_MS, on a language change and on dismiss.
import { useCallback, useEffect, useRef, useState } from "react";
import { type Locale, useI18n } from "@/i18n";
import { fetchZadodadAd } from "./commands";
import { preloadImage } from "./image";
import { type AdOccurrence, type AdSlot, parsePromotion, type Promotion } from "./record";

export const REFRESH_MS = 300_000;

interface Current {
  promotion: Promotion;
  key: string;
}

export interface PromotionSlot {
  promotion: Promotion | null;
  dismiss: () => void;
  refresh: () => void;
}

/**
 * `active` false holds the slot without fetching (an in-feed position the list
 * is too short for, or a list that hides its promotions for now).
 */
export function usePromotionSlot(slot: AdSlot, occurrence: AdOccurrence, active = true): PromotionSlot {
  const locale = useI18n().locale as Locale;
  const [current, setCurrent] = useState<Current | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [counter, setCounter] = useState(0);
  // The request whose answer is in (or on its way): set aside while inactive, it is not asked again.
  const fetched = useRef<string | null>(null);
  const inputs = `${slot}\u0000${locale}\u0000${occurrence}`;
  const request = `${inputs}\u0000${counter}`;

  useEffect(() => {
    if (dismissed || !active || fetched.current === request) return;
    let live = true;
    let settled = false;
    fetched.current = request;
    void (async () => {
      try {
        const promotion = parsePromotion(await fetchZadodadAd(slot, locale, occurrence));
        if (!promotion || !live) return;
        await preloadImage(promotion.imageUrl);
        if (live) setCurrent({ promotion, key: inputs });
      } catch {
        // A failed fetch or image leaves the place empty; nothing is shown for it.
      } finally {
        settled = true;
      }
    })();
    return () => {
      live = false;
      // An answer dropped because the inputs changed is asked again when they come back.
      if (!settled && fetched.current === request) fetched.current = null;
    };
  }, [slot, locale, occurrence, request, inputs, dismissed, active]);

  useEffect(() => {
    if (dismissed) return;
    const timer = setInterval(() => {
      setCurrent(null);
      setCounter((value) => value + 1);
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [dismissed]);

  const dismiss = useCallback(() => {
    setDismissed(true);
    setCurrent(null);
  }, []);
  const refresh = useCallback(() => {
    setCurrent(null);
    setCounter((value) => value + 1);
  }, []);

  const promotion = !dismissed && current && current.key === inputs ? current.promotion : null;
  return { promotion, dismiss, refresh };
}
