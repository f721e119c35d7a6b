// The archive's folders panel, calendar and post detail on a page of their own
// for the page tests, talking to the worker through the real client (the page
// test's mock core answers). `?theme=dark` for dark; `?post=<id>` opens a post.
import "./gallery.css";
import { StrictMode, useMemo, useState } from "react";
import { createRoot } from "react-dom/client";
import { applyTheme } from "@/boot/theme";
import { createWorkerGateway } from "@/client";
import { I18nProvider } from "@/i18n";
import { ZadodadToastHostProvider } from "@/notifications";
import { ArchiveCalendar, type SearchFn } from "@/sections/archive/calendar";
import type { FolderSelection } from "@/sections/archive/filter-conventions";
import { FoldersPanel, useFolderList } from "@/sections/archive/folders";
import { PostDetailSheet } from "@/sections/archive/post-detail";

const accounts = [
  {
    id: "acc-amy",
    platform: "threads" as const,
    username: "amy",
    displayName: null,
    avatarUrl: null,
    connectedAt: "2026-01-01T00:00:00.000Z",
    permissions: ["threads_basic", "threads_manage_insights", "threads_delete"],
    status: "connected" as const,
  },
];

function ArchiveParts() {
  const params = new URLSearchParams(location.search);
  applyTheme(params.get("theme") === "dark" ? "dark" : "light", "paper");
  const gateway = useMemo(() => createWorkerGateway(accounts), []);
  const [revision, setRevision] = useState(0);
  const list = useFolderList(gateway.archive.listFolders, revision);
  const [selection, setSelection] = useState<FolderSelection>({ kind: "all" });
  const [anchor, setAnchor] = useState<string | null>(params.get("date") ?? "2026-02-01");
  const [day, setDay] = useState<string | null>(null);
  const [postId, setPostId] = useState<string | null>(params.get("post"));
  const search = gateway.archive.searchPosts as SearchFn;
  return (
    <main data-archive-parts="" className="mx-auto grid max-w-6xl grid-cols-[16rem_1fr] gap-6 p-6">
      <FoldersPanel
        folders={list.folders}
        loading={list.loading}
        busy={list.loading}
        loadError={list.error}
        selection={selection}
        gateway={gateway.archive}
        onSelectionChange={setSelection}
        onFoldersChanged={() => setRevision((n) => n + 1)}
      />
      <div>
        <pre data-selection="" className="sr-only">
          {JSON.stringify(selection)}
        </pre>
        <ArchiveCalendar
          search={search}
          filter={null}
          sort="newest"
          timeZone="UTC"
          refreshRevision={String(revision)}
          anchorDate={anchor}
          selectedDay={day}
          onAnchorDateChange={setAnchor}
          onSelectedDayChange={setDay}
          onOpenPost={setPostId}
        />
      </div>
      {postId ? (
        <PostDetailSheet
          postId={postId}
          accounts={accounts}
          gateway={gateway.archive}
          timeZone="UTC"
          features={{ insights: true, replies: true }}
          onClose={() => setPostId(null)}
          onDeleted={() => setPostId(null)}
        />
      ) : null}
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nProvider locale="en" timezone="UTC">
      <ZadodadToastHostProvider>
        <ArchiveParts />
      </ZadodadToastHostProvider>
    </I18nProvider>
  </StrictMode>,
);
