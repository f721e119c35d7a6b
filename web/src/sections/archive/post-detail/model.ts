// What the post detail makes of a post: the insight snapshot merge, the
// chart's series, axes and points, the copy text, and which insight and
// delete actions the post's account allows.

export interface Metric {
  key: string;
  label: string;
  value: number | null;
}

export interface Snapshot {
  observedAt: string;
  metrics: Metric[];
}

export interface Continuation {
  providerPostId: string;
  text: string;
  publishedAt: string;
}

export interface Repost {
  state: string;
  text: string | null;
  authorUsername: string | null;
  permalink: string | null;
  publishedAt: string | null;
}

export interface PostDetail {
  id: string;
  accountId: string;
  accountUsername: string | null;
  platform: string;
  text: string;
  publishedAt: string;
  observedAt: string | null;
  permalink: string | null;
  mediaType: string | null;
  mediaPreviewUrl: string | null;
  metrics: Metric[];
  insightHistory: Snapshot[];
  continuations: Continuation[];
  repost: Repost | null;
}

export interface RefreshReply {
  postId: string;
  observedAt: string;
  metrics: Metric[];
}

export interface DetailAccount {
  id: string;
  platform: string;
  username: string;
  status: string;
  permissions: readonly string[];
}

export interface DetailFeatures {
  insights: boolean;
  replies: boolean;
}

export const COPIED_MS = 2_000;
export const CHART_COLOURS = 10;
/** The insight chart's height, also held by its place while the chart's code loads. */
export const CHART_HEIGHT = 240;
export const INSIGHTS_PERMISSION = "threads_manage_insights";
export const DELETE_PERMISSION = "threads_delete";

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const record = (value: unknown): Record<string, unknown> =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};

export function readMetrics(value: unknown): Metric[] {
  return list(value)
    .map(record)
    .filter((metric) => typeof metric.key === "string")
    .map((metric) => ({
      key: metric.key as string,
      label: text(metric.label),
      value: typeof metric.value === "number" && Number.isFinite(metric.value) ? metric.value : null,
    }));
}

function readSnapshot(value: unknown): Snapshot | undefined {
  const snapshot = record(value);
  return typeof snapshot.observedAt === "string"
    ? { observedAt: snapshot.observedAt, metrics: readMetrics(snapshot.metrics) }
    : undefined;
}

export function readPostDetail(reply: unknown): PostDetail {
  const post = record(reply);
  const repost = post.repost === null || post.repost === undefined ? null : record(post.repost);
  return {
    id: text(post.id),
    accountId: text(post.accountId),
    accountUsername: textOrNull(post.accountUsername),
    platform: text(post.platform),
    text: text(post.text),
    publishedAt: text(post.publishedAt),
    observedAt: textOrNull(post.observedAt),
    permalink: textOrNull(post.permalink),
    mediaType: textOrNull(post.mediaType),
    mediaPreviewUrl: textOrNull(post.mediaPreviewUrl),
    metrics: readMetrics(post.metrics),
    insightHistory: sortSnapshots(list(post.insightHistory).flatMap((entry) => readSnapshot(entry) ?? [])),
    continuations: list(post.continuations)
      .map(record)
      .map((entry) => ({
        providerPostId: text(entry.providerPostId),
        text: text(entry.text),
        publishedAt: text(entry.publishedAt),
      })),
    repost: repost
      ? {
          state: text(repost.state),
          text: textOrNull(repost.text),
          authorUsername: textOrNull(repost.authorUsername),
          permalink: textOrNull(repost.permalink),
          publishedAt: textOrNull(repost.publishedAt),
        }
      : null,
  };
}

export function readRefreshReply(reply: unknown): RefreshReply | undefined {
  const value = record(reply);
  if (typeof value.postId !== "string" || typeof value.observedAt !== "string") return undefined;
  return { postId: value.postId, observedAt: value.observedAt, metrics: readMetrics(value.metrics) };
}

/** Snapshots ordered by `observedAt` (text order of the RFC 3339 values). */
export function sortSnapshots(history: readonly Snapshot[]): Snapshot[] {
  return [...history].sort((a, b) => (a.observedAt < b.observedAt ? -1 : a.observedAt > b.observedAt ? 1 : 0));
}

/** The post after a refresh: latest metrics replaced, the snapshot merged (same `observedAt` replaced). */
export function mergeRefresh(post: PostDetail, reply: RefreshReply): PostDetail {
  const snapshot: Snapshot = { observedAt: reply.observedAt, metrics: reply.metrics };
  const history = post.insightHistory.filter((entry) => entry.observedAt !== reply.observedAt);
  return {
    ...post,
    metrics: reply.metrics,
    observedAt: reply.observedAt,
    insightHistory: sortSnapshots([...history, snapshot]),
  };
}

const SERIES_ORDER = ["views", "likes", "replies", "reposts", "quotes"];

export interface Series {
  key: string;
  label: string;
  axis: "left" | "right";
  /** 1-based chart colour number. */
  colour: number;
}

/** The distinct metric keys over all snapshots, known ones first, then the rest by key. */
export function insightSeries(history: readonly Snapshot[]): Series[] {
  const labels = new Map<string, string>();
  for (const snapshot of history)
    for (const metric of snapshot.metrics) if (!labels.has(metric.key)) labels.set(metric.key, metric.label);
  const rank = (key: string) => {
    const index = SERIES_ORDER.indexOf(key);
    return index < 0 ? SERIES_ORDER.length : index;
  };
  const keys = [...labels.keys()].sort((a, b) => rank(a) - rank(b) || (a < b ? -1 : a > b ? 1 : 0));
  const twoAxes = usesTwoAxes(keys);
  return keys.map((key, index) => ({
    key,
    label: labels.get(key)!,
    axis: twoAxes && key !== "views" ? "right" : "left",
    colour: (index % CHART_COLOURS) + 1,
  }));
}

/** Views on the left and the rest on the right when views share the chart with anything else. */
export function usesTwoAxes(keys: readonly string[]): boolean {
  return keys.length > 1 && keys.includes("views");
}

export type ChartPoint = { observedAt: string } & Record<string, number | string | null>;

/** One point per snapshot; a metric the snapshot lacks is null, which breaks its line. */
export function chartPoints(history: readonly Snapshot[], series: readonly Series[]): ChartPoint[] {
  return sortSnapshots(history).map((snapshot) => {
    const point: ChartPoint = { observedAt: snapshot.observedAt };
    for (const entry of series) {
      const metric = snapshot.metrics.find((candidate) => candidate.key === entry.key);
      point[entry.key] = metric?.value ?? null;
    }
    return point;
  });
}

/** The own text and (with replies on) the continuations, blank ones left out, a blank line between. */
export function copyText(post: PostDetail, replies: boolean): string {
  const parts = [post.text, ...(replies ? post.continuations.map((entry) => entry.text) : [])];
  return parts.filter((part) => part.trim() !== "").join("\n\n");
}

export interface InsightAvailability {
  canRecord: boolean;
  offerEnable: boolean;
  enableLabelKey: "post.reconnectInsights" | "post.enableInsights";
  noteKey: "post.insightsPermissionRequired" | "post.insightsReconnectRequired" | null;
}

export function insightAvailability(
  account: DetailAccount | undefined,
  features: DetailFeatures,
  hasCapabilityRequest: boolean,
): InsightAvailability {
  const permitted = account?.permissions.includes(INSIGHTS_PERMISSION) ?? false;
  const connected = account?.status === "connected";
  // Recording reads the Threads insights API; an Instagram account never records, whatever it holds.
  const canRecord = features.insights && permitted && connected && account?.platform === "threads";
  const offerEnable = account?.platform === "threads" && !canRecord && hasCapabilityRequest && features.insights;
  let noteKey: InsightAvailability["noteKey"] = null;
  if (account && (permitted || features.insights)) {
    if (!connected) noteKey = "post.insightsReconnectRequired";
    else if (!permitted) noteKey = "post.insightsPermissionRequired";
  }
  return {
    canRecord,
    offerEnable,
    enableLabelKey: connected ? "post.enableInsights" : "post.reconnectInsights",
    noteKey,
  };
}

export function canDeleteAtProvider(account: DetailAccount | undefined): boolean {
  return (
    account?.platform === "threads" && account.status === "connected" && account.permissions.includes(DELETE_PERMISSION)
  );
}

export function isVideo(mediaType: string | null): boolean {
  return mediaType !== null && mediaType.toLowerCase().includes("video");
}
