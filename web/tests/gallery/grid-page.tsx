// The grid kit on a page of its own: 100,000 generated rows with a frozen
// column, row selection and a supplemental row, for the page tests.
// `?scroll=window` lets the page scroll instead of the grid's own box;
// `?rows=N&cell=H` changes the row count and height (the archive bench compares against it).
import "./gallery.css";
import { StrictMode, useMemo } from "react";
import { createRoot } from "react-dom/client";
import { applyTheme } from "@/boot/theme";
import { DirozuvoGrid, type GridColumn } from "@/kits/grid";

interface Row {
  id: string;
  caption: string;
  likes: number;
  replies: number;
  views: number;
  published: string;
  kind: string;
}

const params = new URLSearchParams(location.search);
const ROWS = Number(params.get("rows")) || 100_000;
const CELL_HEIGHT = Number(params.get("cell")) || 44;
const schema: GridColumn[] = [
  { itemSelector: "caption", header: "Caption", columnWidth: 280 },
  { itemSelector: "likes", header: "Likes", columnWidth: 110, group: { id: "metrics", header: "Metrics" } },
  { itemSelector: "replies", header: "Replies", columnWidth: 110, group: { id: "metrics", header: "Metrics" } },
  { itemSelector: "views", header: "Views", columnWidth: 110, group: { id: "metrics", header: "Metrics" } },
  { itemSelector: "published", header: "Published", columnWidth: 200 },
  { itemSelector: "kind", header: "Kind", columnWidth: 160 },
];

function GridPage() {
  applyTheme(params.get("theme") === "dark" ? "dark" : "light", "paper");
  const windowMode = params.get("scroll") === "window";
  const items = useMemo(
    () =>
      Array.from({ length: ROWS }, (_, i): Row => ({
        id: `post-${i}`,
        caption: `Post number ${i}`,
        likes: (i * 7919) % 1000,
        replies: (i * 104729) % 97,
        views: (i * 31) % 100000,
        published: new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString(),
        kind: i % 3 === 0 ? "repost" : "post",
      })),
    [],
  );
  const supplementalRows = useMemo(
    () => [{ id: "promo-1", afterRowId: "post-2", rowSpan: 2, content: <div className="p-3 text-sm">Promotion</div> }],
    [],
  );
  return (
    <main className="p-4">
      <DirozuvoGrid<Row>
        initialItems={items}
        getRowId={(row) => row.id}
        initialSchema={schema}
        selectionMode="row"
        useFreezing
        freezingColumnCount={1}
        cellHeight={CELL_HEIGHT}
        scrollMode={windowMode ? "window" : "container"}
        height={560}
        supplementalRows={supplementalRows}
        totalRowCount={ROWS}
        gridLabel="Posts"
      />
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <GridPage />
  </StrictMode>,
);
