// The five sections and their hash routes ("#/archive" …). Anything that is
// not exactly "#/" followed by a section's identifier opens the archive.
import { type ComponentType, useCallback, useEffect, useState } from "react";
import { isFeatureEnabled } from "@/boot/features";

export const SECTIONS = ["archive", "discovery", "bookmarks", "accounts", "settings"] as const;
export type Section = (typeof SECTIONS)[number];

/** The component that shows each section; the root hands them to the workspace. */
export type SectionViews = Readonly<Record<Section, ComponentType>>;

export const sectionRoute = (section: Section) => `#/${section}`;

export function sectionFromHash(hash: string): Section {
  const text = hash.startsWith("#/") ? hash.slice(2) : "";
  return (SECTIONS as readonly string[]).includes(text) ? (text as Section) : "archive";
}

// The discovery label is chosen once, when the module loads, from the feature flags.
const DISCOVERY_LABEL = isFeatureEnabled("discovery") ? "nav.discovery" : "nav.discoveryComingSoon";

export const DESTINATIONS: readonly { section: Section; labelKey: string }[] = [
  { section: "archive", labelKey: "nav.archive" },
  { section: "discovery", labelKey: DISCOVERY_LABEL },
  { section: "bookmarks", labelKey: "nav.bookmarks" },
  { section: "accounts", labelKey: "nav.accounts" },
  { section: "settings", labelKey: "nav.settings" },
];

/** The current section, read from the location hash and kept in step with it. */
export function useSection(): [Section, (section: Section) => void] {
  const [section, setSectionState] = useState<Section>(() => sectionFromHash(window.location.hash));
  useEffect(() => {
    const onHashChange = () => setSectionState(sectionFromHash(window.location.hash));
    window.addEventListener("hashchange", onHashChange);
    return () => window.removeEventListener("hashchange", onHashChange);
  }, []);
  const setSection = useCallback((next: Section) => {
    setSectionState(next);
    if (window.location.hash !== sectionRoute(next)) window.location.hash = sectionRoute(next);
  }, []);
  return [section, setSection];
}
