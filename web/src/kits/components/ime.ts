import type { KeyboardEvent as ReactKeyboardEvent, KeyboardEventHandler } from "react";

type AnyKeyEvent = ReactKeyboardEvent | KeyboardEvent;

/** True while an input method composes text: the platform says so, or the key code is 229. */
export function isComposing(event: AnyKeyEvent): boolean {
  const native = "nativeEvent" in event ? event.nativeEvent : event;
  return Boolean(native.isComposing) || native.keyCode === 229 || (event as { keyCode?: number }).keyCode === 229;
}

/** Runs the handler only for key events that are not part of a composition. */
export function imeSafe<E extends Element>(
  handler: KeyboardEventHandler<E> | undefined,
): KeyboardEventHandler<E> | undefined {
  if (!handler) return undefined;
  return (event) => {
    if (!isComposing(event)) handler(event);
  };
}

/** Ignores only Enter and Tab while composing; other keys reach the handler. */
export function imeSafeSelective<E extends Element>(
  handler: KeyboardEventHandler<E> | undefined,
): KeyboardEventHandler<E> | undefined {
  if (!handler) return undefined;
  return (event) => {
    if ((event.key === "Enter" || event.key === "Tab") && isComposing(event)) return;
    handler(event);
  };
}
