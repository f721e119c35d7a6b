"use strict";
// A public post of someone else, as the keyword search and the profile
// listing return it and as a bookmark keeps it:
// { id, platform, profileId: "threads:" + user name, text, publishedAt, permalink? }.

// Provider ids go into URL paths and unique keys: plain id characters only.
const POST_ID = /^[A-Za-z0-9_-]{1,128}$/;
// Threads user names are letters, digits, periods and underscores.
const USERNAME = /^[A-Za-z0-9._]{1,64}$/;
const PROFILE_PREFIX = "threads:";
const RFC3339 = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d{1,9})?(?:Z|[+-](\d{2}):(\d{2}))$/;
const MAX_TEXT_BYTES = 65_536;
const MAX_PERMALINK_BYTES = 2048;

function isUsername(value) {
  return typeof value === "string" && USERNAME.test(value);
}

// A real calendar day and clock time: "2025-02-30" or "24:00" would be read as another instant.
function isRfc3339(value) {
  const match = typeof value === "string" ? RFC3339.exec(value) : null;
  if (!match) return false;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
  const day0 = new Date(Date.UTC(year, month - 1, day));
  if (day0.getUTCFullYear() !== year || day0.getUTCMonth() !== month - 1 || day0.getUTCDate() !== day) return false;
  const zoneOk = match[7] === undefined || (Number(match[7]) <= 23 && Number(match[8]) <= 59);
  return hour <= 23 && minute <= 59 && second <= 59 && zoneOk && Number.isFinite(Date.parse(value));
}

function isPermalink(value) {
  if (typeof value !== "string" || Buffer.byteLength(value) > MAX_PERMALINK_BYTES) return false;
  try {
    const url = new URL(value);
    return url.protocol === "https:" && url.hostname !== "" && url.username === "" && url.password === "";
  } catch {
    return false;
  }
}

// The record checked and reduced to its known members, or null when it is not
// a public post this worker can keep.
function readPublicPost(value) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const { id, platform, profileId, text, publishedAt, permalink } = value;
  if (platform !== "threads" || typeof id !== "string" || !POST_ID.test(id)) return null;
  if (typeof profileId !== "string" || !profileId.startsWith(PROFILE_PREFIX)) return null;
  if (!isUsername(profileId.slice(PROFILE_PREFIX.length))) return null;
  if (typeof text !== "string" || Buffer.byteLength(text) > MAX_TEXT_BYTES) return null;
  if (!isRfc3339(publishedAt)) return null;
  const post = { id, platform, profileId, text, publishedAt };
  if (permalink !== undefined && permalink !== null) {
    if (!isPermalink(permalink)) return null;
    post.permalink = permalink;
  }
  return post;
}

module.exports = { readPublicPost, isUsername, POST_ID, USERNAME, PROFILE_PREFIX };
