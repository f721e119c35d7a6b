import { act, render, renderHook, screen } from "@testing-library/react";
import { type ReactNode, useEffect } from "react";
import { describe, expect, it } from "vitest";
import type { AccountSummary, SyncJobSummary, TaskProgress } from "@/client";
import { taskProgress } from "../../tests/unit/task-progress";
import { I18nProvider } from "@/i18n";
import { TooltipProvider } from "@/kits/components";
import { TaskProgressProvider, useCurrentTask, useTaskProgressStore } from "./context";
import {
  announcementEntries,
  importPlan,
  initialAnnouncement,
  nextAnnouncement,
  syncProgress,
  syncStatus,
  taskDetail,
  taskPercent,
} from "./derive";
import {
  activeTasks,
  EMPTY_TASK_STATE,
  type ImportKind,
  type ImportRole,
  type TaskEntry,
  taskProgressReducer,
  type TaskProgressState,
} from "./store";
import { SyncStatus, TaskRow } from "./task-views";

const event = taskProgress;

const entry = (progress: TaskProgress, firstSeenOrder = 0): TaskEntry => ({
  ...progress,
  firstSeenOrder,
  failedAtFirstReport: false,
  applied: false,
  role: null,
});

const reportAll = (events: TaskProgress[], state: TaskProgressState = EMPTY_TASK_STATE) =>
  events.reduce((s, e) => taskProgressReducer(s, { type: "report", event: e }), state);

const job = (
  id: string,
  phase: SyncJobSummary["phase"],
  updatedAt: string,
  extra: Partial<SyncJobSummary> = {},
): SyncJobSummary => ({
  id,
  accountId: "acct-1",
  phase,
  completed: 0,
  total: null,
  startedAt: null,
  updatedAt,
  error: null,
  ...extra,
});

describe("task-progress reducer", () => {
  it("ignores a repeated or older event and accepts a newer one in place", () => {
    const first = reportAll([event("csv-export", "x", "preparing", 2)]);
    expect(taskProgressReducer(first, { type: "report", event: event("csv-export", "x", "writing", 2) })).toBe(first);
    expect(taskProgressReducer(first, { type: "report", event: event("csv-export", "x", "writing", 1) })).toBe(first);
    const next = reportAll([event("bulk-apply", "y", "applying", 1), event("csv-export", "x", "writing", 3)], first);
    expect(next.tasks.map((t) => [t.kind, t.phase, t.firstSeenOrder])).toEqual([
      ["csv-export", "writing", 0],
      ["bulk-apply", "applying", 1],
    ]);
    expect(next.nextOrder).toBe(2);
  });

  it("keeps the 8 most recently first-seen terminal tasks and every active one", () => {
    const events: TaskProgress[] = [event("search-index", "old-active", "building", 1)];
    for (let i = 0; i < 10; i += 1) {
      events.push(event("csv-export", `t${i}`, "writing", 1), event("csv-export", `t${i}`, "completed", 2));
    }
    const state = reportAll(events);
    expect(state.tasks.map((t) => t.id)).toEqual(["old-active", ...Array.from({ length: 8 }, (_, i) => `t${i + 2}`)]);
  });

  it("a reset fails running tasks, keeps finished ones, and lets the next generation's sequence 1 in", () => {
    const state = reportAll([event("csv-export", "run", "writing", 7), event("csv-export", "done", "completed", 9)]);
    const reset = taskProgressReducer(state, { type: "reset", errorKey: "native.error.sidecarUnavailable" });
    expect(reset.tasks.map((t) => [t.id, t.phase, t.errorKey, t.sequence])).toEqual([
      ["run", "failed", "native.error.sidecarUnavailable", 0],
      ["done", "completed", null, 0],
    ]);
    expect(reset.nextOrder).toBe(state.nextOrder);
    const again = reportAll([event("csv-export", "run", "preparing", 1)], reset);
    expect(again.tasks[0]).toMatchObject({ phase: "preparing", sequence: 1, firstSeenOrder: 0 });
  });

  // What the lists on screen take as a change of the archive under them.
  it.each<[string, TaskProgress[], number]>([
    [
      "a CSV import that failed while applying (the worker undid it)",
      [
        event("csv-import", "c", "reading", 1),
        event("csv-import", "c", "applying", 2),
        event("csv-import", "c", "failed", 3),
      ],
      1,
    ],
    [
      "a restore that failed while applying",
      [
        event("backup-import", "b", "reading", 1),
        event("backup-import", "b", "applying", 2),
        event("backup-import", "b", "failed", 3),
      ],
      1,
    ],
    [
      "the start's report of an import a kill left unfinished",
      [event("csv-import", "undone-c", "failed", 1, { errorKey: "archive.error.localDatabase" })],
      1,
    ],
    [
      "the same failure reported twice",
      [
        event("csv-import", "c", "applying", 1),
        event("csv-import", "c", "failed", 2),
        event("csv-import", "c", "failed", 2),
      ],
      1,
    ],
    [
      "a preview that failed while reading",
      [event("csv-import", "c", "reading", 1), event("csv-import", "c", "failed", 2)],
      0,
    ],
    ["a preview that completed", [event("csv-import", "c", "reading", 1), event("csv-import", "c", "completed", 2)], 0],
    [
      "an import that completed",
      [event("csv-import", "c", "applying", 1), event("csv-import", "c", "completed", 2)],
      0,
    ],
    ["an export that failed", [event("csv-export", "e", "writing", 1), event("csv-export", "e", "failed", 2)], 0],
    ["a bulk update that failed", [event("bulk-apply", "u", "applying", 1), event("bulk-apply", "u", "failed", 2)], 0],
  ])("archive changes: %s", (_name, events, changes) => {
    expect(reportAll(events).archiveChanges).toBe(changes);
  });

  // The page's own imports: what it asked for holds whatever reports the core passed on (it passes
  // only a task's newest report, so an apply's "applying" can be replaced by its end).
  it.each<[string, ImportKind, ImportRole, TaskProgress[], number]>([
    [
      "a CSV import that failed, heard only at its start and its end",
      "csv-import",
      "apply",
      [event("csv-import", "c", "reading", 1), event("csv-import", "c", "failed", 4)],
      1,
    ],
    ["a restore heard only at its failure", "backup-import", "apply", [event("backup-import", "b", "failed", 5)], 1],
    [
      "a CSV import that completed",
      "csv-import",
      "apply",
      [event("csv-import", "c", "reading", 1), event("csv-import", "c", "completed", 4)],
      0,
    ],
    [
      "a CSV preview that failed",
      "csv-import",
      "preview",
      [event("csv-import", "c", "reading", 1), event("csv-import", "c", "failed", 2)],
      0,
    ],
    // A preview of the other kind does not make a restore a preview.
    [
      "a restore that failed while a CSV file was previewed",
      "csv-import",
      "preview",
      [event("backup-import", "b", "applying", 2), event("backup-import", "b", "failed", 3)],
      1,
    ],
  ])("archive changes of the page's own import: %s", (_name, kind, role, events, changes) => {
    const started = taskProgressReducer(EMPTY_TASK_STATE, { type: "import", kind, role });
    expect(reportAll(events, started).archiveChanges).toBe(changes);
  });

  it("an import's role is the one the page last asked for, kept through later reports and a reset", () => {
    let state = taskProgressReducer(EMPTY_TASK_STATE, { type: "import", kind: "csv-import", role: "preview" });
    state = reportAll([event("csv-import", "p", "reading", 1), event("csv-import", "p", "completed", 2)], state);
    state = taskProgressReducer(state, { type: "import", kind: "csv-import", role: "apply" });
    state = reportAll([event("csv-import", "a", "reading", 1), event("backup-import", "b", "reading", 1)], state);
    state = taskProgressReducer(state, { type: "reset", errorKey: "native.error.sidecarUnavailable" });
    // The next start's report of the apply the reset stopped.
    state = reportAll([event("csv-import", "a", "failed", 1)], state);
    expect(state.tasks.map((t) => [t.kind, t.id, t.role])).toEqual([
      ["csv-import", "p", "preview"],
      ["csv-import", "a", "apply"],
      ["backup-import", "b", null],
    ]);
  });

  it("a reset counts as an archive change only when told the lists are stale", () => {
    const state = reportAll([event("csv-import", "c", "applying", 4)]);
    const gone = "native.error.sidecarUnavailable";
    expect(taskProgressReducer(state, { type: "reset", errorKey: gone }).archiveChanges).toBe(0);
    const stale = taskProgressReducer(state, { type: "reset", errorKey: gone, stale: true });
    expect(stale.archiveChanges).toBe(1);
    // The import it failed is not counted a second time by a later report of another task.
    expect(reportAll([event("csv-export", "e", "writing", 1)], stale).archiveChanges).toBe(1);
  });

  it("lists active tasks oldest first", () => {
    const state: TaskProgressState = {
      tasks: [entry(event("csv-export", "b", "writing", 1), 5), entry(event("csv-import", "a", "reading", 1), 2)],
      nextOrder: 6,
      archiveChanges: 0,
      importRoles: {},
    };
    expect(activeTasks(state).map((t) => t.id)).toEqual(["a", "b"]);
  });
});

describe("task details", () => {
  it.each<[string, TaskProgress, ReturnType<typeof taskDetail>]>([
    ["search index without a total", event("search-index", "s", "building", 1, { total: 0, completed: 3 }), null],
    [
      "search index 3 of 7",
      event("search-index", "s", "building", 1, { total: 7, completed: 3 }),
      { key: "taskProgress.detail.percent", values: { percent: 42 } },
    ],
    [
      "completed export in 3 parts",
      event("csv-export", "c", "completed", 1, { partsWritten: 3 }),
      { key: "taskProgress.detail.filesSaved", values: { count: 3 } },
    ],
    ["completed export in 1 part", event("csv-export", "c", "completed", 1, { partsWritten: 1 }), null],
    ["a failed task", event("bulk-apply", "b", "failed", 1, { total: 9, completed: 1 }), null],
    ["preparing", event("backup-export", "b", "preparing", 1, { total: 9 }), null],
    [
      "csv import applying past its total",
      event("csv-import", "c", "applying", 1, { total: 5, completed: 9 }),
      { key: "taskProgress.detail.posts", values: { completed: 5, total: 5 } },
    ],
    [
      "csv import reading files",
      event("csv-import", "c", "reading", 1, { total: 4, completed: 1 }),
      { key: "taskProgress.detail.files", values: { completed: 1, total: 4 } },
    ],
    ["backup import without a total", event("backup-import", "c", "applying", 1), null],
    [
      "export without a total",
      event("csv-export", "c", "writing", 1, { completed: 12 }),
      { key: "taskProgress.detail.postsSoFar", values: { completed: 12 } },
    ],
  ])("%s", (_name, progress, detail) => {
    expect(taskDetail(entry(progress))).toEqual(detail);
  });

  it.each([
    [{ phase: "writing", completed: 3, total: 7 }, 42],
    [{ phase: "writing", completed: 9, total: 7 }, 100],
    [{ phase: "preparing", completed: 3, total: 7 }, null],
    [{ phase: "writing", completed: 3, total: 0 }, null],
    [{ phase: "writing", completed: 3, total: null }, null],
  ])("percent of %o is %s", (task, percent) => {
    expect(taskPercent(task)).toBe(percent);
  });
});

describe("sync status and import plan", () => {
  it.each<[string, SyncJobSummary[], string, string | null]>([
    ["no jobs", [], "none", null],
    [
      "an active job wins over a newer finished one",
      [job("a", "fetching_posts", "2026-01-01"), job("b", "completed", "2026-02-01")],
      "active",
      "a",
    ],
    ["the newest active job", [job("a", "queued", "2026-01-01"), job("b", "connecting", "2026-01-02")], "active", "b"],
    [
      "equal times: the earlier in the list wins",
      [job("p", "paused", "2026-01-01"), job("c", "completed", "2026-01-01")],
      "stopped",
      "p",
    ],
    ["the newest is failed", [job("c", "completed", "2026-01-01"), job("f", "failed", "2026-01-02")], "stopped", "f"],
    [
      "the newest is completed",
      [job("f", "failed", "2026-01-01"), job("c", "completed", "2026-01-02")],
      "synced",
      "2026-01-02",
    ],
  ])("%s", (_name, jobs, kind, detail) => {
    const status = syncStatus(jobs);
    expect(status.kind).toBe(kind);
    if (status.kind === "active" || status.kind === "stopped") expect(status.job.id).toBe(detail);
    if (status.kind === "synced") expect(status.completedAt).toBe(detail);
  });

  it("shows the total only while insights are recorded", () => {
    expect(syncProgress(job("a", "fetching_posts", "t", { completed: 4, total: 10 }))).toEqual({
      barTotal: null,
      detail: { key: "sync.progressUnknown", values: { completed: 4 } },
    });
    expect(syncProgress(job("a", "fetching_insights", "t", { completed: 14, total: 10 }))).toEqual({
      barTotal: 10,
      detail: { key: "sync.progress", values: { completed: 10, total: 10 } },
    });
    expect(syncProgress(job("a", "queued", "t"))).toEqual({ barTotal: null, detail: null });
  });

  const account = (id: string, extra: Partial<AccountSummary> = {}): AccountSummary => ({
    id,
    platform: "threads",
    username: id,
    displayName: null,
    avatarUrl: null,
    connectedAt: "2026-01-01T00:00:00Z",
    permissions: ["threads_basic"],
    status: "connected",
    ...extra,
  });

  it("plans imports per eligible account", () => {
    expect(importPlan([account("x", { status: "needs_reconnect" })], []).kind).toBe("unavailable");
    const jobs = [
      job("j1", "completed", "2026-01-01", { accountId: "a" }),
      job("j2", "paused", "2026-01-02", { accountId: "b" }),
      job("j3", "fetching_posts", "2026-01-03", { accountId: "gone" }),
    ];
    expect(importPlan([account("a"), account("b")], jobs)).toEqual({
      kind: "ready",
      targets: [
        { accountId: "a", action: "start" },
        { accountId: "b", action: "resume", jobId: "j2" },
      ],
    });
    const blocked = importPlan([account("a")], [...jobs, job("j4", "queued", "2026-01-04", { accountId: "a" })]);
    expect(blocked).toMatchObject({ kind: "blocked", job: { id: "j4" } });
  });
});

describe("announcements", () => {
  const label = (key: string) => key;
  it("announces the last entry whose text changed", () => {
    const one = announcementEntries(syncStatus([job("a", "queued", "1")]), [], label);
    let memory = initialAnnouncement(one);
    expect(memory.current).toBe("sync.queued");
    const tasks = [entry(event("csv-export", "x", "writing", 1))];
    memory = nextAnnouncement(memory, announcementEntries(syncStatus([job("a", "connecting", "2")]), tasks, label));
    expect(memory.current).toBe("taskProgress.csvExport.writing");
    memory = nextAnnouncement(memory, announcementEntries(syncStatus([job("a", "fetching_posts", "3")]), tasks, label));
    expect(memory.current).toBe("sync.fetchingPosts");
    const same = nextAnnouncement(
      memory,
      announcementEntries(syncStatus([job("a", "fetching_posts", "4")]), tasks, label),
    );
    expect(same).toBe(memory);
  });
});

function Harness({
  events,
  children,
  locale = "en",
  started,
}: {
  events: TaskProgress[];
  children: ReactNode;
  locale?: string;
  /** The import the page asked for before the events came. */
  started?: [ImportKind, ImportRole];
}) {
  const store = useTaskProgressStore();
  const { report, startImport } = store;
  const [kind, role] = started ?? [];
  useEffect(() => {
    if (kind && role) startImport(kind, role);
    events.forEach(report);
  }, [events, report, startImport, kind, role]);
  return (
    <I18nProvider locale={locale} timezone="UTC">
      <TooltipProvider>
        <TaskProgressProvider value={store}>{children}</TaskProgressProvider>
      </TooltipProvider>
    </I18nProvider>
  );
}

describe("task views", () => {
  it("a row shows its label, its detail and, when asked, a bar", () => {
    render(
      <I18nProvider locale="en" timezone="UTC">
        <TaskRow task={entry(event("search-index", "s", "building", 1, { completed: 3, total: 7 }))} showBar />
      </I18nProvider>,
    );
    expect(screen.getByText("Getting search ready")).toBeInTheDocument();
    expect(screen.getByText("42% done")).toBeInTheDocument();
    expect(screen.getByRole("progressbar", { name: "Getting search ready" })).toHaveAttribute("value", "42");
  });

  it("the compact status names the import and every active task", async () => {
    render(
      <Harness events={[event("csv-export", "x", "writing", 1, { completed: 1200 })]}>
        <SyncStatus compact syncJobs={[job("a", "fetching_insights", "1", { completed: 3, total: 8 })]} />
      </Harness>,
    );
    const indicator = await screen.findByRole("img", {
      name: "Recording insights · 3 of 8 posts, Saving CSV files · 1,200 posts so far",
    });
    expect(indicator).toHaveAttribute("data-import-status-indicator");
    expect(indicator).toHaveAttribute("data-tone", "active");
    expect(screen.getByRole("status")).toHaveTextContent("Saving CSV files");
  });

  it("the full status shows when the archive was last synced, and nothing to announce", () => {
    render(
      <Harness events={[]}>
        <SyncStatus syncJobs={[job("a", "completed", "2026-03-04T05:06:00Z")]} />
      </Harness>,
    );
    expect(screen.getByText(/^Last synced Mar 4, 2026/)).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("");
  });
});

describe("what is announced when an import ends", () => {
  const preview = (kind: "csv-import" | "backup-import") => [
    event(kind, "p", "reading", 1),
    event(kind, "p", "completed", 2),
  ];
  const applied = (kind: "csv-import" | "backup-import") => [
    event(kind, "a", "reading", 1),
    event(kind, "a", "applying", 2),
    event(kind, "a", "completed", 3),
  ];
  // The core passes on a task's newest report only: a short apply can reach the page without its "applying".
  const replaced = (kind: "csv-import" | "backup-import") => [
    event(kind, "r", "reading", 1),
    event(kind, "r", "completed", 3),
  ];
  const asked = (kind: ImportKind, role: ImportRole): [ImportKind, ImportRole] => [kind, role];
  it.each<[string, TaskProgress[], [ImportKind, ImportRole] | undefined, string, string]>([
    [
      "a CSV preview",
      preview("csv-import"),
      asked("csv-import", "preview"),
      "en",
      "CSV files checked. Nothing has been imported yet",
    ],
    [
      "a CSV preview",
      preview("csv-import"),
      asked("csv-import", "preview"),
      "ko",
      "CSV 파일을 확인했어요. 아직 가져온 글은 없어요",
    ],
    [
      "a CSV preview",
      preview("csv-import"),
      asked("csv-import", "preview"),
      "ja",
      "CSVファイルを確認しました。まだ何も取り込んでいません",
    ],
    ["a CSV import", applied("csv-import"), asked("csv-import", "apply"), "en", "CSV import finished"],
    [
      "a CSV import without its applying report",
      replaced("csv-import"),
      asked("csv-import", "apply"),
      "en",
      "CSV import finished",
    ],
    [
      "a backup preview",
      preview("backup-import"),
      asked("backup-import", "preview"),
      "en",
      "Backup files checked. Nothing has been restored yet",
    ],
    [
      "a backup preview",
      preview("backup-import"),
      asked("backup-import", "preview"),
      "ko",
      "백업 파일을 확인했어요. 아직 복원한 것은 없어요",
    ],
    [
      "a backup preview",
      preview("backup-import"),
      asked("backup-import", "preview"),
      "ja",
      "バックアップファイルを確認しました。まだ何も復元していません",
    ],
    ["a restore", applied("backup-import"), asked("backup-import", "apply"), "en", "Backup restored"],
    [
      "a restore without its applying report",
      replaced("backup-import"),
      asked("backup-import", "apply"),
      "en",
      "Backup restored",
    ],
    // The page did not start it (it loaded meanwhile): whether it applied is not known.
    [
      "an import heard only at its end",
      [event("csv-import", "m", "completed", 7)],
      undefined,
      "en",
      "CSV import finished",
    ],
  ])("%s (%s)", async (_name, events, started, locale, text) => {
    render(
      <Harness events={events} locale={locale} started={started}>
        <SyncStatus compact syncJobs={[]} />
      </Harness>,
    );
    expect(await screen.findByRole("status")).toHaveTextContent(text);
  });

  it("says it in the language shown at paint", async () => {
    const events = preview("csv-import");
    const started = asked("csv-import", "preview");
    const shown = render(
      <Harness events={events} started={started}>
        <SyncStatus compact syncJobs={[]} />
      </Harness>,
    );
    expect(await screen.findByRole("status")).toHaveTextContent("CSV files checked. Nothing has been imported yet");
    shown.rerender(
      <Harness events={events} locale="ja" started={started}>
        <SyncStatus compact syncJobs={[]} />
      </Harness>,
    );
    expect(screen.getByRole("status")).toHaveTextContent("CSVファイルを確認しました。まだ何も取り込んでいません");
  });
});

describe("current task of some kinds", () => {
  it("hides the tasks that were active when the token changed, not later ones", () => {
    const { result } = renderHook(() => {
      const store = useTaskProgressStore();
      return store;
    });
    let token = 0;
    const current = renderHook(() => useCurrentTask(["csv-export"], token), {
      wrapper: ({ children }) => <TaskProgressProvider value={result.current}>{children}</TaskProgressProvider>,
    });
    act(() => result.current.report(event("csv-export", "first", "writing", 1)));
    current.rerender();
    expect(current.result.current?.id).toBe("first");
    token = 1;
    current.rerender();
    expect(current.result.current).toBeNull();
    act(() => result.current.report(event("csv-export", "second", "preparing", 1)));
    current.rerender();
    expect(current.result.current?.id).toBe("second");
  });
});
