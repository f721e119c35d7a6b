// The bookmarks section: public Threads posts saved from discovery, 25 a page,
// by collection and search text, with the collections' own changes. The
// archive worker holds everything; the section keeps only the page on screen.
import { Loader2 } from "lucide-react";
import { Fragment, type ReactNode, useEffect, useRef, useState } from "react";
import { countKey, messageText, useI18n } from "@/i18n";
import {
  Button,
  Input,
  NativeSelect,
  returnFocus,
  sameControlInList,
  TruncatedText,
  UnreadList,
} from "@/kits/components";
import { toast, useFeedback } from "@/notifications";
import { PromotionsAfter, useInFeedPlacements } from "@/promotions";
import { useWorkspace, WORKER_GONE } from "@/app/workspace-context";
import { profileName } from "@/client";
import { bookmarksCatalogue } from "@/bookmarking/catalogue";
import { postNameValues } from "@/bookmarking/post-name";
import {
  ALL,
  type Bookmark,
  canCreate,
  canDelete,
  canGoBack,
  canGoForward,
  canRename,
  type Collection,
  MAX_NAME_CHARS,
  MAX_SEARCH_CHARS,
  PAGE_SIZE,
  readCollections,
  readSearchResult,
  type SearchResult,
  sameSelection,
  type Selection,
  selectionTitle,
  steppedBackOffset,
} from "./rules";

const LOAD_NOTICE_ID = "bookmarks-load";
// The list entry of all saved posts, as the focus finds it.
const ALL_ENTRY = "all";
// The section's label, as every section's frame has it.
const TITLE_ID = "section-bookmarks-title";

export function BookmarksSection() {
  return (
    <bookmarksCatalogue.Provider>
      <Bookmarks />
    </bookmarksCatalogue.Provider>
  );
}

function Bookmarks() {
  const own = bookmarksCatalogue.useI18n();
  const { t, formatNumber, formatDate } = own;
  const { t: tMain } = useI18n();
  const feedback = useFeedback();
  // `archiveRevision`: the archive changed under the list (a restore the worker undid takes its bookmarks away).
  // `archiveUnavailable`: the list shows the archive as unavailable instead, asking nothing.
  // `archiveRecovered`: the worker answers again, so a list that showed it gone loads again.
  const { gateway, archiveRevision, archiveUnavailable, archiveRecovered, onRetryArchive } = useWorkspace();

  const [selection, setSelection] = useState<Selection>(ALL);
  const [query, setQuery] = useState("");
  const [offset, setOffset] = useState(0);
  const [reload, setReload] = useState(0);
  const [result, setResult] = useState<SearchResult>({ items: [], total: 0 });
  const [collections, setCollections] = useState<Collection[]>([]);
  const [loading, setLoading] = useState(true);
  // Why the last load failed, shown beside Try again while it stands (null: it did not fail).
  const [failure, setFailure] = useState<{ value: unknown } | null>(null);
  const failed = failure !== null;
  const [busy, setBusy] = useState(false);
  const [searchText, setSearchText] = useState("");
  const [newName, setNewName] = useState("");
  const [renameText, setRenameText] = useState("");
  const [opening, setOpening] = useState<string | null>(null);
  // Checked and set synchronously, so a second change in the same moment is refused.
  const changing = useRef(false);
  const openingRef = useRef<string | null>(null);
  const load = useRef<AbortController | null>(null);
  // Shown unavailable: Try again reads every list of the archive again.
  const retryReadsArchive = useRef(false);
  // Why the last load failed (null: it did not), and whether its notice is raised.
  const loadFailure = useRef<{ value: unknown } | null>(null);
  const noticeRaised = useRef(false);
  const loadFailed = (value: unknown) => {
    loadFailure.current = { value };
    setFailure({ value });
    feedback.error({ id: LOAD_NOTICE_ID, description: messageText(value, tMain, t("error")) });
    noticeRaised.current = true;
  };

  // One load per selection, search text, offset, reload and change of the archive; a newer one cancels the older.
  useEffect(() => {
    const controller = new AbortController();
    load.current = controller;
    retryReadsArchive.current = false;
    loadFailure.current = null;
    setLoading(true);
    setFailure(null);
    void (async () => {
      try {
        const [page, list] = await Promise.all([
          gateway.bookmarks.search({ selection, query, offset, limit: PAGE_SIZE }, controller.signal),
          gateway.bookmarks.listCollections(controller.signal),
        ]);
        if (controller.signal.aborted) return;
        const read = readSearchResult(page);
        setResult(read);
        setCollections(readCollections(list));
        if (noticeRaised.current) toast.dismiss(LOAD_NOTICE_ID);
        noticeRaised.current = false;
        const back = steppedBackOffset(offset, read.items.length);
        if (back !== null) {
          // The next load clears the flag.
          setOffset(back);
          return;
        }
      } catch (error) {
        if (controller.signal.aborted) return;
        loadFailed(error);
      }
      if (!controller.signal.aborted) setLoading(false);
    })();
    return () => controller.abort();
    // The texts and the notice host do not start a load.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [gateway, selection, query, offset, reload, archiveRevision]);

  const unavailableSeen = useRef(archiveUnavailable);
  useEffect(() => {
    if (Object.is(unavailableSeen.current, archiveUnavailable)) return;
    unavailableSeen.current = archiveUnavailable;
    load.current?.abort();
    retryReadsArchive.current = true;
    setLoading(false);
    loadFailed(WORKER_GONE);
    // The texts and the notice host do not show it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [archiveUnavailable]);

  const recoveredSeen = useRef(archiveRecovered);
  useEffect(() => {
    if (Object.is(recoveredSeen.current, archiveRecovered)) return;
    recoveredSeen.current = archiveRecovered;
    if (loadFailure.current?.value === WORKER_GONE) setReload((count) => count + 1);
  }, [archiveRecovered]);

  const selected =
    selection.kind === "collection" ? (collections.find((entry) => entry.id === selection.collectionId) ?? null) : null;

  // The rename field starts from the name of each newly chosen collection (also
  // when the first collections list arrives), not again after a reload of the same one.
  useEffect(() => {
    if (selected) setRenameText(selected.name);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected?.id]);

  const choose = (next: Selection) => {
    if (sameSelection(next, selection)) return;
    setSelection(next);
    setOffset(0);
  };

  /** Runs one change at a time; true when it succeeded. A change while another runs sends nothing. */
  const change = async (run: () => Promise<unknown>): Promise<boolean> => {
    if (changing.current) return false;
    changing.current = true;
    setBusy(true);
    try {
      await run();
      setReload((count) => count + 1);
      return true;
    } catch (error) {
      feedback.error({ description: messageText(error, tMain, t("error")) });
      return false;
    } finally {
      changing.current = false;
      setBusy(false);
    }
  };

  const create = async () => {
    if (!canCreate(newName, busy)) return;
    if (await change(() => gateway.bookmarks.createCollection({ name: newName }))) setNewName("");
  };

  const rename = async () => {
    if (!selected || !canRename(renameText, selected.name, busy)) return;
    await change(() => gateway.bookmarks.renameCollection({ collectionId: selected.id, name: renameText }));
  };

  const remove = async () => {
    if (!selected || !canDelete(selected, busy)) return;
    if (!(await change(() => gateway.bookmarks.deleteCollection(selected.id)))) return;
    // Delete goes with the collection: the focus goes to the collection beside it in the list (the next, else the
    // one before), else to All saved posts, which the list now shows.
    const index = collections.findIndex((entry) => entry.id === selected.id);
    const neighbours = [collections[index + 1], collections[index - 1]].filter((entry) => entry !== undefined);
    const entry = (id: string) => () => sectionRef.current?.querySelector(`[data-collection-id="${CSS.escape(id)}"]`);
    returnFocus([...neighbours.map((neighbour) => entry(neighbour.id)), entry(ALL_ENTRY)]);
    choose(ALL);
  };

  const open = async (bookmark: Bookmark) => {
    const url = bookmark.post.permalink;
    if (!url || openingRef.current === bookmark.id) return;
    openingRef.current = bookmark.id;
    setOpening(bookmark.id);
    try {
      await gateway.archive.openOriginal(url);
    } catch (error) {
      feedback.error({ description: messageText(error, tMain, t("error")) });
    } finally {
      openingRef.current = null;
      setOpening(null);
    }
  };

  const title = selectionTitle(selection, collections);
  const retry = () => {
    keepListPlace();
    if (retryReadsArchive.current) onRetryArchive();
    else setReload((count) => count + 1);
  };
  // What could not be read is said in both columns, the saved posts' beside the Try again that reads both (one
  // read, one Try again); the collections' counts and the saved posts' count are of lists not read, so they are
  // not shown meanwhile.
  const reason = failure === null ? null : messageText(failure.value, tMain, t("error"));
  const unread = reason === null ? null : <UnreadList reason={reason} retryLabel={t("retry")} onRetry={retry} />;

  // The list is drawn again after each change and each retry: the focus comes back to the same control of the
  // bookmark now in the same place (the next one after a removal), else to the first bookmark, else to the search
  // field once the list has answered (empty or failed).
  const sectionRef = useRef<HTMLElement>(null);
  const loadingRef = useRef(loading);
  loadingRef.current = loading;
  const keepListPlace = () => {
    const items = () => [...(sectionRef.current?.querySelectorAll('li[data-slot="bookmark"]') ?? [])];
    returnFocus([
      ...sameControlInList(items),
      () => items()[0]?.querySelector("select, button:not(:disabled)"),
      () => (loadingRef.current ? null : document.getElementById("bookmarks-search")),
    ]);
  };

  return (
    <div className="mx-auto w-full max-w-6xl px-6 py-8">
      <section
        ref={sectionRef}
        data-section="bookmarks"
        data-slot="bookmarks"
        aria-labelledby={TITLE_ID}
        className="grid gap-8 md:grid-cols-[16rem_minmax(0,1fr)]"
      >
        <aside className="flex flex-col gap-4">
          <h1 id={TITLE_ID} className="text-2xl font-semibold">
            {t("title")}
          </h1>
          <nav aria-label={t("collections")}>
            <ul className="flex flex-col gap-1">
              <NavEntry
                id={ALL_ENTRY}
                current={selection.kind === "all"}
                onChoose={() => choose(ALL)}
                label={t("all")}
              />
              <NavEntry
                current={selection.kind === "uncollected"}
                onChoose={() => choose({ kind: "uncollected" })}
                label={t("uncollected")}
              />
              {collections.map((entry) => (
                <NavEntry
                  key={entry.id}
                  id={entry.id}
                  current={selection.kind === "collection" && selection.collectionId === entry.id}
                  onChoose={() => choose({ kind: "collection", collectionId: entry.id })}
                  label={entry.name}
                  count={failed ? undefined : formatNumber(entry.bookmarkCount)}
                />
              ))}
            </ul>
            {reason === null ? null : <UnreadList reason={reason} className="px-3" />}
          </nav>
          <form
            className="flex flex-col gap-2"
            onSubmit={(event) => {
              event.preventDefault();
              void create();
            }}
          >
            <label htmlFor="bookmarks-new-collection" className="text-sm font-medium">
              {t("name")}
            </label>
            <Input
              id="bookmarks-new-collection"
              required
              maxLength={MAX_NAME_CHARS}
              placeholder={t("name")}
              value={newName}
              onChange={(event) => setNewName(event.target.value)}
            />
            <Button type="submit" disabled={!canCreate(newName, busy)}>
              {t("create")}
            </Button>
          </form>
        </aside>

        <div className="flex min-w-0 flex-col gap-6">
          <header className="flex flex-col gap-1">
            <h2 className="wrap-long-words text-xl font-semibold">{"name" in title ? title.name : t(title.key)}</h2>
            <p className="text-muted-foreground">{t("description")}</p>
          </header>
          {selected && (
            <div className="flex flex-wrap items-end gap-2">
              <form
                className="flex items-end gap-2"
                onSubmit={(event) => {
                  event.preventDefault();
                  void rename();
                }}
              >
                <Input
                  aria-label={t("rename")}
                  maxLength={MAX_NAME_CHARS}
                  value={renameText}
                  onChange={(event) => setRenameText(event.target.value)}
                />
                <Button type="submit" disabled={!canRename(renameText, selected.name, busy)}>
                  {t("rename")}
                </Button>
              </form>
              <Button
                type="button"
                intent="destructive"
                disabled={!canDelete(selected, busy)}
                onClick={() => void remove()}
              >
                {t("delete")}
              </Button>
            </div>
          )}
          <form
            role="search"
            className="flex items-end gap-2"
            onSubmit={(event) => {
              event.preventDefault();
              // The same text again on the first page changes nothing, so nothing reloads.
              setQuery(searchText);
              setOffset(0);
            }}
          >
            <label htmlFor="bookmarks-search" className="sr-only">
              {t("search")}
            </label>
            <Input
              id="bookmarks-search"
              type="search"
              maxLength={MAX_SEARCH_CHARS}
              placeholder={t("search")}
              value={searchText}
              onChange={(event) => setSearchText(event.target.value)}
            />
            <Button type="submit" disabled={loading}>
              {t("search")}
            </Button>
          </form>

          <BookmarkList
            loading={loading}
            unread={unread}
            items={result.items}
            collections={collections}
            opening={opening}
            formatDate={(value) => formatDate(value, { dateStyle: "medium", timeStyle: "short" })}
            onMove={(bookmark, collectionId) => {
              keepListPlace();
              void change(() => gateway.bookmarks.move({ bookmarkId: bookmark.id, collectionId }));
            }}
            onRemove={(bookmark) => {
              keepListPlace();
              void change(() => gateway.bookmarks.remove(bookmark.id));
            }}
            onOpen={(bookmark) => void open(bookmark)}
          />

          <footer className="flex items-center justify-between gap-2">
            <span className="text-sm text-muted-foreground">
              {failed ? null : t(countKey(own, result.total, "count"), { count: formatNumber(result.total) })}
            </span>
            <div className="flex gap-2">
              <Button
                type="button"
                disabled={!canGoBack(offset, loading)}
                onClick={() => setOffset((value) => Math.max(0, value - PAGE_SIZE))}
              >
                {t("previous")}
              </Button>
              <Button
                type="button"
                disabled={!canGoForward(offset, result.total, loading)}
                onClick={() => setOffset((value) => value + PAGE_SIZE)}
              >
                {t("next")}
              </Button>
            </div>
          </footer>
        </div>
      </section>
    </div>
  );
}

function NavEntry({
  id,
  current,
  onChoose,
  label,
  count,
}: {
  /** Where the focus finds the entry: a collection's id, or ALL_ENTRY. */
  id?: string;
  current: boolean;
  onChoose: () => void;
  label: string;
  count?: string;
}) {
  return (
    <li>
      <button
        type="button"
        data-collection-id={id}
        aria-current={current ? "page" : undefined}
        className="flex w-full items-center justify-between gap-2 rounded-md px-3 py-2 text-left text-sm hover:bg-tertiary-hover aria-[current=page]:bg-secondary aria-[current=page]:font-medium"
        onClick={onChoose}
      >
        <TruncatedText>{label}</TruncatedText>
        {count !== undefined && <span className="text-xs text-muted-foreground tabular-nums">{count}</span>}
      </button>
    </li>
  );
}

function BookmarkList({
  loading,
  unread,
  items,
  collections,
  opening,
  formatDate,
  onMove,
  onRemove,
  onOpen,
}: {
  loading: boolean;
  /** Shown in place of the list while it could not be read. */
  unread: ReactNode;
  items: Bookmark[];
  collections: Collection[];
  opening: string | null;
  formatDate: (value: string) => string;
  onMove: (bookmark: Bookmark, collectionId: string | null) => void;
  onRemove: (bookmark: Bookmark) => void;
  onOpen: (bookmark: Bookmark) => void;
}) {
  const { t } = bookmarksCatalogue.useI18n();
  const { t: tMain } = useI18n();
  // Called on every render so the list keeps one seed while the section is shown.
  const placements = useInFeedPlacements(items.length, "zadodadBookmarks");
  if (loading)
    return (
      <p role="status" className="flex items-center gap-2 text-sm text-muted-foreground">
        <Loader2 aria-hidden className="size-4 animate-spin" />
        {t("load")}
      </p>
    );
  if (unread) return unread;
  if (items.length === 0)
    return (
      <div className="flex flex-col gap-1 py-8 text-center">
        <p className="font-medium">{t("empty")}</p>
        <p className="text-sm text-muted-foreground">{t("emptyHint")}</p>
      </div>
    );
  return (
    <ul aria-label={t("title")} className="flex flex-col gap-3">
      {items.map((bookmark, index) => {
        // Each control names its post, so that the list's controls differ to a screen reader.
        const post = t("post", postNameValues(bookmark.post, formatDate));
        const named = (action: string) => t("named", { action: t(action), post });
        return (
          <Fragment key={bookmark.id}>
            <li data-slot="bookmark" className="flex flex-col gap-2 rounded-md border p-3">
              <div className="flex flex-wrap items-baseline justify-between gap-2">
                <span className="wrap-long-words text-sm font-medium">@{profileName(bookmark.post.profileId)}</span>
                <span className="text-xs text-muted-foreground">{formatDate(bookmark.post.publishedAt)}</span>
              </div>
              <p className="wrap-long-words whitespace-pre-line">{bookmark.post.text}</p>
              <div className="flex flex-wrap items-center gap-2">
                {/* A select is as wide as its longest option: it may shrink to the card, cutting a long collection
                  name with an ellipsis, whose whole text the select then offers on hover and focus. */}
                <label className="flex min-w-0 items-center gap-2 text-sm">
                  {t("move")}
                  {/* Each change moves the post at once: the arrows never look through the collections here. */}
                  <NativeSelect
                    choiceOnly
                    size="sm"
                    variant="outline"
                    className="w-auto min-w-0"
                    aria-label={named("move")}
                    value={bookmark.collectionId ?? ""}
                    onChange={(event) => onMove(bookmark, event.target.value === "" ? null : event.target.value)}
                  >
                    <option value="">{t("uncollected")}</option>
                    {collections.map((entry) => (
                      <option key={entry.id} value={entry.id}>
                        {entry.name}
                      </option>
                    ))}
                  </NativeSelect>
                </label>
                <Button
                  type="button"
                  size="sm"
                  loading={opening === bookmark.id}
                  loadingLabel={tMain("common.loading")}
                  disabled={!bookmark.post.permalink}
                  aria-label={named("original")}
                  onClick={() => onOpen(bookmark)}
                >
                  {t("original")}
                </Button>
                <Button
                  type="button"
                  size="sm"
                  intent="destructive"
                  aria-label={named("remove")}
                  onClick={() => onRemove(bookmark)}
                >
                  {t("remove")}
                </Button>
              </div>
            </li>
            <PromotionsAfter placements={placements} count={index + 1} />
          </Fragment>
        );
      })}
    </ul>
  );
}
