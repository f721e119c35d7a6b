// The agreement state as the core reports it, read strictly: the gate shows
// only a document it fully understands.
import { invoke } from "@/kits/bridge";
import { type Locale, SUPPORTED_LOCALES } from "@/i18n";

export interface AgreementSection {
  title: string;
  body: string;
}

export interface AgreementState {
  document: { version: string; locale: Locale; title: string; sections: AgreementSection[] };
  documentHash: string;
  accepted: boolean;
}

export const AGREEMENT_MALFORMED = "The agreement state is malformed.";
export const AGREEMENT_LANGUAGE_MISMATCH = "The agreement language does not match the requested language.";
export const AGREEMENT_NOT_CONFIRMED = "Agreement acceptance was not confirmed.";

const HASH = /^[0-9a-f]{64}$/;
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const text = (value: unknown): value is string => typeof value === "string" && value.length > 0;

export function parseAgreementState(value: unknown): AgreementState | null {
  if (!isObject(value) || !isObject(value.document)) return null;
  const { document, documentHash, accepted } = value;
  const { version, locale, title, sections } = document;
  if (!text(version) || !text(title)) return null;
  if (typeof locale !== "string" || !(SUPPORTED_LOCALES as readonly string[]).includes(locale)) return null;
  if (!Array.isArray(sections) || sections.length === 0) return null;
  const read: AgreementSection[] = [];
  for (const section of sections) {
    if (!isObject(section) || !text(section.title) || !text(section.body)) return null;
    read.push({ title: section.title, body: section.body });
  }
  if (typeof documentHash !== "string" || !HASH.test(documentHash) || typeof accepted !== "boolean") return null;
  return { document: { version, locale: locale as Locale, title, sections: read }, documentHash, accepted };
}

/** The state for a language; a reply in another language is a failure. */
export async function loadAgreementState(locale: Locale): Promise<AgreementState> {
  const state = parseAgreementState(await invoke("get_agreement_state", { locale }));
  if (!state) throw new Error(AGREEMENT_MALFORMED);
  if (state.document.locale !== locale) throw new Error(AGREEMENT_LANGUAGE_MISMATCH);
  return state;
}

/** Accepts the shown document and confirms it by reading the state again. */
export async function acceptAgreement(shown: AgreementState): Promise<AgreementState> {
  const { locale, version } = shown.document;
  await invoke("accept_agreement", { locale, version, documentHash: shown.documentHash });
  const reloaded = await loadAgreementState(locale);
  if (!reloaded.accepted || reloaded.documentHash !== shown.documentHash || reloaded.document.version !== version) {
    throw new Error(AGREEMENT_NOT_CONFIRMED);
  }
  return reloaded;
}

export type AgreementLink = "license" | "privacy" | "community";

export const openAgreementLink = (kind: AgreementLink, locale: Locale) =>
  invoke<null>("open_agreement_link", { kind, locale });

export const closeApplication = () => invoke<null>("close_application");
