// The one toast call of the interface. Every notification goes through here so
// that notifications with an action stay on screen long enough to reach it.
import { isValidElement, type MouseEvent, type ReactElement, type ReactNode } from "react";
import { type ExternalToast, toast as sonner } from "sonner";
import { startNoticeTime, stopNoticeTime } from "./notice-time";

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
/** How long a notification given no duration stays. */
export const DEFAULT_DURATION = 5_000;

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

// A fixed id makes a notice replace the one showing with that id. Sonner
// merges an update into its toast of that id even while that toast is leaving
// (its time ran out, or it was closed or dismissed), and the update leaves with
// it; so each notice gets a sonner id of its own. A raise updates the notice
// while it shows and starts a new one once it is leaving; meanwhile the leaving
// one finishes its exit beside it.
interface Notice {
  sonnerId: string;
  raise: number;
  options: ToastOptions;
}
const notices = new Map<string | number, Notice>();
let raises = 0;

/** The notice `sonnerId`, showing raise `raise` of `id`, is leaving. */
function leaving(id: string | number, sonnerId: string, raise: number) {
  const notice = notices.get(id);
  // Withdrawn, or already followed by a new notice.
  if (notice?.sonnerId !== sonnerId) return;
  notices.delete(id);
  // A later raise had not reached the notice yet and would leave with it.
  if (notice.raise !== raise) send(notice.options);
}

// Sonner drops a closed notice from its store only when the toaster showing it ends the notice's exit. A toaster
// taken down before that (it moves into or out of a dialog) never does, and the next one would show the notice
// again: the notices that began to leave are kept here until the toaster that shows them goes.
const leavingIds = new Set<string | number>();

/** Those among the notices that began to leave that sonner still holds. */
function stillLeaving(): Set<string | number> {
  const held = new Set(sonner.getToasts().map((shown) => shown.id));
  for (const sonnerId of leavingIds) if (!held.has(sonnerId)) leavingIds.delete(sonnerId);
  return leavingIds;
}

/** Ends, in sonner's store, the exits that the toaster being taken down will not finish. */
export function settleLeavingToasts() {
  for (const sonnerId of [...stillLeaving()]) sonner.dismiss(sonnerId);
  leavingIds.clear();
}

// Notices whose time ran out: sonner, told to take them down, reports them as dismissed.
const expired = new Set<string | number>();

/**
 * The options sonner receives for the notice `sonnerId()`, and what ends its time. Its time is counted in
 * `notice-time.ts`, not by sonner: sonner would count it again each time the toaster moves. Notes when the notice
 * begins to leave (its time ran out, it was closed or its action was used), and calls `alsoLeaving` then.
 */
function watchLeaving(
  sonnerId: () => string | number,
  options: ExternalToast,
  alsoLeaving?: () => void,
): { options: ExternalToast; expire: () => void } {
  const begin = () => {
    stopNoticeTime(sonnerId());
    stillLeaving().add(sonnerId());
    alsoLeaving?.();
  };
  const { action } = options;
  const expire = () => {
    const shown = sonner.getToasts().find((each) => each.id === sonnerId());
    expired.add(sonnerId());
    begin();
    if (shown && !("dismiss" in shown)) options.onAutoClose?.(shown);
    sonner.dismiss(sonnerId());
  };
  return {
    expire,
    options: {
      ...options,
      duration: Number.POSITIVE_INFINITY,
      action: isActionObject(action)
        ? {
            ...action,
            onClick: (event) => {
              action.onClick(event);
              if (!event.defaultPrevented) begin();
            },
          }
        : action,
      onAutoClose: undefined,
      onDismiss: (shown) => {
        if (expired.delete(sonnerId())) return;
        begin();
        options.onDismiss?.(shown);
      },
    },
  };
}

function send(options: ToastOptions): string | number {
  const { title, intent, id, ...rest } = options;
  const call = Object.hasOwn(BY_INTENT, intent ?? "") ? BY_INTENT[intent as keyof typeof BY_INTENT] : sonner;
  const normalised = normaliseToastOptions(rest);
  const duration = normalised.duration ?? DEFAULT_DURATION;
  if (id === undefined) {
    let given: string | number = "";
    const watched = watchLeaving(() => given, normalised);
    given = call(title, watched.options);
    startNoticeTime(given, duration, watched.expire);
    return given;
  }
  raises += 1;
  const raise = raises;
  const earlier = notices.get(id);
  const sonnerId = earlier?.sonnerId ?? `${id}#${raise}`;
  notices.set(id, { sonnerId, raise, options });
  const watched = watchLeaving(
    () => sonnerId,
    { ...normalised, id: sonnerId },
    () => leaving(id, sonnerId, raise),
  );
  call(title, watched.options);
  // A raise gives the notice its whole time again.
  startNoticeTime(sonnerId, duration, watched.expire);
  return id;
}

/** Withdraws the notice raised with `id`, or every notice. */
function dismiss(id?: string | number): string | number {
  if (id === undefined) {
    for (const shown of sonner.getToasts()) stopNoticeTime(shown.id);
    notices.clear();
    return sonner.dismiss();
  }
  const notice = notices.get(id);
  stopNoticeTime(notice?.sonnerId ?? id);
  sonner.dismiss(notice?.sonnerId ?? id);
  // Sonner hands a dismissal to the screen on the next frame and, until then,
  // takes a raise of the same id as an update of the notice still showing.
  if (notice) requestAnimationFrame(() => notices.get(id) === notice && notices.delete(id));
  return id;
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
  // These keep sonner's own ids: a notice raised above with the same id is another one.
  loading: sonner.loading,
  promise: sonner.promise,
  custom: sonner.custom,
  dismiss,
});
