// What a post's row or card says about its text: its own text, a repost line,
// or the no-caption note, and a one-line caption for accessible labels.
import type { PostRepost, PostSummary } from "./state";

export const CAPTION_LENGTH = 80;

const hasText = (text: string | null | undefined): text is string => typeof text === "string" && text.trim() !== "";

export interface TextSummary {
  ownText: string | null;
  repost: PostRepost | null;
  /** Whether the note "post.noCaption" applies. */
  noCaption: boolean;
  /** The original address to offer when the reposted post is not known here. */
  repostLink: string | null;
  labelText: string | null;
}

export function textSummary(post: Pick<PostSummary, "text" | "repost" | "permalink">): TextSummary {
  const ownText = hasText(post.text) ? post.text : null;
  const repost = post.repost ?? null;
  const found = repost?.state === "found";
  return {
    ownText,
    repost,
    noCaption: ownText === null && repost === null,
    repostLink: repost !== null && !found ? (post.permalink ?? null) : null,
    labelText: ownText ?? (found && hasText(repost.text) ? repost.text : null),
  };
}

/** The repost's muted line: who was reposted, when that is known. */
export function repostLine(repost: PostRepost, t: (key: string, values?: Record<string, string>) => string): string {
  return repost.state === "found" && hasText(repost.authorUsername)
    ? t("post.repostedFrom", { username: repost.authorUsername })
    : t("post.repostFallback");
}

/** The one-line caption used in accessible labels. */
export function oneLineCaption(
  summary: TextSummary,
  t: (key: string, values?: Record<string, string>) => string,
): string {
  if (summary.labelText !== null) return Array.from(summary.labelText.trim()).slice(0, CAPTION_LENGTH).join("");
  if (summary.repost !== null) return repostLine(summary.repost, t);
  return t("post.noCaption");
}
