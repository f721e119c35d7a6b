// The two notification calls every section uses for outcomes: errors (9 s)
// and warnings (12 s). A fixed id makes a repeated failure replace its
// earlier notice instead of stacking.
import { type ReactNode, useMemo } from "react";
import { useTranslation } from "@/i18n";
import { type ToastIntent, toast } from "./toast";

export const ERROR_DURATION = 9_000;
export const WARNING_DURATION = 12_000;

export interface FeedbackAction {
  label: ReactNode;
  onSelect: () => void;
}

export interface ErrorFeedback {
  action?: FeedbackAction;
  description?: ReactNode;
  id?: string;
  onDismiss?: () => void;
}

export interface WarningFeedback extends ErrorFeedback {
  intent?: ToastIntent;
  title?: ReactNode;
}

const toastAction = (action?: FeedbackAction) =>
  action ? { label: action.label, onClick: () => action.onSelect() } : undefined;

/** Shows an error notification; the title is the caller's translation of "feedback.error.title". */
export function showError(title: ReactNode, feedback: ErrorFeedback = {}): string | number {
  return toast({
    title,
    description: feedback.description,
    intent: "destructive",
    duration: ERROR_DURATION,
    ...(feedback.id === undefined ? {} : { id: feedback.id }),
    action: toastAction(feedback.action),
    onDismiss: feedback.onDismiss ? () => feedback.onDismiss?.() : undefined,
  });
}

export function showWarning(feedback: WarningFeedback, fallbackTitle: ReactNode): string | number {
  return toast({
    title: feedback.title ?? fallbackTitle,
    description: feedback.description,
    intent: feedback.intent ?? "cautionary",
    duration: WARNING_DURATION,
    ...(feedback.id === undefined ? {} : { id: feedback.id }),
    action: toastAction(feedback.action),
    onDismiss: feedback.onDismiss ? () => feedback.onDismiss?.() : undefined,
  });
}

/** `error` and `warning` in the user's language; stable while the language stays. */
export function useFeedback() {
  const { t } = useTranslation();
  return useMemo(
    () => ({
      error: (feedback: ErrorFeedback = {}) => showError(t("feedback.error.title"), feedback),
      warning: (feedback: WarningFeedback = {}) => showWarning(feedback, t("feedback.warning.title")),
    }),
    [t],
  );
}
