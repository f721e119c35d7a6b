// Which component shows each section. A view takes no properties: it
// reads what the workspace hands down with `useWorkspace` (and the
// accounts and imports with `useAppState`).
//
// The archive opens first and stays mounted, so it is part of the start-up
// code. The other sections are fetched from the interface's own assets when
// first opened: the start-up then parses and compiles only what the first
// screen shows. The workspace shows them inside a Suspense boundary.
import { lazy } from "react";
import { ArchiveSection } from "@/sections/archive/archive-section";
import type { SectionViews } from "./routes";

export const SECTION_VIEWS: SectionViews = {
  archive: ArchiveSection,
  discovery: lazy(() => import("@/sections/discovery").then((module) => ({ default: module.DiscoverySection }))),
  bookmarks: lazy(() => import("@/sections/bookmarks").then((module) => ({ default: module.BookmarksSection }))),
  accounts: lazy(() => import("@/sections/accounts").then((module) => ({ default: module.AccountsSection }))),
  settings: lazy(() => import("./settings-view").then((module) => ({ default: module.SettingsView }))),
};
