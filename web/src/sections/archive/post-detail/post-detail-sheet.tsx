// The post detail sheet: the post read from the archive worker, its text,
// repost, continuations, media (a video resolved on demand), the latest
// insights with their history, and the copy, open, record, enable and delete
// actions. Every asynchronous result is applied only to the load it started in.
import { ArrowLeft, BarChart3, Check, Copy, ExternalLink, Play, Trash2, X } from "lucide-react";
import { lazy, type MouseEvent, type ReactNode, Suspense, useCallback, useEffect, useRef, useState } from "react";
import { tabbable } from "tabbable";
import { isFeatureEnabled } from "@/boot/features";
import { messageText, useLocale, useTranslation } from "@/i18n";
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  editKeepingFocus,
  Sheet,
  SheetBody,
  SheetContent,
  SheetTitle,
  Spinner,
  useBreakpoint,
  MediaImage,
  nearestTo,
  placeOf,
  TruncatedText,
} from "@/kits/components";
import { ToastHostSlot, useFeedback } from "@/notifications";
import { PlatformIcon } from "@/kits/components/platform-icon";
import { metricLabel } from "../results/columns";
import { accountHandle } from "../results/post-parts";
import { oneLineCaption, textSummary } from "../results/summary";
import {
  canDeleteAtProvider,
  CHART_HEIGHT,
  COPIED_MS,
  copyText,
  type DetailAccount,
  type DetailFeatures,
  insightAvailability,
  isVideo,
  mergeRefresh,
  type PostDetail,
  readPostDetail,
  readRefreshReply,
} from "./model";

// The chart library is most of the interface's code and only this sheet's
// insights use it: it loads when a chart is first shown, not at start-up.
const InsightChart = lazy(() => import("./insight-chart").then((module) => ({ default: module.InsightChart })));

export interface PostDetailOperations {
  getPost: (postId: string, signal?: AbortSignal) => Promise<unknown>;
  refreshInsights: (postId: string, signal?: AbortSignal) => Promise<unknown>;
  resolveVideoSource: (postId: string, signal?: AbortSignal) => Promise<unknown>;
  openOriginal: (url: string) => Promise<unknown>;
  deletePost: (accountId: string, postId: string, signal?: AbortSignal) => Promise<unknown>;
}

export interface PostDetailSheetProps {
  postId: string;
  accounts: readonly DetailAccount[];
  /** `gateway.archive` of the workspace. */
  gateway: PostDetailOperations;
  /** The display time zone. */
  timeZone: string;
  onClose: () => void;
  onDeleted: () => void;
  /** Starts connecting the account again with a capability; withheld while a connection is pending. */
  onRequestCapability?: (accountId: string, capability: "insights") => unknown;
  /** Interface features; each is on unless the core's context says otherwise. */
  features?: DetailFeatures;
  clipboard?: Pick<Clipboard, "writeText">;
  /** Told the post's name (its account and the start of its text) once it is read; null while it is not. */
  onNamed?: (name: string | null) => void;
}

type Video =
  | { state: "idle" }
  | { state: "loading" }
  | { state: "ready"; url: string; posterUrl: string | null }
  | { state: "failed" };

const isAbort = (error: unknown) =>
  (error instanceof DOMException && error.name === "AbortError") || error === "native.error.sidecarCancelled";

export const loadErrorId = (postId: string) => `post-detail-load-${postId}`;
export const videoErrorId = (postId: string) => `post-video-playback-${postId}`;

export function PostDetailSheet(props: PostDetailSheetProps) {
  const { t } = useTranslation();
  const narrow = useBreakpoint("md", "down");
  // Named after its post once it is read, so that a screen reader says which post the dialog shows.
  const [name, setName] = useState<string | null>(null);
  return (
    <Sheet open onOpenChange={(open) => !open && props.onClose()}>
      <SheetContent side="right" size="sm" showCloseButton={false} aria-describedby={undefined}>
        <SheetTitle className="sr-only">{name ?? t("archive.postListLabel")}</SheetTitle>
        <div className="flex items-center justify-end px-4 pt-3">
          <Button
            variant="ghost"
            intent="tertiary"
            size={narrow ? "sm" : "icon-sm"}
            aria-label={narrow ? t("common.back") : t("common.close")}
            onClick={props.onClose}
          >
            {narrow ? (
              <>
                <ArrowLeft aria-hidden />
                {t("common.back")}
              </>
            ) : (
              <X aria-hidden />
            )}
          </Button>
        </div>
        {/* Notices raised while the detail is open show here, above the post rather than on its controls. */}
        <ToastHostSlot />
        <SheetBody>
          <PostDetailBody {...props} onNamed={setName} />
        </SheetBody>
      </SheetContent>
    </Sheet>
  );
}

/** The sheet's content, usable on its own. */
export function PostDetailBody(props: PostDetailSheetProps) {
  const { postId, gateway, accounts, timeZone } = props;
  const { t } = useTranslation();
  const locale = useLocale();
  const feedback = useFeedback();
  const features = props.features ?? { insights: isFeatureEnabled("insights"), replies: isFeatureEnabled("replies") };

  const [post, setPost] = useState<PostDetail | null>(null);
  const [failed, setFailed] = useState(false);
  // The post whose Try again is reading it again: its failure stays shown, the button busy, until the answer.
  const [retrying, setRetrying] = useState<string | null>(null);
  const { onNamed } = props;
  const name = post
    ? t("post.detailName", { account: accountHandle(post, accounts), caption: oneLineCaption(textSummary(post), t) })
    : null;
  useEffect(() => onNamed?.(name), [onNamed, name]);
  const [retry, setRetry] = useState(0);
  const [recording, setRecording] = useState(false);
  const [requesting, setRequesting] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const [video, setVideo] = useState<Video>({ state: "idle" });
  const load = useRef(0);
  const videoController = useRef<AbortController | null>(null);
  const article = useRef<HTMLElement>(null);
  const retryButton = useRef<HTMLButtonElement>(null);
  const playButton = useRef<HTMLButtonElement>(null);
  const videoElement = useRef<HTMLVideoElement>(null);
  const readAgain = () => {
    setRetrying(postId);
    setRetry((n) => n + 1);
  };

  useEffect(() => {
    const number = ++load.current;
    const controller = new AbortController();
    setPost(null);
    setFailed(false);
    setRecording(false);
    setRequesting(false);
    setDeleting(false);
    setConfirmOpen(false);
    setCopied(false);
    setVideo({ state: "idle" });
    videoController.current?.abort();
    gateway.getPost(postId, controller.signal).then(
      (reply) => {
        if (number !== load.current) return;
        // The post takes the place of the Try again that read it: the focus goes on in the post, rather than to the
        // sheet's box (where the sheet would put a focus its content lost).
        editKeepingFocus(() => {
          setPost(readPostDetail(reply));
          setRetrying(null);
        }, [() => (article.current ? tabbable(article.current, { displayCheck: "none" })[0] : null)]);
      },
      (error: unknown) => {
        if (number !== load.current || controller.signal.aborted || isAbort(error)) return;
        setFailed(true);
        setRetrying(null);
        feedback.error({
          description: t("archive.loadError"),
          id: loadErrorId(postId),
          action: {
            label: t("common.retry"),
            // The notice goes with its button: the focus goes on at the sheet's own Try again, busy with the read.
            onSelect: () => {
              retryButton.current?.focus({ preventScroll: true });
              readAgain();
            },
          },
        });
      },
    );
    return () => controller.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [postId, retry, gateway]);
  // Closing the sheet drops a video request still under way.
  useEffect(() => () => videoController.current?.abort(), []);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  /** Runs `apply` only while the load that started the action is still the current one. */
  const forLoad = <A extends unknown[]>(apply: (...args: A) => void) => {
    const number = load.current;
    return (...args: A) => {
      if (number === load.current) apply(...args);
    };
  };

  const playVideo = useCallback(() => {
    if (!post) return;
    videoController.current?.abort();
    const controller = new AbortController();
    videoController.current = controller;
    const number = load.current;
    setVideo({ state: "loading" });
    const fail = () => {
      if (number !== load.current) return;
      setVideo({ state: "failed" });
      feedback.error({
        description: t("post.videoUnavailable"),
        id: videoErrorId(post.id),
        action: { label: t("common.retry"), onSelect: () => retryVideoRef.current() },
      });
    };
    gateway.resolveVideoSource(post.id, controller.signal).then(
      (reply) => {
        if (number !== load.current || controller.signal.aborted) return;
        const source = (reply ?? {}) as { url?: unknown; posterUrl?: unknown };
        if (typeof source.url !== "string") return fail();
        const ready = {
          state: "ready" as const,
          url: source.url,
          posterUrl: typeof source.posterUrl === "string" ? source.posterUrl : null,
        };
        // The video takes the place of its Play button, and the focus the button had.
        editKeepingFocus(() => setVideo(ready), [() => videoElement.current]);
      },
      (error: unknown) => {
        if (controller.signal.aborted || isAbort(error)) return;
        fail();
      },
    );
  }, [post, gateway, feedback, t]);
  // The notice goes with its button: the focus goes on at the Play button, busy with the video it asks for.
  const retryVideoRef = useRef(() => {});
  retryVideoRef.current = () => {
    playButton.current?.focus({ preventScroll: true });
    playVideo();
  };

  if (failed || retrying === postId)
    return (
      <div className="flex flex-col items-start gap-3 p-4">
        <h2 className="text-base font-semibold">{t("archive.loadError")}</h2>
        <Button
          ref={retryButton}
          variant="outline"
          intent="tertiary"
          size="sm"
          loading={retrying === postId}
          loadingLabel={t("common.loading")}
          onClick={readAgain}
        >
          {t("common.retry")}
        </Button>
      </div>
    );
  if (!post)
    return (
      <div className="flex items-center gap-2 p-4 text-sm">
        <Spinner size="sm" label={t("common.loading")} />
        {t("common.loading")}
      </div>
    );

  const account = accounts.find((candidate) => candidate.id === post.accountId);
  const insights = insightAvailability(account, features, Boolean(props.onRequestCapability));
  const deletable = canDeleteAtProvider(account);
  const full = new Intl.DateTimeFormat(locale, { timeZone, dateStyle: "full", timeStyle: "short" });
  const medium = new Intl.DateTimeFormat(locale, { timeZone, dateStyle: "medium", timeStyle: "short" });
  const formatWhen = (value: string | null, format: Intl.DateTimeFormat) => {
    const ms = value === null ? Number.NaN : Date.parse(value);
    return Number.isFinite(ms) ? format.format(ms) : "";
  };
  const number = new Intl.NumberFormat(locale);
  const repliesShown = features.replies && post.continuations.length > 0;
  const toCopy = copyText(post, features.replies);
  const repostFound = post.repost?.state === "found";
  const showOwnText = post.repost === null || post.text.trim() !== "";
  const showInsights = features.insights || post.metrics.length > 0 || post.insightHistory.length > 0;

  const refreshInsights = () => {
    if (recording) return;
    setRecording(true);
    const postIdAtStart = post.id;
    gateway.refreshInsights(post.id).then(
      forLoad((reply: unknown) => {
        setRecording(false);
        const refresh = readRefreshReply(reply);
        if (refresh && refresh.postId === postIdAtStart)
          setPost((current) => (current && current.id === postIdAtStart ? mergeRefresh(current, refresh) : current));
      }),
      forLoad((error: unknown) => {
        setRecording(false);
        feedback.error({ description: messageText(error, t, t("post.insightsUnavailable")) });
      }),
    );
  };

  const requestInsights = (event: MouseEvent<HTMLButtonElement>) => {
    const request = props.onRequestCapability;
    if (!request || requesting) return;
    setRequesting(true);
    // The sheet offers no request while a connection is under way, and the request starts one: the button goes with
    // it. The focus goes to the control nearest where it stood in the post, rather than to the sheet's box.
    const within = article.current?.parentElement ?? undefined;
    const place = placeOf(event.currentTarget, within);
    let asked: Promise<unknown> = Promise.resolve();
    editKeepingFocus(() => {
      try {
        asked = Promise.resolve(request(post.accountId, "insights"));
      } catch (error) {
        asked = Promise.reject(error);
      }
    }, [() => nearestTo(place, within)]);
    asked.then(
      forLoad(() => setRequesting(false)),
      forLoad((error: unknown) => {
        setRequesting(false);
        feedback.error({ description: messageText(error, t, t("post.insightsUnavailable")) });
      }),
    );
  };

  const copy = () => {
    const clipboard = props.clipboard ?? navigator.clipboard;
    Promise.resolve()
      .then(() => clipboard.writeText(toCopy))
      .then(
        forLoad(() => setCopied(true)),
        forLoad(() => feedback.error({ description: t("post.captionCopyUnavailable") })),
      );
  };

  const openOriginal = (url: string) => {
    gateway
      .openOriginal(url)
      .catch((error: unknown) => feedback.error({ description: messageText(error, t, t("post.originalUnavailable")) }));
  };

  const confirmDelete = () => {
    setDeleting(true);
    gateway.deletePost(post.accountId, post.id).then(
      forLoad(() => {
        setDeleting(false);
        setConfirmOpen(false);
        props.onDeleted();
      }),
      forLoad((error: unknown) => {
        setDeleting(false);
        feedback.error({ description: messageText(error, t, t("post.deleteError")) });
      }),
    );
  };

  let media: ReactNode;
  if (isVideo(post.mediaType)) {
    media =
      video.state === "ready" ? (
        <video
          ref={videoElement}
          data-slot="post-video"
          // A tab stop, as engines make a video with controls: said here, so that every engine lets it take the focus
          // its Play button had.
          tabIndex={0}
          src={video.url}
          poster={video.posterUrl ?? post.mediaPreviewUrl ?? undefined}
          autoPlay
          playsInline
          controls
          aria-label={t("post.mediaVideo")}
          className="w-full rounded-md bg-black"
          onError={() => {
            // The Play button comes back in the video's place, with the focus the video had.
            editKeepingFocus(() => setVideo({ state: "failed" }), [() => playButton.current]);
            feedback.error({
              description: t("post.videoUnavailable"),
              id: videoErrorId(post.id),
              action: { label: t("common.retry"), onSelect: () => retryVideoRef.current() },
            });
          }}
        />
      ) : (
        <div className="relative overflow-hidden rounded-md">
          {post.mediaPreviewUrl ? (
            <MediaImage
              src={post.mediaPreviewUrl}
              alt={t("post.mediaVideo")}
              className="w-full object-cover"
              placeholderClassName="h-56"
            />
          ) : (
            <div className="h-56 w-full bg-black" />
          )}
          <Button
            ref={playButton}
            variant="solid"
            intent="tertiary"
            size="icon"
            aria-label={t("post.playVideo")}
            disabled={video.state === "loading"}
            onClick={playVideo}
            className="absolute top-1/2 left-1/2 -translate-x-1/2 -translate-y-1/2 rounded-full"
          >
            {video.state === "loading" ? <Spinner size="sm" label={t("post.videoLoading")} /> : <Play aria-hidden />}
          </Button>
        </div>
      );
  } else if (post.mediaPreviewUrl) {
    media = (
      <MediaImage
        src={post.mediaPreviewUrl}
        alt={t("post.mediaImage")}
        className="w-full rounded-md object-cover"
        placeholderClassName="h-56"
      />
    );
  } else {
    media = <p className="text-sm text-muted-foreground">{t("post.noMediaPreview")}</p>;
  }

  return (
    // The detail shows a person's post whole: its texts, names and labels wrap a word too long for a line.
    <article
      ref={article}
      data-slot="post-detail"
      data-post-id={post.id}
      className="wrap-long-words flex flex-col gap-4 p-4"
    >
      <header className="flex flex-wrap items-start gap-2">
        <div className="flex min-w-0 flex-1 items-center gap-2">
          <PlatformIcon platform={post.platform} className="size-4 shrink-0" />
          <div className="min-w-0">
            <p className="text-xs text-muted-foreground">{post.platform}</p>
            <h2 className="text-base font-semibold">
              <TruncatedText>{accountHandle(post, accounts)}</TruncatedText>
            </h2>
          </div>
        </div>
        <div className="flex flex-wrap gap-1">
          {showInsights && insights.canRecord ? (
            <Button
              variant="outline"
              intent="tertiary"
              size="sm"
              loading={recording}
              loadingLabel={t("post.refreshingInsights")}
              onClick={refreshInsights}
            >
              <BarChart3 aria-hidden />
              {recording ? t("post.refreshingInsights") : t("post.refreshInsights")}
            </Button>
          ) : null}
          {insights.offerEnable ? (
            <Button
              variant="outline"
              intent="tertiary"
              size="sm"
              loading={requesting}
              loadingLabel={t("post.requestingInsightsAccess")}
              onClick={requestInsights}
            >
              {t(insights.enableLabelKey)}
            </Button>
          ) : null}
          {deletable ? (
            <Button variant="outline" intent="destructive" size="sm" onClick={() => setConfirmOpen(true)}>
              <Trash2 aria-hidden />
              {t("post.delete")}
            </Button>
          ) : null}
        </div>
      </header>
      {requesting ? (
        <span className="sr-only" role="status">
          {t("post.requestingInsightsAccess")}
        </span>
      ) : null}
      <p className="text-sm text-muted-foreground">
        {t("post.published", { date: formatWhen(post.publishedAt, full) })}
      </p>
      {showOwnText ? (
        <p data-slot="post-text" className="text-sm whitespace-pre-line">
          {post.text.trim() === "" ? t("post.noCaption") : post.text}
        </p>
      ) : null}
      {post.repost ? (
        <figure data-slot="post-repost" className="flex flex-col gap-1 rounded-md border border-border p-3">
          <figcaption className="text-xs text-muted-foreground">
            {repostFound && post.repost.authorUsername
              ? t("post.repostedFrom", { username: post.repost.authorUsername })
              : t("post.repostFallback")}
          </figcaption>
          {repostFound && post.repost.text && post.repost.text.trim() !== "" ? (
            <blockquote cite={post.repost.permalink ?? undefined} className="text-sm whitespace-pre-line">
              {post.repost.text}
            </blockquote>
          ) : null}
          {repostFound && post.repost.publishedAt ? (
            <time dateTime={post.repost.publishedAt} className="text-xs text-muted-foreground">
              {formatWhen(post.repost.publishedAt, medium)}
            </time>
          ) : null}
        </figure>
      ) : null}
      {repliesShown ? (
        <section data-slot="post-continuations" className="flex flex-col gap-2">
          <h3 className="text-sm font-semibold">{t("post.continuations")}</h3>
          <ol className="flex flex-col gap-2">
            {post.continuations.map((entry, index) => (
              <li key={`${entry.providerPostId}-${index}`} className="rounded-md bg-muted/40 p-2 text-sm">
                <p className="whitespace-pre-line">{entry.text.trim() === "" ? t("post.noCaption") : entry.text}</p>
                <time dateTime={entry.publishedAt} className="text-xs text-muted-foreground">
                  {formatWhen(entry.publishedAt, medium)}
                </time>
              </li>
            ))}
          </ol>
        </section>
      ) : null}
      <Button
        variant="outline"
        intent="tertiary"
        size="sm"
        disabled={toCopy === ""}
        onClick={copy}
        className="self-start"
      >
        {copied ? <Check aria-hidden /> : <Copy aria-hidden />}
        {copied ? t("post.captionCopied") : t("post.copyCaption")}
      </Button>
      {media}
      {video.state === "loading" ? (
        <span className="sr-only" role="status">
          {t("post.videoLoading")}
        </span>
      ) : null}
      {post.permalink ? (
        <Button variant="outline" intent="tertiary" className="w-full" onClick={() => openOriginal(post.permalink!)}>
          <ExternalLink aria-hidden />
          {t("post.openOriginal")}
        </Button>
      ) : null}
      {showInsights ? (
        <section data-slot="post-insights" className="flex flex-col gap-3">
          <h3 className="text-sm font-semibold">{t("post.insights")}</h3>
          {post.observedAt ? (
            <p className="text-xs text-muted-foreground">
              {t("post.observed", { date: formatWhen(post.observedAt, medium) })}
            </p>
          ) : null}
          {insights.noteKey ? <p className="text-xs text-muted-foreground">{t(insights.noteKey)}</p> : null}
          {post.metrics.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t("post.insightHistoryEmpty")}</p>
          ) : (
            <dl className="grid grid-cols-2 gap-2">
              {post.metrics.map((metric) => (
                <div key={metric.key} className="rounded-md border border-border p-2">
                  <dt className="text-xs text-muted-foreground">{metricLabel(metric.key, metric.label, t)}</dt>
                  <dd className="text-base font-semibold tabular-nums">
                    {metric.value === null ? t("post.metricUnavailable") : number.format(metric.value)}
                  </dd>
                </div>
              ))}
            </dl>
          )}
          <h4 className="text-sm font-medium">
            {t("post.insightHistoryCount", { count: post.insightHistory.length })}
          </h4>
          {post.insightHistory.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t("post.insightHistoryEmpty")}</p>
          ) : (
            <Suspense fallback={<div data-slot="insight-chart-loading" style={{ height: CHART_HEIGHT }} />}>
              <InsightChart history={post.insightHistory} timeZone={timeZone} />
            </Suspense>
          )}
        </section>
      ) : null}
      <Dialog open={confirmOpen} onOpenChange={(open) => !deleting && setConfirmOpen(open)}>
        <DialogContent closeLabel={t("common.close")} size="sm" position="center">
          <DialogHeader>
            <DialogTitle>{t("post.deleteTitle")}</DialogTitle>
            <DialogDescription>{t("post.deleteDescription")}</DialogDescription>
          </DialogHeader>
          <ToastHostSlot />
          <DialogFooter>
            <Button variant="ghost" intent="tertiary" disabled={deleting} onClick={() => setConfirmOpen(false)}>
              {t("common.cancel")}
            </Button>
            <Button intent="destructive" loading={deleting} loadingLabel={t("common.loading")} onClick={confirmDelete}>
              {t("post.deleteConfirm")}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </article>
  );
}
