export {
  canDeleteAtProvider,
  CHART_HEIGHT,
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
