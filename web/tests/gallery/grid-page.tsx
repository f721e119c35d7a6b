// The grid kit on a page of its own: 100,000 generated rows with a frozen
// column, row selection and a supplemental row, for the page tests.
// `?scroll=window` lets the page scroll instead of the grid's own box;
// `?rows=N&cell=H` changes the row count and height (the archive bench compares against it);
// `?thumbnails=1` shows a 48-pixel preview image beside the caption of two rows in five, as the
// archive's fake shows them (images and videos), with the same size, loading and host.
import "./gallery.css";
import { StrictMode, useMemo } from "react";
import { createRoot } from "react-dom/client";
import { applyTheme } from "@/boot/theme";
import { DirozuvoGrid, textOf, type GridCellProps, type GridColumn } from "@/kits/grid";

interface Row {
  id: string;
  caption: string;
  likes: number;
  replies: number;
  views: number;
  published: string;
  kind: string;
  thumbnail: string | null;
}

const params = new URLSearchParams(location.search);
const ROWS = Number(params.get("rows")) || 100_000;
const CELL_HEIGHT = Number(params.get("cell")) || 44;
const THUMBNAILS = params.get("thumbnails") === "1";
const schema: GridColumn[] = [
  { itemSelector: "caption", header: "Caption", columnWidth: 280 },
  { itemSelector: "likes", header: "Likes", columnWidth: 110, group: { id: "metrics", header: "Metrics" } },
  { itemSelector: "replies", header: "Replies", columnWidth: 110, group: { id: "metrics", header: "Metrics" } },
  { itemSelector: "views", header: "Views", columnWidth: 110, group: { id: "metrics", header: "Metrics" } },
  { itemSelector: "published", header: "Published", columnWidth: 200 },
  { itemSelector: "kind", header: "Kind", columnWidth: 160 },
];

// The caption beside its thumbnail, as the archive's text cell lays them out; other cells as text.
function ThumbnailCell({ cell }: { cell: GridCellProps }) {
  if (cell.itemSelector !== "caption") return textOf(cell.itemValue);
  const thumbnail = (cell.item as Row | undefined)?.thumbnail;
  return (
    <div className="flex h-full min-w-0 items-start gap-2 py-2">
      {thumbnail && (
        <img
          src={thumbnail}
          alt=""
          loading="lazy"
          decoding="async"
          width={48}
          height={48}
          className="size-12 shrink-0 rounded-md bg-muted object-cover"
        />
      )}
      <span className="min-w-0 flex-1 truncate">{textOf(cell.itemValue)}</span>
    </div>
  );
}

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
        thumbnail: i % 5 === 1 || i % 5 === 2 ? `https://cdn.example/grid/${i}.jpg` : null,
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
        renderCell={THUMBNAILS ? (cell) => <ThumbnailCell cell={cell} /> : undefined}
      />
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <GridPage />
  </StrictMode>,
);
