export * from "./model";
export { SavedViewsPanel, SaveViewForm, type SavedViewsActions, useSavedViewsPanel } from "./saved-views-panel";
export {
  SAVED_VIEW_ERROR_ID,
  SAVED_VIEWS_LOAD_ERROR_ID,
  type SavedViewsGateway,
  type SavedViewsState,
  useSavedViews,
} from "./use-saved-views";
