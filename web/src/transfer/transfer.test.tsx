import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type ReactNode, useEffect } from "react";
import { toast } from "sonner";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { createMockCore, type MockCore } from "../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../tests/mock-core/install";
import { createWorkerGateway } from "@/client";
import { I18nProvider } from "@/i18n";
import { ZadodadToastHostProvider } from "@/notifications";
import { SyncStatus, TaskProgressProvider, useTaskProgressStore } from "@/tasks";
import { BackupCard } from "./backup-card";
import { CsvTransfer, type CsvTransferProps } from "./csv-popover";
import { DefaultFolderCard, folderLines } from "./default-folder-card";
import { baseName, shortList } from "./files";
import en from "@/i18n/main/en.json";
import { taskProgress } from "../../tests/unit/task-progress";

import { TooltipProvider } from "@/kits/components";
import { installFocusKeeper } from "@/kits/components/focus-return";
import { installDomShims } from "@/kits/components/test-support";

beforeAll(installDomShims);

let uninstall: (() => void) | null = null;
afterEach(() => {
  uninstall?.();
  uninstall = null;
  // Notices live in one store for the page; start each case without the last one's.
  toast.dismiss();
});

function nativeCore(options: Parameters<typeof createMockCore>[0] = {}): MockCore {
  const core = createMockCore(options);
  uninstall = installMockCore(core);
  return core;
}

const Shell = ({ children, locale = "en" }: { children: ReactNode; locale?: string }) => (
  <I18nProvider locale={locale} timezone="UTC">
    <ZadodadToastHostProvider>{children}</ZadodadToastHostProvider>
  </I18nProvider>
);

const t = (key: string, values: Record<string, unknown> = {}) =>
  ((en as Record<string, string>)[key] ?? key).replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));

const deferred = <T,>() => {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
};

// A progress report of a transfer task; a failed one carries the key of an undone apply.
const taskReport = (kind: "csv-import" | "backup-import") => (id: string, phase: string, sequence: number) =>
  taskProgress(kind, id, phase, sequence, {
    errorKey: phase === "failed" ? "archive.error.localDatabase" : null,
  });
describe("file lists", () => {
  it.each([
    ["/home/amy/backup.json", "backup.json"],
    ["C:\\Users\\amy\\backup.part2.json", "backup.part2.json"],
    ["/home/amy/Exports/", "Exports"],
    ["plain.csv", "plain.csv"],
  ])("the name of %s is %s", (path, name) => {
    expect(baseName(path)).toBe(name);
  });

  it.each([
    [3, 3, 0],
    [4, 4, 0],
    [6, 4, 2],
  ])("%i files show %i names and %i more", (count, shown, more) => {
    const list = shortList(Array.from({ length: count }, (_, index) => `/b/f${index}.json`));
    expect(list.names).toHaveLength(shown);
    expect(list.more).toBe(more);
  });
});

describe("backup card", () => {
  it("a cancelled export shows nothing: no text, no notice", async () => {
    const core = nativeCore();
    render(<BackupCard />, { wrapper: Shell });
    await userEvent.click(screen.getByRole("button", { name: "Export backup" }));
    await waitFor(() => expect(core.callsOf("export_archive_backup")).toHaveLength(1));
    await waitFor(() => expect(screen.getByRole("button", { name: "Export backup" })).toBeEnabled());
    expect(screen.getByRole("status")).toBeEmptyDOMElement();
    expect(screen.queryByText("Something went wrong")).toBeNull();
    // The warning texts reach the core with the placeholder left for it to fill.
    expect(core.callsOf("export_archive_backup")[0]!.args.cloudWarning.message).toContain("{service}");
  });

  it("a backup written as 6 files names four of them and 'and 2 more'; the lines follow the language", async () => {
    const core = nativeCore({ backup: { parts: 6 } });
    core.answerDialogs("/home/amy/Backups/zadodad.backup.json");
    const view = render(
      <Shell>
        <BackupCard />
      </Shell>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Export backup" }));
    const status = screen.getByRole("status");
    expect(
      await within(status).findByText("Backup saved to /home/amy/Backups/zadodad.backup.json"),
    ).toBeInTheDocument();
    expect(
      within(status).getByText("Saved the backup as 6 files in /home/amy/Backups. Keep them together when you move it"),
    ).toBeInTheDocument();
    expect(
      within(status)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual([
      "zadodad.backup.json",
      "zadodad.backup.part2.json",
      "zadodad.backup.part3.json",
      "zadodad.backup.part4.json",
      "and 2 more",
    ]);
    view.rerender(
      <Shell locale="ja">
        <BackupCard />
      </Shell>,
    );
    expect(
      within(status).getByText("バックアップを/home/amy/Backups/zadodad.backup.jsonに保存しました"),
    ).toBeInTheDocument();
  });

  it.each([
    [
      "archive.error.importPartsMissing",
      "Some files of this backup are missing. Put every backup file in the same folder on your computer and try again",
    ],
    ["archive.error.importPartsMixed", "These files come from different backups. Choose the files of one backup"],
    ["archive.error.importFailed", t("backup.error")],
    ["native.error.sidecarTimeout", t("backup.error")],
  ])("a preview failing with %s says so in the card's words", async (key, text) => {
    nativeCore({ backup: { problem: key } }).answerDialogs("/home/amy/b.json");
    render(<BackupCard />, { wrapper: Shell });
    await userEvent.click(screen.getByRole("button", { name: "Import backup" }));
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("previews, imports after confirmation and offers the reload", async () => {
    const counts = {
      accountGroups: { add: 1, reuse: 0 },
      folders: { add: 2, reuse: 1 },
      posts: { add: 1200, reuse: 30 },
      insights: { add: 5, reuse: 0 },
      savedViews: { add: 0, reuse: 0 },
      bookmarkCollections: { add: 0, reuse: 0 },
      publicBookmarks: { add: 0, reuse: 0 },
      postContinuations: { add: 0, reuse: 0 },
    };
    const core = nativeCore({ backup: { parts: 3, counts } });
    core.answerDialogs("/home/amy/b.json");
    const reload = vi.fn();
    render(<BackupCard reload={reload} />, { wrapper: Shell });
    await userEvent.click(screen.getByRole("button", { name: "Import backup" }));
    const dialog = await screen.findByRole("dialog", { name: "Import this backup?" });
    expect(within(dialog).getByText("This backup has 3 files, all found in the same folder")).toBeInTheDocument();
    expect([...dialog.querySelectorAll("dt")].map((node) => node.textContent)).toEqual([
      "Offline archive groups",
      "Folders",
      "Posts",
      "Insight records",
      "Saved views",
      "Bookmark collections",
      "Bookmarks",
      "Your thread continuations",
    ]);
    expect(within(dialog).getByText("1,200 new / 30 existing")).toBeInTheDocument();
    await userEvent.click(within(dialog).getByRole("button", { name: "Import data" }));
    expect(await screen.findByText(t("backup.imported"))).toBeInTheDocument();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(core.callsOf("apply_archive_backup_import")[0]!.args.importId).toMatch(/^[0-9a-f-]{36}$/);
    await userEvent.click(screen.getByRole("button", { name: "Reload app" }));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["completed", "Backup restored", 0],
    ["failed", "Restore stopped", 1],
  ] as const)(
    "a restore heard only at its start and its end (%s) is told as a restore",
    async (last, text, changes) => {
      const core = nativeCore();
      core.answerDialogs("/home/amy/b.json");
      let tasks: ReturnType<typeof renderWithTasks> | null = null;
      // The core's own request ids: the page never learns them.
      core.on("preview_archive_backup_import", (_args, mock) => {
        reportedAs(tasks!, "backup-import", "core-preview-1")("completed");
        return { importId: "imp-b", preview: { partCount: 1, counts: mock.state.backup.counts } };
      });
      core.on("apply_archive_backup_import", () => {
        reportedAs(tasks!, "backup-import", "core-apply-1")(last);
        if (last === "failed") throw "archive.error.importFailed";
        return { imported: true };
      });
      tasks = renderAnnouncing(<BackupCard reload={() => {}} />);
      await userEvent.click(screen.getByRole("button", { name: "Import backup" }));
      const dialog = await screen.findByRole("dialog", { name: "Import this backup?" });
      await waitFor(() => expect(announced()).toBe("Backup files checked. Nothing has been restored yet"));
      await userEvent.click(within(dialog).getByRole("button", { name: "Import data" }));
      await waitFor(() => expect(announced()).toBe(text));
      expect(tasks.state!.archiveChanges).toBe(changes);
    },
  );

  it("confirming after the core forgot the preview (900 s) shows the generic backup error", async () => {
    const core = nativeCore();
    core.answerDialogs("/home/amy/b.json");
    render(<BackupCard />, { wrapper: Shell });
    await userEvent.click(screen.getByRole("button", { name: "Import backup" }));
    const dialog = await screen.findByRole("dialog");
    core.state.clock += 900_000;
    await userEvent.click(within(dialog).getByRole("button", { name: "Import data" }));
    expect(await screen.findByText(t("backup.error"))).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(screen.queryByRole("button", { name: "Reload app" })).toBeNull();
  });

  it("a backup task reported running holds the card and shows its row until it ends", async () => {
    const core = nativeCore();
    const tasks = renderWithTasks(<BackupCard />);
    const task = (phase: string, sequence: number) =>
      taskProgress("backup-import", "restore-1", phase, sequence, { completed: 40, total: 100 });
    act(() => tasks.report(task("applying", 1)));
    expect(screen.getByRole("button", { name: "Export backup" })).toBeDisabled();
    expect(screen.getByText("Restoring backup")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Import backup" }));
    expect(core.callsOf("preview_archive_backup_import")).toHaveLength(0);
    act(() => tasks.report(task("completed", 2)));
    expect(screen.getByRole("button", { name: "Export backup" })).toBeEnabled();
  });

  it("a restore that an earlier worker left unfinished, undone at its next start, is told until the next action", async () => {
    const core = nativeCore();
    const tasks = renderWithTasks(<BackupCard />);
    const report = taskReport("backup-import");
    // A restore of this session that failed has reported its progress before: its notice tells it.
    act(() => tasks.report(report("restore-1", "applying", 1)));
    act(() => tasks.report(report("restore-1", "failed", 2)));
    expect(screen.queryByText("Restore stopped")).toBeNull();
    // The worker's report at its start: the restore it undid.
    act(() => tasks.report(report("undone-restore-0", "failed", 1)));
    const stopped = document.querySelector('[data-slot="backup-stopped"]') as HTMLElement;
    expect(within(stopped).getByText("Restore stopped")).toBeInTheDocument();
    expect(within(stopped).getByText(t("archive.error.localDatabase"))).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Import backup" })).toBeEnabled();
    // The worker's session ending again changes nothing of what the user was told.
    act(() => tasks.reset("native.error.sidecarUnavailable"));
    expect(
      within(document.querySelector('[data-slot="backup-stopped"]') as HTMLElement).getByText("Restore stopped"),
    ).toBeInTheDocument();
    // The card's next action puts it away.
    await userEvent.click(screen.getByRole("button", { name: "Export backup" }));
    await waitFor(() => expect(core.callsOf("export_archive_backup")).toHaveLength(1));
    await waitFor(() => expect(document.querySelector('[data-slot="backup-stopped"]')).toBeNull());
  });

  it("a second click while an export runs is ignored", async () => {
    const core = nativeCore();
    const pending = deferred<null>();
    core.on("export_archive_backup", () => pending.promise);
    render(<BackupCard />, { wrapper: Shell });
    const button = screen.getByRole("button", { name: "Export backup" });
    await userEvent.click(button);
    await userEvent.click(screen.getByRole("button", { name: "Import backup" }));
    expect(core.callsOf("preview_archive_backup_import")).toHaveLength(0);
    await act(async () => pending.resolve(null));
    await waitFor(() => expect(button).toBeEnabled());
  });
});

/** `children` under a task-progress store of its own; `report` hands the store a worker's task report. */
function renderWithTasks(children: ReactNode) {
  type Store = ReturnType<typeof useTaskProgressStore>;
  const tasks: { report: Store["report"]; reset: Store["reset"]; state: Store["state"] | null } = {
    report: () => {},
    reset: () => {},
    state: null,
  };
  function WithTasks() {
    const store = useTaskProgressStore();
    tasks.state = store.state;
    useEffect(() => {
      tasks.report = store.report;
      tasks.reset = store.reset;
    }, [store.report, store.reset]);
    return <TaskProgressProvider value={store}>{children}</TaskProgressProvider>;
  }
  render(<WithTasks />, { wrapper: Shell });
  return tasks;
}

/** The import reports as the core passes them on when the page is slow: the first, then only the last. */
const reportedAs = (tasks: ReturnType<typeof renderWithTasks>, kind: "csv-import" | "backup-import", id: string) => {
  const report = taskReport(kind);
  return (last: "completed" | "failed") => {
    act(() => tasks.report(report(id, "reading", 1)));
    act(() => tasks.report(report(id, last, 4)));
  };
};

/** A card beside the sidebar's compact status, whose live region `announced` reads. */
const renderAnnouncing = (card: ReactNode) =>
  renderWithTasks(
    <>
      {card}
      <TooltipProvider>
        <div data-testid="announced">
          <SyncStatus compact syncJobs={[]} />
        </div>
      </TooltipProvider>
    </>,
  );

/** What the sidebar's live region says. */
const announced = () => document.querySelector("[data-testid=announced] [aria-live]")?.textContent ?? "";

function csvProps(core: MockCore, overrides: Partial<CsvTransferProps> = {}): CsvTransferProps {
  void core;
  return {
    canExport: true,
    canImport: true,
    filter: { kind: "all" },
    sort: { field: "publishedAt", direction: "desc" },
    timezone: "Asia/Tokyo",
    operations: createWorkerGateway([]).csv,
    onImported: () => {},
    ...overrides,
  };
}

const openCsv = async () => {
  await userEvent.click(screen.getByRole("button", { name: "CSV backup" }));
  return screen.findByRole("dialog");
};

const previewReply = (extra: Record<string, unknown> = {}) => ({
  importId: "imp-1",
  validRows: 3,
  skippedRows: 1,
  inserted: 2,
  updated: 1,
  unchanged: 0,
  issues: [],
  ...extra,
});

describe("CSV popover", () => {
  it.each([
    ["all", { posts: 7, rows: 9, files: [{ path: "/d/zadodad.csv" }] }, "Exported 7 posts."],
    ["account", { rows: 9, files: [{ path: "/d/zadodad-amy.csv" }] }, "Exported 9 posts."],
  ])("grouping %s is sent with the filter, sort and zone; the reply says %s", async (grouping, reply, text) => {
    const core = nativeCore();
    core.answerDialogs("/d/zadodad.csv").setSidecar("csv.export", () => reply);
    render(<CsvTransfer {...csvProps(core)} />, { wrapper: Shell });
    const popover = await openCsv();
    if (grouping === "account") {
      await userEvent.click(within(popover).getByRole("radio", { name: "Per account" }));
      expect(within(popover).getByText(/named with its handle/)).toBeInTheDocument();
    }
    await userEvent.click(within(popover).getByRole("button", { name: "Export matching posts" }));
    expect(await within(popover).findByText(text)).toBeInTheDocument();
    const call = core.callsOf("export_archive_csv")[0]!;
    expect(call.args.request).toEqual({
      filter: { kind: "all" },
      timezone: "Asia/Tokyo",
      sort: { field: "publishedAt", direction: "desc" },
      grouping,
    });
    expect(call.args.requestId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("a preview with no valid rows cannot be applied; of 15 issues the first 12 show", async () => {
    const core = nativeCore();
    const issues = Array.from({ length: 15 }, (_, index) =>
      index % 2 ? { row: index + 2, errorKey: "csv.issue.date" } : { fileName: "a.csv", row: index + 2, errorKey: "x" },
    );
    core.answerDialogs("/d/in.csv").setSidecar("csv.preview_import", () => previewReply({ validRows: 0, issues }));
    render(<CsvTransfer {...csvProps(core)} />, { wrapper: Shell });
    const popover = await openCsv();
    await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
    const section = await within(popover).findByRole("region", { name: "Review before importing" });
    expect(within(section).getByText("0 rows can be imported. 1 row will be skipped.")).toBeInTheDocument();
    // A screen reader hears what the preview found, as it hears an import's outcome.
    expect(within(popover).getByRole("status")).toHaveTextContent("0 rows can be imported. 1 row will be skipped.");
    expect(within(popover).getByRole("button", { name: "Import valid rows" })).toBeDisabled();
    const shown = within(popover.querySelector("[data-slot=csv-issues]") as HTMLElement).getAllByRole("listitem");
    expect(shown).toHaveLength(12);
    expect(shown[0]).toHaveTextContent("Row 2 in a.csv needs a fix");
    expect(shown[1]).toHaveTextContent("Row 3 needs attention.");
  });

  it.each([
    ["csv.issue.date", "Row 4 needs attention. A date is not written like 2024-01-31T09:00:00+09:00."],
    ["csv.issue.columns", "Row 4 needs attention. It has another number of cells than the header row."],
    ["csv.issue.duplicate", "Row 4 needs attention. An earlier row has the same post."],
    // A key the interface does not know shows the row alone.
    ["csv.issue.unknown", "Row 4 needs attention."],
  ])("a row skipped for %s says why", async (errorKey, text) => {
    const core = nativeCore();
    core
      .answerDialogs("/d/in.csv")
      .setSidecar("csv.preview_import", () => previewReply({ issues: [{ row: 4, errorKey }] }));
    render(<CsvTransfer {...csvProps(core)} />, { wrapper: Shell });
    const popover = await openCsv();
    await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
    const issues = await within(popover).findByRole("list");
    expect(within(issues).getByRole("listitem").textContent?.replace(/\s+/g, " ")).toBe(text);
  });

  it.each([
    ["rows that change nothing", { updated: 4, unchanged: 64 }, "Existing posts left as they are: 64"],
    ["none", { updated: 4, unchanged: 0 }, null],
  ])(
    "the preview counts the held posts a file updates apart from those it leaves as they are: %s",
    async (_, counts, text) => {
      const core = nativeCore();
      core.answerDialogs("/d/in.csv").setSidecar("csv.preview_import", () => previewReply(counts));
      render(<CsvTransfer {...csvProps(core)} />, { wrapper: Shell });
      const popover = await openCsv();
      await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
      expect(await within(popover).findByText("Existing posts to update: 4")).toBeInTheDocument();
      if (text) expect(within(popover).getByText(text)).toBeInTheDocument();
      else expect(within(popover).queryByText(/left as they are/)).toBeNull();
    },
  );

  it("an import that an earlier worker left unfinished, undone at its next start, is told until the next action", async () => {
    const core = nativeCore();
    core.answerDialogs("/d/in.csv").setSidecar("csv.preview_import", () => previewReply());
    const tasks = renderWithTasks(<CsvTransfer {...csvProps(core)} />);
    const report = taskReport("csv-import");
    const popover = await openCsv();
    // An import of this session that failed has reported its progress before: its notice tells it.
    act(() => tasks.report(report("import-1", "applying", 1)));
    act(() => tasks.report(report("import-1", "failed", 2)));
    expect(within(popover).queryByText("CSV import stopped")).toBeNull();
    // The worker's report at its start: the import it undid.
    act(() => tasks.report(report("undone-0f6c", "failed", 1)));
    const stopped = popover.querySelector('[data-slot="csv-stopped"]') as HTMLElement;
    expect(within(stopped).getByText("CSV import stopped")).toBeInTheDocument();
    expect(within(stopped).getByText(t("archive.error.localDatabase"))).toBeInTheDocument();
    expect(within(popover).getByRole("button", { name: "Preview a CSV" })).toBeEnabled();
    // The popover's next action puts it away.
    await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
    await within(popover).findByRole("button", { name: "Import valid rows" });
    await waitFor(() => expect(popover.querySelector('[data-slot="csv-stopped"]')).toBeNull());
  });

  // The core passes on only a task's newest report: a short import can reach the page without its
  // "applying" report. What the page asked for decides what is said and whether the lists read again.
  it.each([
    ["completed", "CSV import finished", 0],
    ["failed", "CSV import stopped", 1],
  ] as const)(
    "an import heard only at its start and its end (%s) is told as an import",
    async (last, text, changes) => {
      const core = nativeCore();
      core.answerDialogs("/d/in.csv");
      let tasks: ReturnType<typeof renderWithTasks> | null = null;
      core.setSidecar("csv.preview_import", (_payload, { requestId }) => {
        reportedAs(tasks!, "csv-import", requestId)("completed");
        return previewReply();
      });
      core.setSidecar("csv.apply_import", (_payload, { requestId }) => {
        reportedAs(tasks!, "csv-import", requestId)(last);
        if (last === "failed") throw "archive.error.localDatabase";
        return { inserted: 3, updated: 3, skipped: 0 };
      });
      tasks = renderAnnouncing(<CsvTransfer {...csvProps(core)} />);
      const popover = await openCsv();
      await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
      await waitFor(() => expect(announced()).toBe("CSV files checked. Nothing has been imported yet"));
      await userEvent.click(await within(popover).findByRole("button", { name: "Import valid rows" }));
      await waitFor(() => expect(announced()).toBe(text));
      expect(tasks.state!.archiveChanges).toBe(changes);
    },
  );

  it("after Enter on the import button the focus stays in the popover, on Preview", async () => {
    const core = nativeCore();
    const apply = deferred<unknown>();
    core
      .answerDialogs("/d/in.csv")
      .setSidecar("csv.preview_import", () => previewReply())
      .setSidecar("csv.apply_import", () => apply.promise);
    render(<CsvTransfer {...csvProps(core)} />, { wrapper: Shell });
    const popover = await openCsv();
    await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
    const button = await within(popover).findByRole("button", { name: "Import valid rows" });
    act(() => button.focus());
    await userEvent.keyboard("{Enter}");
    // While it runs the button keeps the focus: it is inactive, not disabled.
    await waitFor(() => expect(button).toHaveAttribute("aria-disabled", "true"));
    expect(button).toHaveFocus();
    await act(async () => apply.resolve({ inserted: 2, updated: 1, skipped: 1 }));
    expect(await within(popover).findByText("Added 2, updated 1, skipped 1 posts.")).toBeInTheDocument();
    await waitFor(() => expect(within(popover).getByRole("button", { name: "Preview a CSV" })).toHaveFocus());
  });

  it("applies the held preview through the worker, then reloads the archive; its line follows the language", async () => {
    const core = nativeCore();
    core
      .answerDialogs("/d/in.csv")
      .setSidecar("csv.preview_import", () => previewReply())
      .setSidecar("csv.apply_import", () => ({ inserted: 2, updated: 1, skipped: 1 }));
    const onImported = vi.fn();
    const props = csvProps(core, { onImported });
    const view = render(
      <Shell>
        <CsvTransfer {...props} />
      </Shell>,
    );
    const popover = await openCsv();
    await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
    await userEvent.click(await within(popover).findByRole("button", { name: "Import valid rows" }));
    expect(await within(popover).findByText("Added 2, updated 1, skipped 1 posts.")).toBeInTheDocument();
    expect(core.callsOf("sidecar_request").map((call) => [call.args.operation, call.args.payload])).toEqual([
      ["csv.apply_import", { importId: "imp-1" }],
    ]);
    expect(onImported).toHaveBeenCalledTimes(1);
    expect(within(popover).queryByRole("button", { name: "Import valid rows" })).toBeNull();
    // The line follows a change of language.
    view.rerender(
      <Shell locale="ja">
        <CsvTransfer {...props} />
      </Shell>,
    );
    expect(within(popover).getByText("2件を追加、1件を更新、1件をスキップしました。")).toBeInTheDocument();
  });

  it.each([
    [
      "archive.error.importPartsMissing",
      "Some parts of this export are missing. Put every part in the same folder on your computer and try again",
    ],
    ["archive.error.importInvalidRows", t("archive.error.importInvalidRows")],
    ["csv.unknown", t("csv.importPreviewError")],
  ])("a preview failing with %s shows its text", async (key, text) => {
    const core = nativeCore();
    core.answerDialogs("/d/in.csv").setSidecar("csv.preview_import", () => {
      throw key;
    });
    render(<CsvTransfer {...csvProps(core)} />, { wrapper: Shell });
    const popover = await openCsv();
    await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
    expect(await screen.findByText(text)).toBeInTheDocument();
  });

  /**
   * The worker's staging of CSV previews: a preview is staged under a new id, and the first apply
   * that reaches it uses it up, whatever its outcome; an id it does not hold (expired, or lost to a
   * restart) is refused as expired. `fail` makes the next apply that reaches a stage fail so.
   */
  function csvWorker(core: MockCore) {
    const staged = new Set<string>();
    let next = 0;
    let fail: string | null = null;
    core.answerDialogs("/d/in.csv", "/d/in.csv");
    core.setSidecar("csv.preview_import", () => {
      const importId = `imp-${(next += 1)}`;
      staged.add(importId);
      return previewReply({ importId });
    });
    core.setSidecar("csv.apply_import", (payload) => {
      if (!staged.delete((payload as { importId: string }).importId)) throw "archive.error.importExpired";
      if (fail !== null) {
        const key = fail;
        fail = null;
        throw key;
      }
      return { inserted: 2, updated: 1, skipped: 1 };
    });
    return {
      forgetAll: () => staged.clear(),
      failNext: (key: string) => void (fail = key),
    };
  }

  const toastWith = (text: string) =>
    screen
      .getAllByText(text)
      .map((node) => node.closest("[data-sonner-toast]"))
      .filter((node) => node !== null);

  it("an expired preview goes with its button, is told once, and the notice offers to choose the file again", async () => {
    const core = nativeCore();
    const worker = csvWorker(core);
    render(<CsvTransfer {...csvProps(core)} />, { wrapper: Shell });
    let popover = await openCsv();
    await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
    const apply = await within(popover).findByRole("button", { name: "Import valid rows" });
    // The worker restarted meanwhile and holds the preview no more.
    worker.forgetAll();
    await userEvent.click(apply);
    await waitFor(() => expect(toastWith(t("archive.error.importExpired"))).toHaveLength(1));
    expect(within(popover).queryByRole("button", { name: "Import valid rows" })).toBeNull();
    expect(popover.querySelector("[data-slot=csv-preview]")).toBeNull();
    await waitFor(() => expect(within(popover).getByRole("button", { name: "Preview a CSV" })).toHaveFocus());
    // The notice's own offer, taken after the popover was closed: it opens again on the file
    // chosen again, and this preview applies.
    await userEvent.click(screen.getByRole("button", { name: "CSV backup" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const notice = toastWith(t("archive.error.importExpired"))[0]!;
    await userEvent.click(within(notice as HTMLElement).getByRole("button", { name: "Preview a CSV" }));
    popover = await screen.findByRole("dialog");
    await userEvent.click(await within(popover).findByRole("button", { name: "Import valid rows" }));
    expect(await within(popover).findByText("Added 2, updated 1, skipped 1 posts.")).toBeInTheDocument();
    expect(core.callsOf("preview_archive_csv_import")).toHaveLength(2);
    expect(core.callsOf("sidecar_request").map((call) => call.args.payload.importId)).toEqual(["imp-1", "imp-2"]);
  });

  it.each([
    // The worker used the preview up: another press could only say that it expired.
    ["archive.error.importFailed", false],
    ["native.error.sidecarUnavailable", false],
    // The core refused it before sending it: the preview is still the worker's.
    ["native.error.busy", true],
  ])("after an apply that failed with %s the preview is kept: %s", async (key, kept) => {
    const core = nativeCore();
    const worker = csvWorker(core);
    if (key === "native.error.busy") core.fail("sidecar_request", key);
    else worker.failNext(key);
    render(<CsvTransfer {...csvProps(core)} />, { wrapper: Shell });
    const popover = await openCsv();
    await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
    await userEvent.click(await within(popover).findByRole("button", { name: "Import valid rows" }));
    await waitFor(() => expect(toastWith(t(key))).toHaveLength(1));
    const notice = toastWith(t(key))[0] as HTMLElement;
    expect(within(notice).queryByRole("button", { name: "Preview a CSV" }) !== null).toBe(!kept);
    if (!kept) {
      expect(within(popover).queryByRole("button", { name: "Import valid rows" })).toBeNull();
      return;
    }
    const again = within(popover).getByRole("button", { name: "Import valid rows" });
    await waitFor(() => expect(again).toBeEnabled());
    await userEvent.click(again);
    expect(await within(popover).findByText("Added 2, updated 1, skipped 1 posts.")).toBeInTheDocument();
  });

  it("when import stops being possible a running preview is cancelled, but a sent apply is not", async () => {
    const core = nativeCore();
    const preview = deferred<unknown>();
    core.answerDialogs("/d/in.csv").setSidecar("csv.preview_import", () => preview.promise);
    const { rerender } = render(<CsvTransfer {...csvProps(core)} />, { wrapper: Shell });
    let popover = await openCsv();
    await userEvent.click(within(popover).getByRole("button", { name: "Preview a CSV" }));
    await waitFor(() => expect(core.callsOf("preview_archive_csv_import")).toHaveLength(1));
    rerender(<CsvTransfer {...csvProps(core, { canImport: false })} />);
    await waitFor(() => expect(core.callsOf("cancel_sidecar_request")).toHaveLength(1));
    expect(core.callsOf("cancel_sidecar_request")[0]!.args.requestId).toBe(
      core.callsOf("preview_archive_csv_import")[0]!.args.requestId,
    );
    await act(async () => preview.resolve(previewReply()));

    // A held preview, then an apply in flight when import stops being possible.
    const apply = deferred<unknown>();
    core
      .answerDialogs("/d/in.csv")
      .setSidecar("csv.preview_import", () => previewReply())
      .setSidecar("csv.apply_import", () => apply.promise);
    rerender(<CsvTransfer {...csvProps(core)} />);
    popover = screen.getByRole("dialog");
    await userEvent.click(await within(popover).findByRole("button", { name: "Preview a CSV" }));
    await userEvent.click(await within(popover).findByRole("button", { name: "Import valid rows" }));
    rerender(<CsvTransfer {...csvProps(core, { canImport: false })} />);
    await act(async () => apply.resolve({ inserted: 2, updated: 1, skipped: 0 }));
    expect(await within(popover).findByText("Added 2, updated 1, skipped 0 posts.")).toBeInTheDocument();
    expect(core.callsOf("cancel_sidecar_request")).toHaveLength(1);
  });
});

const folder = (extra: Record<string, unknown>) => ({
  platform: "other",
  desktopPath: "/home/amy/Desktop",
  customPath: null,
  customAvailable: false,
  desktopCloudService: null,
  customCloudService: null,
  ...extra,
});

describe("default folder", () => {
  it.each([
    ["not loaded yet", null, { name: "Desktop (default)", path: "…", missing: null, cloud: null, reset: false }],
    [
      "the Desktop",
      folder({}),
      { name: "Desktop (default)", path: "/home/amy/Desktop", missing: null, cloud: null, reset: false },
    ],
    [
      "a chosen folder",
      folder({ customPath: "/home/amy/Exports/", customAvailable: true }),
      { name: "Exports", path: "/home/amy/Exports/", missing: null, cloud: null, reset: true },
    ],
    [
      "a chosen folder that was deleted",
      folder({ customPath: "/home/amy/Gone", customAvailable: false }),
      {
        name: "Desktop (default)",
        path: "/home/amy/Desktop",
        missing: "The chosen folder can't be found, so windows open in Desktop.",
        cloud: null,
        reset: true,
      },
    ],
    [
      "a folder in iCloud Drive",
      folder({
        customPath: "/Users/amy/Library/Mobile Documents/com~apple~CloudDocs/Z",
        customAvailable: true,
        customCloudService: "icloudDrive",
      }),
      {
        name: "Z",
        path: "/Users/amy/Library/Mobile Documents/com~apple~CloudDocs/Z",
        missing: null,
        cloud: t("settings.defaultFolderCloud", { service: "iCloud Drive" }),
        reset: true,
      },
    ],
    [
      "a Desktop synced by another service",
      folder({ desktopCloudService: "other" }),
      {
        name: "Desktop (default)",
        path: "/home/amy/Desktop",
        missing: null,
        cloud: t("settings.defaultFolderCloud", { service: "a cloud storage service" }),
        reset: false,
      },
    ],
    [
      "no Desktop folder",
      folder({ desktopPath: null }),
      { name: "Desktop (default)", path: null, missing: null, cloud: null, reset: false, open: false },
    ],
    [
      "no Desktop folder, a chosen folder that was deleted",
      folder({ desktopPath: null, customPath: "/home/amy/Gone", customAvailable: false }),
      {
        name: "Desktop (default)",
        path: null,
        missing: "The chosen folder can't be found, so windows open in Desktop.",
        cloud: null,
        reset: true,
        open: false,
      },
    ],
    [
      "no Desktop folder, a chosen folder",
      folder({ desktopPath: null, customPath: "/home/amy/Exports", customAvailable: true }),
      { name: "Exports", path: "/home/amy/Exports", missing: null, cloud: null, reset: true, open: true },
    ],
  ])("%s", (_name, value, expected) => {
    const lines = folderLines(value as never, t);
    expect({
      name: lines.name,
      path: lines.path,
      missing: lines.missing,
      cloud: lines.cloud,
      reset: lines.showReset,
      ...("open" in expected ? { open: lines.showOpen } : {}),
    }).toEqual(expected);
  });

  it("with no Desktop folder the card offers no Open and shows no path", async () => {
    const core = nativeCore({ defaultFolder: { desktopPath: null } });
    render(<DefaultFolderCard />, { wrapper: Shell });
    // The card is read once its buttons are enabled: before the core's answer they are shown disabled.
    await waitFor(() => expect(screen.getByRole("button", { name: "Choose folder" })).toBeEnabled());
    expect(screen.queryByRole("button", { name: "Open folder" })).toBeNull();
    expect(document.querySelector('[data-slot="default-folder-path"]')).toBeNull();
    expect(core.state.opened).toEqual([]);
  });

  it("a folder the desktop will not open says so, not that the folder is gone", async () => {
    const core = nativeCore();
    core.fail("open_default_folder", "settings.error.defaultFolderOpenFailed");
    render(<DefaultFolderCard />, { wrapper: Shell });
    await userEvent.click(await screen.findByRole("button", { name: "Open folder" }));
    expect(await screen.findByText(t("settings.error.defaultFolderOpenFailed"))).toBeInTheDocument();
    expect(screen.queryByText("The folder can't be found. Choose another folder.")).toBeNull();
  });

  it("a deleted chosen folder shows the Desktop path, the missing note and reset, which the core obeys", async () => {
    const core = nativeCore({ defaultFolder: { customPath: "/home/amy/Gone", customAvailable: false } });
    render(<DefaultFolderCard />, { wrapper: Shell });
    expect(await screen.findByText("/home/amy/Desktop")).toBeInTheDocument();
    expect(screen.getByText("The chosen folder can't be found, so windows open in Desktop.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Reset to Desktop" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Reset to Desktop" })).toBeNull());
    expect(core.state.defaultFolder.customPath).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Open folder" }));
    await waitFor(() => expect(core.state.opened).toEqual(["/home/amy/Desktop"]));
  });

  it("a failed open offers to try again, and trying again runs the same action", async () => {
    const core = nativeCore();
    core.fail("open_default_folder", "settings.error.defaultFolderUnavailable");
    render(<DefaultFolderCard />, { wrapper: Shell });
    await userEvent.click(await screen.findByRole("button", { name: "Open folder" }));
    expect(await screen.findByText("The folder can't be found. Choose another folder.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(core.state.opened).toEqual(["/home/amy/Desktop"]));
  });

  it("a failed load leaves the buttons disabled", async () => {
    const core = nativeCore();
    core.fail("get_default_folder", "common.boom");
    render(<DefaultFolderCard />, { wrapper: Shell });
    // Told in the notice, and in the card beside a Try again.
    await waitFor(() => expect(screen.getAllByText(t("settings.defaultFolderLoadError"))).toHaveLength(2));
    expect(screen.getByRole("button", { name: "Choose folder" })).toBeDisabled();
  });

  it.each<[string, boolean, string, string]>([
    ["the folder", false, "Choose folder", "Open folder"],
    ["a failure again", true, "Try again", "the next card"],
  ])(
    "Try again pressed by keyboard, answered with %s: the focus goes to what the reading brings",
    async (_case, fails, lands, next) => {
      const core = nativeCore();
      core.fail("get_default_folder", "common.boom", 1);
      // The settings page: the card among others, the page's keeper around them.
      render(
        <div ref={(node) => (node ? installFocusKeeper(node) : undefined)}>
          <div>
            <DefaultFolderCard />
            <button type="button">the next card</button>
          </div>
        </div>,
        { wrapper: Shell },
      );
      const card = document.querySelector<HTMLElement>("[data-slot=default-folder-card]")!;
      const retry = await within(card).findByRole("button", { name: "Try again" });
      // The reading answers once the page has settled without the button.
      const reading = deferred<null>();
      core.on("get_default_folder", (_args, mock) =>
        reading.promise.then(() => {
          if (fails) throw "common.boom";
          return mock.state.defaultFolder;
        }),
      );
      retry.focus();
      await userEvent.keyboard("{Enter}");
      await waitFor(() => expect(card.querySelector("[data-list-unread]")).toBeNull());
      await act(() => new Promise((settled) => requestAnimationFrame(() => setTimeout(settled, 0))));
      reading.resolve(null);
      await waitFor(() => expect(within(card).getByRole("button", { name: lands })).toHaveFocus());
      await userEvent.tab();
      expect(screen.getByRole("button", { name: next })).toHaveFocus();
    },
  );

  it("a failed load says why in the card beside Try again, which reads the folder again", async () => {
    const core = nativeCore();
    core.fail("get_default_folder", "common.boom", 1);
    render(<DefaultFolderCard />, { wrapper: Shell });
    const card = document.querySelector<HTMLElement>("[data-slot=default-folder-card]")!;
    const unread = await waitFor(() => {
      const found = card.querySelector<HTMLElement>("[data-list-unread]");
      expect(found).not.toBeNull();
      return found!;
    });
    expect(within(unread).getByRole("status")).toHaveTextContent(t("settings.defaultFolderLoadError"));
    await userEvent.click(within(unread).getByRole("button", { name: "Try again" }));
    expect(await within(card).findByText("/home/amy/Desktop")).toBeInTheDocument();
    expect(card.querySelector("[data-list-unread]")).toBeNull();
    expect(within(card).getByRole("button", { name: "Choose folder" })).toBeEnabled();
  });
});
