// The archive's results, selection and bulk update bar on a page of their own,
// talking to whatever core the page test wires in (the mock core with its fake
// archive). `?theme=dark` for dark. The page records in
// `window.__archiveTimings` when each search was sent, answered and painted,
// for the bench.
import "./gallery.css";
import { StrictMode, useEffect, useMemo, useState } from "react";
import { createRoot } from "react-dom/client";
import { applyTheme } from "@/boot/theme";
import { createWorkerGateway } from "@/client/gateway";
import { I18nProvider } from "@/i18n";
import { ZadodadToastHostProvider } from "@/notifications";
import { BulkUpdateBar } from "@/sections/archive/bulk";
import {
  ArchiveResultsView,
  type ColumnState,
  columnStateFromLayout,
  readColumnLayout,
  type ResultsQuery,
  type Sort,
  useArchiveResults,
  writeColumnLayout,
} from "@/sections/archive/results";
import { EMPTY_SELECTION, type PostSelection } from "@/sections/archive/selection";

const ACCOUNTS = [
  { id: "acc-amy", platform: "threads" as const, username: "amy" },
  { id: "acc-bo", platform: "threads" as const, username: "bo_writes" },
  { id: "acc-cy", platform: "instagram" as const, username: "cy.photos" },
  { id: "acc-dee", platform: "instagram" as const, username: "dee" },
];
const FOLDERS = [
  { id: "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b01", path: "Work" },
  { id: "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b02", path: "Work / Drafts" },
  { id: "1f0c6a52-3b7d-4e8a-9c21-5d3e7f9a0b03", path: "Travel" },
];

interface Timing {
  page: number;
  sent: number;
  answered: number | null;
}
declare global {
  interface Window {
    __archiveTimings?: Timing[];
    /** When the first result row or card was on screen (the frame after it entered the document). */
    __archivePainted?: number;
  }
}
const timings: Timing[] = (window.__archiveTimings = []);
const firstRow = new MutationObserver(() => {
  if (!document.querySelector("[data-grid-row], [data-archive-card]")) return;
  firstRow.disconnect();
  requestAnimationFrame(() => setTimeout(() => (window.__archivePainted = performance.now()), 0));
});
firstRow.observe(document.documentElement, { childList: true, subtree: true });

function ArchivePage() {
  const params = new URLSearchParams(location.search);
  applyTheme(params.get("theme") === "dark" ? "dark" : "light", "paper");
  const gateway = useMemo(() => {
    const real = createWorkerGateway(
      ACCOUNTS.map((account) => ({
        ...account,
        displayName: null,
        avatarUrl: null,
        connectedAt: "2026-11-01T00:00:00Z",
        permissions: [],
        status: "connected" as const,
      })),
    );
    return {
      ...real.archive,
      searchPosts: (payload: unknown, signal?: AbortSignal) => {
        const timing: Timing = { page: (payload as { page: number }).page, sent: performance.now(), answered: null };
        timings.push(timing);
        return real.archive.searchPosts(payload, signal).then((reply) => {
          timing.answered = performance.now();
          return reply;
        });
      },
    };
  }, []);
  const [sort, setSort] = useState<Sort>("newest");
  const [revision, setRevision] = useState(0);
  const [selection, setSelection] = useState<PostSelection>(EMPTY_SELECTION);
  const [selectionRevision, setSelectionRevision] = useState(0);
  const [initialLayout] = useState(() => readColumnLayout(null));
  const [columnState, setColumnState] = useState<ColumnState>(() =>
    initialLayout ? columnStateFromLayout(initialLayout) : [],
  );
  const query: ResultsQuery = useMemo(() => ({ filter: null, sort, timezone: "UTC" }), [sort]);
  const controls = useArchiveResults({ gateway, query, inputRevision: revision });
  useEffect(() => {
    document.documentElement.dataset.archiveStatus = controls.state.status;
  }, [controls.state.status]);

  const changeSelection = (next: PostSelection, fromOutside: boolean) => {
    setSelection(next);
    if (fromOutside) setSelectionRevision((value) => value + 1);
  };

  return (
    <main data-archive-harness="" className="mx-auto flex max-w-[1400px] flex-col gap-3 p-4">
      <h1 className="text-lg font-semibold">Archive</h1>
      <ArchiveResultsView
        controls={controls}
        mode="list"
        sort={sort}
        accounts={ACCOUNTS}
        unfiltered
        rangeChosen={false}
        columnState={columnState}
        initialLayout={initialLayout}
        selection={selection}
        selectionRevision={selectionRevision}
        onOpenPost={() => undefined}
        onOpenOriginal={() => undefined}
        onOpenAccounts={() => undefined}
        onSortChange={setSort}
        onColumnStateChange={setColumnState}
        onSaveLayout={(layout) => writeColumnLayout({ viewId: null, viewName: null, layout })}
        onSelectionChange={(next) => changeSelection(next, false)}
      />
      <BulkUpdateBar
        gateway={gateway}
        filter={null}
        folders={FOLDERS}
        selection={selection}
        timezone="UTC"
        total={controls.state.total}
        onClearSelection={() => changeSelection(EMPTY_SELECTION, true)}
        onApplied={() => setRevision((value) => value + 1)}
      />
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nProvider locale="en" timezone="UTC">
      <ZadodadToastHostProvider>
        <ArchivePage />
      </ZadodadToastHostProvider>
    </I18nProvider>
  </StrictMode>,
);
