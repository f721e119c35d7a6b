// A public post as the worker hands it over (a discovery result, a saved
// bookmark) and the rules every screen showing one shares: which address it
// may be opened at, and the user name it is shown under.
import originalPostHosts from "../../../data/original-post-hosts.json";

/** The Threads web hosts whose posts the app opens, shared with the core. */
export const THREADS_WEB_HOSTS: readonly string[] = originalPostHosts.threads;

export interface PublicPost {
  id: string;
  platform: string;
  profileId: string;
  text: string;
  publishedAt: string;
  permalink?: string | null;
}

/**
 * The address a result may be opened at: an absolute https address on a
 * Threads web host, without port or user information, in its serialized
 * form; null for anything else.
 */
export function openableAddress(permalink: string | null | undefined): string | null {
  const trimmed = permalink?.trim();
  if (!trimmed) return null;
  let url: URL;
  try {
    url = new URL(trimmed);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" || url.port !== "" || url.username !== "" || url.password !== "") return null;
  if (!THREADS_WEB_HOSTS.includes(url.hostname.toLowerCase())) return null;
  return url.href;
}

/** The user name shown for a result: its profile id without the "threads:" prefix. */
export function profileName(profileId: string): string {
  return profileId.startsWith("threads:") ? profileId.slice("threads:".length) : profileId;
}
