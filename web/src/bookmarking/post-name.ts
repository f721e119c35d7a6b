// How a control on one public post names that post, so that a screen reader tells the posts of a list apart:
// the author and the start of the text (its date when it has none), inside the section's own phrase.
import { profileName } from "@/client";

/** Characters of a post's text that a control's name keeps. */
export const NAME_START_CHARS = 40;

/** The start of a text on one line: whitespace runs become one space, and a cut start ends in "…". */
export function textStart(text: string, max = NAME_START_CHARS): string {
  const line = text.replace(/\s+/g, " ").trim();
  const chars = Array.from(line);
  return chars.length <= max ? line : `${chars.slice(0, max).join("").trimEnd()}…`;
}

/** The values of the catalogue's `post` phrase for one post. */
export function postNameValues(
  post: { profileId: string; text: string; publishedAt: string },
  formatDate: (value: string) => string,
): { author: string; start: string } {
  const start = textStart(post.text);
  return { author: profileName(post.profileId), start: start === "" ? formatDate(post.publishedAt) : start };
}
