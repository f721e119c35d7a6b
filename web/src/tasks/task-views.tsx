// The task row and the sync status (full for the narrow-window header,
// compact for the sidebar footer), with their polite announcements.
import { AlertTriangle, Check, Loader2 } from "lucide-react";
import { useRef } from "react";
import type { SyncJobSummary } from "@/client";
import { useI18n } from "@/i18n";
import { cn, Tooltip, TooltipContent, TooltipTrigger } from "@/kits/components";
import { taskCatalogue } from "./catalogue";
import { useActiveTasks, useTaskProgress } from "./context";
import {
  type AnnouncementMemory,
  announcementEntries,
  type Detail,
  initialAnnouncement,
  nextAnnouncement,
  SYNC_PHASE_LABEL,
  syncProgress,
  type SyncStatus as SyncStatusValue,
  syncStatus,
  taskDetail,
  taskLabelKey,
  taskPercent,
} from "./derive";
import { type TaskEntry } from "./store";

function useDetailText() {
  const { formatNumber } = useI18n();
  return (detail: Detail | null, t: (key: string, values?: Record<string, unknown>) => string) => {
    if (!detail) return "";
    const values = Object.fromEntries(
      Object.entries(detail.values).map(([name, value]) => [name, formatNumber(value)]),
    );
    return t(detail.key, values);
  };
}

function StateIcon({ tone }: { tone: "active" | "completed" | "failed" }) {
  if (tone === "completed") return <Check aria-hidden className="size-4 shrink-0 text-positive-foreground" />;
  if (tone === "failed") return <AlertTriangle aria-hidden className="size-4 shrink-0 text-cautionary-foreground" />;
  return <Loader2 aria-hidden className="size-4 shrink-0 animate-spin motion-reduce:animate-none" />;
}

const toneOf = (phase: string) =>
  phase === "completed" ? "completed" : phase === "failed" || phase === "paused" ? "failed" : "active";

function TaskRowInner({ task, showBar }: { task: TaskEntry; showBar: boolean }) {
  const { t } = taskCatalogue.useI18n();
  const detailText = useDetailText();
  const labelKey = taskLabelKey(task);
  const label = labelKey ? t(labelKey) : "";
  const detail = detailText(taskDetail(task), t);
  const percent = taskPercent(task);
  const bar = showBar && percent !== null && task.phase !== "completed" && task.phase !== "failed";
  return (
    <div data-slot="task-row" data-task-kind={task.kind} data-task-phase={task.phase} className="flex flex-col gap-1">
      <div className="flex items-center gap-2 text-sm">
        <StateIcon tone={toneOf(task.phase)} />
        <strong className="font-medium">{label}</strong>
        {detail ? <span className="text-muted-foreground tabular-nums">{detail}</span> : null}
      </div>
      {bar ? (
        <progress
          data-slot="task-progress-bar"
          className="h-1 w-full overflow-hidden rounded-full accent-primary"
          max={100}
          value={percent}
          aria-label={label}
        />
      ) : null}
    </div>
  );
}

/** One long task: its state, its label and how far it has come. */
export function TaskRow({ task, showBar = false }: { task: TaskEntry; showBar?: boolean }) {
  return (
    <taskCatalogue.Provider>
      <TaskRowInner task={task} showBar={showBar} />
    </taskCatalogue.Provider>
  );
}

function Announcement({ status }: { status: SyncStatusValue }) {
  const { t } = useI18n();
  const tasks = taskCatalogue.useI18n();
  const { state } = useTaskProgress();
  const entries = announcementEntries(status, state.tasks, (key) =>
    key.startsWith("taskProgress.") ? tasks.t(key) : t(key),
  );
  const memory = useRef<AnnouncementMemory | null>(null);
  memory.current = memory.current ? nextAnnouncement(memory.current, entries) : initialAnnouncement(entries);
  const speaking = status.kind === "active" || status.kind === "stopped" || state.tasks.length > 0;
  return (
    <div data-slot="task-announcement" className="sr-only" aria-live="polite" role="status">
      {speaking ? memory.current.current : ""}
    </div>
  );
}

interface StatusLine {
  tone: "active" | "stopped" | "synced";
  label: string;
  detail: string;
  barTotal: number | null;
  completed: number;
}

function useStatusLine(status: SyncStatusValue): StatusLine | null {
  const { t, formatDate } = useI18n();
  const detailText = useDetailText();
  if (status.kind === "none") return null;
  if (status.kind === "synced") {
    const time = status.completedAt ? formatDate(status.completedAt, { dateStyle: "medium", timeStyle: "short" }) : "";
    return { tone: "synced", label: t("sync.lastSynced", { time }), detail: "", barTotal: null, completed: 0 };
  }
  const label = t(SYNC_PHASE_LABEL[status.job.phase]);
  if (status.kind === "stopped") return { tone: "stopped", label, detail: "", barTotal: null, completed: 0 };
  const progress = syncProgress(status.job);
  return {
    tone: "active",
    label,
    detail: detailText(progress.detail, t),
    barTotal: progress.barTotal,
    completed: progress.barTotal === null ? 0 : Math.min(status.job.completed, progress.barTotal),
  };
}

const lineIcon = (tone: StatusLine["tone"]) =>
  tone === "active" ? (
    <StateIcon tone="active" />
  ) : tone === "stopped" ? (
    <StateIcon tone="failed" />
  ) : (
    <StateIcon tone="completed" />
  );

function FullStatus({ status, tasks }: { status: SyncStatusValue; tasks: TaskEntry[] }) {
  const line = useStatusLine(status);
  return (
    <div data-slot="sync-status" className="flex flex-col gap-1.5">
      {line ? (
        <div
          data-slot="sync-status-line"
          data-tone={line.tone}
          className="relative flex items-center gap-2 pb-1 text-sm"
        >
          {lineIcon(line.tone)}
          <span>{line.label}</span>
          {line.detail ? <span className="text-muted-foreground tabular-nums">{line.detail}</span> : null}
          {line.barTotal !== null ? (
            <progress
              className="absolute inset-x-0 bottom-0 h-0.5 w-full accent-primary"
              max={line.barTotal}
              value={line.completed}
              aria-label={line.label}
            />
          ) : null}
        </div>
      ) : null}
      {tasks.map((task) => (
        <TaskRowInner key={`${task.kind}:${task.id}`} task={task} showBar={false} />
      ))}
      <Announcement status={status} />
    </div>
  );
}

function CompactStatus({ status, tasks }: { status: SyncStatusValue; tasks: TaskEntry[] }) {
  const line = useStatusLine(status);
  const { t } = taskCatalogue.useI18n();
  const detailText = useDetailText();
  const taskLines = tasks.map((task) => {
    const key = taskLabelKey(task);
    return { task, label: key ? t(key) : "", detail: detailText(taskDetail(task), t) };
  });
  const lines = [
    ...(line ? [line.detail ? `${line.label} · ${line.detail}` : line.label] : []),
    ...taskLines.map((entry) => (entry.detail ? `${entry.label} · ${entry.detail}` : entry.label)),
  ];
  const tone =
    status.kind === "active" || tasks.length > 0 ? "active" : status.kind === "stopped" ? "stopped" : "synced";
  return (
    <div data-slot="sync-status" data-compact="" className="flex items-center">
      {lines.length > 0 ? (
        <Tooltip>
          <TooltipTrigger asChild>
            <span
              role="img"
              tabIndex={0}
              aria-label={lines.join(", ")}
              data-import-status-indicator=""
              data-tone={tone}
              className={cn(
                "inline-flex size-8 items-center justify-center rounded-md text-muted-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring-focus",
              )}
            >
              {lineIcon(tone)}
            </span>
          </TooltipTrigger>
          <TooltipContent side="right">
            <div className="flex flex-col gap-1 text-xs">
              {line ? (
                <span>
                  {line.label}
                  {line.detail ? ` · ${line.detail}` : ""}
                </span>
              ) : null}
              {taskLines.map((entry) => (
                <span key={`${entry.task.kind}:${entry.task.id}`}>
                  {entry.label}
                  {entry.detail ? ` · ${entry.detail}` : ""}
                </span>
              ))}
            </div>
          </TooltipContent>
        </Tooltip>
      ) : null}
      <Announcement status={status} />
    </div>
  );
}

/** The import status of the sync jobs with the active long tasks under it. */
export function SyncStatus({ syncJobs, compact = false }: { syncJobs: readonly SyncJobSummary[]; compact?: boolean }) {
  const status = syncStatus(syncJobs);
  const tasks = useActiveTasks();
  return (
    <taskCatalogue.Provider>
      {compact ? <CompactStatus status={status} tasks={tasks} /> : <FullStatus status={status} tasks={tasks} />}
    </taskCatalogue.Provider>
  );
}
