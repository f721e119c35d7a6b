// A partner's promotion. Its action shows the target address but never follows
// it in the web view: the core opens it, after checking it, in the user's browser.
import { X } from "lucide-react";
import { type MouseEvent, useEffect, useRef, useState } from "react";
import { cn } from "@/kits/components";
import { useInsideSupplementalRow } from "@/kits/grid";
import { adCatalogue } from "./catalogue";
import { openZadodadAd, trackZadodadAd } from "./commands";
import type { Promotion } from "./record";

export type PromotionCardVariant = "banner" | "row" | "compact";

export interface PromotionCardProps {
  promotion: Promotion;
  onDismiss?: () => void;
  /** The image could not be loaded: the place gives the promotion up. */
  onUnavailable: () => void;
  variant?: PromotionCardVariant;
  className?: string;
}

export const IMPRESSION_THRESHOLD = 0.5;

/** One "impression" the first time the card is half visible; a card without delivery reports nothing. */
function useImpression(promotion: Promotion) {
  const ref = useRef<HTMLElement | null>(null);
  const { id, deliveryId } = promotion;
  useEffect(() => {
    const node = ref.current;
    if (!node || !deliveryId || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (!entries.some((entry) => entry.isIntersecting && entry.intersectionRatio >= IMPRESSION_THRESHOLD)) return;
        observer.disconnect();
        trackZadodadAd(id, deliveryId, "impression").catch(() => {});
      },
      { threshold: IMPRESSION_THRESHOLD },
    );
    observer.observe(node);
    return () => observer.disconnect();
  }, [id, deliveryId]);
  return ref;
}

function Card({ promotion, onDismiss, onUnavailable, variant = "banner", className }: PromotionCardProps) {
  const { t } = adCatalogue.useI18n();
  const [openError, setOpenError] = useState(false);
  const ref = useImpression(promotion);
  // Between a grid's rows the grid is one stop of the Tab key: its keys lead to the link and the dismiss button.
  const controlTabIndex = useInsideSupplementalRow() ? -1 : undefined;

  const open = async () => {
    setOpenError(false);
    try {
      await openZadodadAd(promotion.id);
    } catch {
      setOpenError(true);
      return;
    }
    if (promotion.deliveryId) trackZadodadAd(promotion.id, promotion.deliveryId, "click").catch(() => {});
  };
  const press = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    void open();
  };

  return (
    <section
      ref={ref}
      data-slot="product-ad-slot"
      data-variant={variant}
      aria-label={t("ad.label")}
      className={cn(
        "relative flex flex-col overflow-hidden rounded-lg border border-border bg-card text-card-foreground",
        variant === "row" && "mx-auto h-full w-[min(36rem,100%)] max-h-full",
        variant === "compact" && "text-sm",
        className,
      )}
      style={variant === "row" ? { aspectRatio: "16 / 9", maxWidth: "min(36rem, 100%)" } : undefined}
    >
      <img
        data-slot="zadodad-ad-chrome"
        src={promotion.imageUrl}
        alt=""
        referrerPolicy="no-referrer"
        onError={onUnavailable}
        className={cn("w-full object-cover", variant === "row" ? "min-h-0 flex-1" : "aspect-video")}
      />
      <div className="flex flex-col gap-1 p-3">
        <div
          data-slot="zadodad-ad-chrome"
          className={cn("text-xs text-muted-foreground", !openError && "pointer-events-none")}
        >
          <span>{`${t("ad.label")} · ${promotion.partnerName}`}</span>
          {openError ? (
            <p role="status" className="text-destructive-foreground">
              {t("ad.openError")}
            </p>
          ) : null}
        </div>
        <h3 className="font-medium">{promotion.title}</h3>
        {promotion.description ? <p className="text-muted-foreground">{promotion.description}</p> : null}
        <a
          href={promotion.ctaUrl}
          tabIndex={controlTabIndex}
          className="self-start text-primary-on-surface underline-offset-4 hover:underline"
          onClick={press}
          onAuxClick={press}
        >
          {`${promotion.ctaLabel}: ${promotion.title}`}
        </a>
      </div>
      {onDismiss ? (
        <button
          type="button"
          data-slot="zadodad-ad-chrome"
          aria-label={t("ad.dismiss")}
          tabIndex={controlTabIndex}
          onClick={onDismiss}
          className="absolute top-2 right-2 inline-flex size-7 items-center justify-center rounded-full bg-background/80 text-foreground hover:bg-background focus-visible:ring-2 focus-visible:ring-ring-focus focus-visible:outline-none [&_svg]:size-4"
        >
          <X aria-hidden />
        </button>
      ) : null}
    </section>
  );
}

export function PromotionCard(props: PromotionCardProps) {
  return (
    <adCatalogue.Provider>
      <Card {...props} />
    </adCatalogue.Provider>
  );
}
