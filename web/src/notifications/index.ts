export { bannerCatalogue } from "./banner-catalogue";
export {
  ERROR_DURATION,
  type ErrorFeedback,
  type FeedbackAction,
  showError,
  showWarning,
  useFeedback,
  WARNING_DURATION,
  type WarningFeedback,
} from "./feedback";
export { GlobalBanner, type GlobalBannerProps } from "./global-banner";
export { ACTION_MIN_DURATION, toast, type ToastAction, type ToastIntent, type ToastOptions } from "./toast";
export { TOAST_HOST_MISSING, ToasterInsets, ToastHostSlot, useToastHost, ZadodadToastHostProvider } from "./toast-host";
