export * from "./state";
export * from "./columns";
export * from "./summary";
export * from "./layout-records";
export {
  readSearchReply,
  useArchiveResults,
  type ResultsControls,
  type ResultsInputs,
  type SearchGateway,
} from "./use-results";
export { ArchiveResultsView, type ArchiveResultsViewProps, wantsDateRangeHint } from "./archive-results";
export { ResultsGrid, type ResultPlacement, promotionRows, gridSelectionOf, ROW_HEIGHT } from "./results-grid";
export { CardList, prefetchMarkerIndex } from "./card-list";
export type { ResultAccount } from "./post-parts";
export type { StickyBand } from "./focus-carry";
