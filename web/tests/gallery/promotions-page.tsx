// In-feed promotions in a list of 60 entries and the "Sync posts" promotion
// dialog, on a page of their own over whatever core the page test wires in.
// `?seed=` fixes the list's seed so the test knows the positions.
import "./gallery.css";
import { Fragment, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import {
  PromotionListItem,
  PromotionsProvider,
  SyncPromotionDialog,
  type Promotion,
  useInFeedPlacements,
  usePromotionSlot,
} from "@/promotions";
import { I18nProvider } from "@/i18n";

const ENTRIES = 60;
const seed = new URLSearchParams(location.search).get("seed");
if (seed) crypto.randomUUID = () => seed as ReturnType<Crypto["randomUUID"]>;

function List() {
  const placements = useInFeedPlacements(ENTRIES, "zadodadBookmarks");
  return (
    <ul className="flex max-w-xl flex-col gap-3 p-4" aria-label="Saved posts">
      {Array.from({ length: ENTRIES }, (_, index) => (
        <Fragment key={index}>
          <li className="h-24 rounded-md border border-border p-3">Saved post {index + 1}</li>
          {placements
            .filter((placement) => placement.afterOrganicCount === index + 1)
            .map((placement) => (
              <PromotionListItem key={placement.ordinal} placement={placement} />
            ))}
        </Fragment>
      ))}
    </ul>
  );
}

function Sync() {
  const slot = usePromotionSlot("zadodadSync", 1);
  const [snapshot, setSnapshot] = useState<Promotion | null>(null);
  const [open, setOpen] = useState(false);
  const status = useRef<HTMLParagraphElement>(null);
  return (
    <div className="flex items-center gap-3 p-4">
      <button
        type="button"
        disabled={!slot.promotion}
        onClick={() => {
          setSnapshot(slot.promotion);
          setOpen(true);
        }}
      >
        Sync posts
      </button>
      <p ref={status} tabIndex={-1} data-sync-status="">
        Syncing
      </p>
      {snapshot ? (
        <SyncPromotionDialog
          promotion={snapshot}
          open={open}
          onClose={() => setOpen(false)}
          onClosed={() => {
            setSnapshot(null);
            slot.refresh();
          }}
          focusAfterClose={status}
        />
      ) : null}
    </div>
  );
}

createRoot(document.getElementById("root")!).render(
  <I18nProvider locale="en" timezone="UTC">
    <PromotionsProvider>
      <Sync />
      <List />
    </PromotionsProvider>
  </I18nProvider>,
);
