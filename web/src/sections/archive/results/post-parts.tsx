// The pieces a result row and a result card share: platform icon, dates,
// account handle, thumbnail, text summary and the muted detail line. Each is a
// plain function of its post and texts, so that a page of rows or cards is drawn
// without a component (and its hooks) per piece.
import { isFeatureEnabled } from "@/boot/features";
import { buttonVariants, MediaImage, TruncatedText } from "@/kits/components";
import { PlatformIcon as PlatformMark } from "@/kits/components/platform-icon";
import { mediaTypeLabel, metricLabel } from "./columns";
import type { ResultFormats } from "./formats";
import type { PostMetric, PostSummary } from "./state";
import { repostLine, type TextSummary, textSummary } from "./summary";

type Translate = (key: string, values?: Record<string, string>) => string;

/** What the pieces are drawn with: the catalogue's texts and the results' formats. */
export interface PartTexts {
  t: Translate;
  formats: ResultFormats;
}

export interface ResultAccount {
  id: string;
  platform: string;
  username: string;
}

/** The platform's mark labelled with its name; a platform without a mark shows as its name. */
export function platformIcon(platform: string, t: Translate) {
  if (platform !== "instagram" && platform !== "threads") return <span>{platform}</span>;
  return <PlatformMark platform={platform} label={t(`platform.${platform}`)} className="size-5" />;
}

/** A date in the display zone, medium date and short time, inside a time element with the raw value. */
export function postDate(value: string | null, formats: ResultFormats, className?: string) {
  if (!value || Number.isNaN(Date.parse(value))) return null;
  return (
    <time dateTime={value} className={className}>
      {formats.date(value)}
    </time>
  );
}

/**
 * "@" and the account's user name: the application's account first, else the name the archive
 * keeps for it (an imported group is never among the application's accounts), else the platform.
 */
export function accountHandle(
  post: Pick<PostSummary, "accountId" | "platform" | "accountUsername">,
  accounts: readonly { id: string; username: string }[],
) {
  const account = accounts.find((entry) => entry.id === post.accountId);
  const archived =
    typeof post.accountUsername === "string" && post.accountUsername !== "" ? post.accountUsername : null;
  return `@${account ? account.username : (archived ?? post.platform)}`;
}

export function thumbnail(url: string | null, alt: string) {
  if (!url) return null;
  return (
    <MediaImage
      src={url}
      alt={alt}
      loading="lazy"
      decoding="async"
      width={48}
      height={48}
      className="size-12 shrink-0 rounded-md bg-muted object-cover"
    />
  );
}

/**
 * The post's text clamped to two lines, as a button that opens its detail. It wraps even inside the grid's cells,
 * which keep their other content on one line. The clamp sits on a block inside the button: WebKit lays a button's
 * own content out without line clamping, so a clamped button grows to every line of its text. In a grid cell it is
 * out of the tab order (`tabIndex` -1): the grid is one stop, and Enter on its cell opens the post.
 */
export function summaryButton(
  post: PostSummary,
  summary: TextSummary,
  onOpen: (postId: string) => void,
  t: Translate,
  tabIndex?: number,
) {
  return (
    <button
      type="button"
      data-post-id={post.id}
      tabIndex={tabIndex}
      onClick={() => onOpen(post.id)}
      className="w-full min-w-0 text-left text-sm break-words whitespace-normal hover:underline focus-visible:underline"
    >
      <span className="line-clamp-2">
        {summary.ownText !== null && <span>{summary.ownText} </span>}
        {summary.repost !== null && (
          <span className="text-muted-foreground">
            {repostLine(summary.repost, t)}
            {summary.repost.state === "found" && summary.repost.text?.trim() ? ` ${summary.repost.text}` : ""}{" "}
          </span>
        )}
        {summary.noCaption && <span className="text-muted-foreground italic">{t("post.noCaption")}</span>}
      </span>
    </button>
  );
}

export function metricValue(
  metric: PostMetric | undefined,
  t: (key: string) => string,
  formatNumber: (n: number) => string,
) {
  return metric && typeof metric.value === "number" ? formatNumber(metric.value) : t("post.metricUnavailable");
}

export function continuationCount(count: number | null, { t, formats }: PartTexts) {
  if (!isFeatureEnabled("replies") || count === null || count <= 0) return null;
  return (
    <span aria-label={t("post.continuationCount", { count: formats.number(count) })}>+{formats.number(count)}</span>
  );
}

// The kit's link button as a plain button: a page of results draws many at once, and its classes are worked out once
// rather than in every row's render.
let openOriginalClass: string | null = null;
const openOriginalClassName = () =>
  (openOriginalClass ??= buttonVariants({
    size: "sm",
    variant: "link",
    intent: "primary",
    className: "h-auto self-start p-0",
  }));

/** Works out the rows' own button classes ahead of the first rows, while they are on their way. */
export function prepareRowClasses(): void {
  openOriginalClassName();
}

/** The "open original" link button; in a grid cell out of the tab order, as the summary (the detail offers it too). */
export function openOriginalButton(
  link: string | null,
  onOpenOriginal: (url: string) => void,
  t: Translate,
  tabIndex?: number,
) {
  if (!link) return null;
  return (
    <button
      type="button"
      data-slot="button"
      tabIndex={tabIndex}
      className={openOriginalClassName()}
      onClick={() => onOpenOriginal(link)}
    >
      {t("post.openOriginal")}
    </button>
  );
}

/**
 * The grid's text cell: thumbnail, summary, then the continuation count, folder, media type and three metrics. Its
 * buttons are out of the tab order: the grid is a single tab stop, its cell the keys move between, and Enter on a
 * row's cell opens the post, whose detail also offers its original.
 */
export function textCell(
  post: PostSummary,
  texts: PartTexts,
  onOpen: (postId: string) => void,
  onOpenOriginal: (url: string) => void,
) {
  const { t, formats } = texts;
  const summary = textSummary(post);
  const media = mediaTypeLabel(post.mediaType, t);
  return (
    <div className="flex h-full min-w-0 items-start gap-2 py-2">
      {thumbnail(post.mediaPreviewUrl, "")}
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        {summaryButton(post, summary, onOpen, t, -1)}
        <div className="flex min-w-0 flex-wrap gap-x-2 text-xs text-muted-foreground">
          {continuationCount(post.continuationCount, texts)}
          {/* The cell keeps to one line: a long path ends in an ellipsis inside it. */}
          {post.folderPath && <TruncatedText>{post.folderPath}</TruncatedText>}
          {media && <span>{media}</span>}
          {(post.metrics ?? []).slice(0, 3).map((metric) => (
            <span key={metric.key}>
              {metricLabel(metric.key, metric.label, t)} {metricValue(metric, t, formats.number)}
            </span>
          ))}
        </div>
        {openOriginalButton(summary.repostLink, onOpenOriginal, t, -1)}
      </div>
    </div>
  );
}
