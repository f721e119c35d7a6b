// The one toast call of the interface. Every notification goes through here so
// that notifications with an action stay on screen long enough to reach it.
import { isValidElement, type MouseEvent, type ReactElement, type ReactNode } from "react";
import { type ExternalToast, toast as sonner } from "sonner";

export type ToastIntent = "default" | "positive" | "destructive" | "informative" | "cautionary";

export interface ToastAction {
  label: ReactNode;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
}

export interface ToastOptions extends Omit<ExternalToast, "action"> {
  title?: ReactNode;
  intent?: ToastIntent | string;
  action?: ToastAction | ReactElement;
}

/** A notification with an action stays at least this long, so the action can be reached. */
export const ACTION_MIN_DURATION = 10_000;

const isActionObject = (action: unknown): action is ToastAction =>
  typeof action === "object" &&
  action !== null &&
  !isValidElement(action) &&
  "label" in action &&
  typeof (action as ToastAction).onClick === "function";

/** The options sonner receives: the duration raised for an action, and focus let go before its handler. */
export function normaliseToastOptions(options: Omit<ToastOptions, "title" | "intent"> = {}): ExternalToast {
  const { action, ...rest } = options;
  const result: ExternalToast = { ...rest };
  if (isActionObject(action)) {
    result.duration = Math.max(options.duration ?? ACTION_MIN_DURATION, ACTION_MIN_DURATION);
    result.action = {
      label: action.label,
      onClick: (event) => {
        // The toast leaves after the click; a focused button inside it would take focus with it.
        event.currentTarget.blur();
        action.onClick(event);
      },
    };
  } else if (isValidElement(action)) {
    result.duration = Math.max(options.duration ?? ACTION_MIN_DURATION, ACTION_MIN_DURATION);
    result.action = action;
  }
  return result;
}

const BY_INTENT = {
  default: sonner,
  positive: sonner.success,
  destructive: sonner.error,
  informative: sonner.info,
  cautionary: sonner.warning,
} as const;

function send(options: ToastOptions): string | number {
  const { title, intent, ...rest } = options;
  const call = Object.hasOwn(BY_INTENT, intent ?? "") ? BY_INTENT[intent as keyof typeof BY_INTENT] : sonner;
  return call(title, normaliseToastOptions(rest));
}

type Shorthand = (message: ReactNode, options?: Omit<ToastOptions, "title" | "intent">) => string | number;
const shorthand =
  (intent: ToastIntent): Shorthand =>
  (message, options) =>
    send({ ...options, title: message, intent });

export const toast = Object.assign(send, {
  success: shorthand("positive"),
  error: shorthand("destructive"),
  info: shorthand("informative"),
  warning: shorthand("cautionary"),
  message: shorthand("default"),
  loading: sonner.loading,
  promise: sonner.promise,
  custom: sonner.custom,
  dismiss: sonner.dismiss,
});
