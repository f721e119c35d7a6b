// The promotion shown while "Sync posts" starts imports: closable only after a
// short wait, and gone by itself after AUTO_CLOSE_MS.
import { X } from "lucide-react";
import { type ReactNode, type RefObject, useEffect, useMemo, useRef, useState } from "react";
import { Button, Dialog, DialogContent, DialogDescription, DialogFooter, DialogTitle } from "@/kits/components";
import { PromotionCard } from "./card";
import { adCatalogue } from "./catalogue";
import type { Promotion } from "./record";
import { usePromotionSlot } from "./use-slot";

export const WAIT_MS = 5_000;
export const TICK_MS = 250;
export const AUTO_CLOSE_MS = 10_000;

/** The countdown's clock: the time, and a repeating tick with its stop. */
export interface CountdownClock {
  now: () => number;
  every: (ms: number, tick: () => void) => () => void;
}

const SYSTEM_CLOCK: CountdownClock = {
  now: () => Date.now(),
  every: (ms, tick) => {
    const timer = setInterval(tick, ms);
    return () => clearInterval(timer);
  },
};

export interface SyncPromotionDialogProps {
  promotion: Promotion;
  open: boolean;
  /** Asks the owner to close (countdown over and closed, or time up, or the image failed). */
  onClose: () => void;
  /** After the focus went back: the owner forgets its snapshot and refreshes the sync slot. */
  onClosed: () => void;
  /** Receives the focus after closing (the "Sync posts" status line). */
  focusAfterClose?: RefObject<HTMLElement | null>;
  /** The system clock unless a test drives its own. */
  clock?: CountdownClock;
}

function secondsLeft(elapsed: number): number {
  return Math.max(0, Math.ceil((WAIT_MS - elapsed) / 1000));
}

function Body({ promotion, open, onClose, onClosed, focusAfterClose, clock = SYSTEM_CLOCK }: SyncPromotionDialogProps) {
  const { t } = adCatalogue.useI18n();
  const [seconds, setSeconds] = useState(() => secondsLeft(0));
  const content = useRef<HTMLDivElement | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    if (!open) return;
    const started = clock.now();
    setSeconds(secondsLeft(0));
    let closed = false;
    const stop = clock.every(TICK_MS, () => {
      if (closed) return;
      const elapsed = clock.now() - started;
      setSeconds(secondsLeft(elapsed));
      if (elapsed >= AUTO_CLOSE_MS) {
        closed = true;
        stop();
        closeRef.current();
      }
    });
    return stop;
  }, [open, clock]);

  const closedRef = useRef(onClosed);
  closedRef.current = onClosed;
  const wasOpen = useRef(open);
  useEffect(() => {
    if (wasOpen.current && !open) {
      focusAfterClose?.current?.focus();
      closedRef.current();
    }
    wasOpen.current = open;
  }, [open, focusAfterClose]);

  const ready = seconds === 0;
  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!next && ready) onClose();
      }}
    >
      <DialogContent
        position="center"
        presentation="media"
        size="sm"
        showCloseButton={false}
        onEscapeKeyDown={(event) => {
          if (!ready) event.preventDefault();
        }}
        onPointerDownOutside={(event) => event.preventDefault()}
        onInteractOutside={(event) => event.preventDefault()}
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          content.current?.focus();
        }}
        // The focus goes where the owner says, in the effect below, not back to whatever opened it.
        onCloseAutoFocus={(event) => event.preventDefault()}
      >
        <div ref={content} tabIndex={-1} data-sync-ad-content="" className="outline-none">
          <DialogTitle className="sr-only">{t("ad.syncTitle")}</DialogTitle>
          <DialogDescription className="sr-only">{t("ad.syncDescription")}</DialogDescription>
          <PromotionCard
            promotion={promotion}
            onUnavailable={onClose}
            variant="compact"
            className="rounded-none border-0"
          />
          <DialogFooter className="flex items-center justify-between gap-3 p-3">
            <p className="text-sm">{t("ad.syncDescription")}</p>
            <Button type="button" variant="outline" size="sm" disabled={!ready} onClick={onClose}>
              {ready ? (
                <>
                  <X aria-hidden />
                  {t("ad.close")}
                </>
              ) : (
                t("ad.wait", { seconds })
              )}
            </Button>
          </DialogFooter>
        </div>
      </DialogContent>
    </Dialog>
  );
}

export function SyncPromotionDialog(props: SyncPromotionDialogProps) {
  return (
    <adCatalogue.Provider>
      <Body {...props} />
    </adCatalogue.Provider>
  );
}

/** The dialog as the "Sync posts" run shows it: removed when the run's owner closes it, by any path. */
function SyncDialogHost({
  promotion,
  onClose,
  onGone,
}: {
  promotion: Promotion;
  onClose: () => void;
  onGone: () => void;
}) {
  // Whatever closed it (the button, the time, the settled imports, a failure), the next run gets a new promotion.
  useEffect(() => () => onGone(), [onGone]);
  return <SyncPromotionDialog promotion={promotion} open onClose={onClose} onClosed={() => {}} />;
}

export interface SyncPromotion {
  /** The promotion to show for a run starting now, or null. */
  take: () => Promotion | null;
  render: (promotion: Promotion, onClose: () => void) => ReactNode;
}

/** The `zadodadSync` slot for the "Sync posts" control; `active` false holds it without fetching. */
export function useSyncPromotion(active = true): SyncPromotion {
  const slot = usePromotionSlot("zadodadSync", 1, active);
  const current = useRef<Promotion | null>(null);
  useEffect(() => {
    current.current = slot.promotion;
  }, [slot.promotion]);
  const { refresh } = slot;
  return useMemo(
    () => ({
      take: () => current.current,
      render: (promotion, onClose) => (
        <SyncDialogHost key={promotion.id} promotion={promotion} onClose={onClose} onGone={refresh} />
      ),
    }),
    [refresh],
  );
}
