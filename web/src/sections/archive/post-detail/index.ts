export { CHART_HEIGHT, InsightChart } from "./insight-chart";
export {
  canDeleteAtProvider,
  chartPoints,
  copyText,
  type DetailAccount,
  type DetailFeatures,
  insightAvailability,
  insightSeries,
  mergeRefresh,
  type PostDetail,
  readPostDetail,
  usesTwoAxes,
} from "./model";
export {
  loadErrorId,
  PostDetailBody,
  type PostDetailOperations,
  PostDetailSheet,
  type PostDetailSheetProps,
  videoErrorId,
} from "./post-detail-sheet";
