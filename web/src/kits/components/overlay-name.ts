// The name of a popover, dialog or sheet given none of its own: its trigger's. A popover or dialog without a name
// opens to assistive technology as "dialog" and nothing more.
import { useLayoutEffect, useState } from "react";

/** The naming attributes an overlay's content takes. */
export interface OverlayName {
  "aria-label"?: string;
  "aria-labelledby"?: string;
}

/** A key given as undefined, or as blank text, names nothing: the fallback still applies. */
export function usableName(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

/** Whether the props name the overlay themselves. */
export function ownsName(props: {
  "aria-label"?: string | undefined;
  "aria-labelledby"?: string | undefined;
}): boolean {
  return usableName(props["aria-label"]) || usableName(props["aria-labelledby"]);
}

/** An element's name as a control gives it: its label, the texts it is labelled by, else its own text. */
export function nameOf(element: Element | null): string | undefined {
  if (!element) return undefined;
  const label = element.getAttribute("aria-label")?.trim();
  if (label) return label;
  const by = element.getAttribute("aria-labelledby");
  const text = by
    ? by
        .split(/\s+/)
        .map((id) => element.ownerDocument.getElementById(id)?.textContent ?? "")
        .join(" ")
    : element.textContent;
  return text?.replace(/\s+/g, " ").trim() || undefined;
}

/**
 * Labelled by what labels the trigger (its `aria-labelledby`, else the trigger itself by its id), so the name follows
 * the trigger's as it changes; a trigger without an id lends its name as text.
 */
function readName(trigger: Element): OverlayName {
  const document = trigger.ownerDocument;
  const by = trigger.getAttribute("aria-labelledby")?.split(/\s+/).filter(Boolean) ?? [];
  if (by.length > 0 && by.every((id) => document.getElementById(id) !== null))
    return { "aria-labelledby": by.join(" ") };
  // A control with a value (a combobox) would lend its value, not its name, when labelling another element.
  if (trigger.id && nameOf(trigger) && !holdsValue(trigger)) return { "aria-labelledby": trigger.id };
  const text = nameOf(trigger);
  return text ? { "aria-label": text } : {};
}

const VALUE_ROLES = new Set(["combobox", "listbox", "textbox", "searchbox", "slider", "spinbutton"]);

function holdsValue(element: Element): boolean {
  const role = element.getAttribute("role");
  if (role) return VALUE_ROLES.has(role);
  return ["INPUT", "SELECT", "TEXTAREA"].includes(element.tagName);
}

function sameName(a: OverlayName, b: OverlayName): boolean {
  return a["aria-label"] === b["aria-label"] && a["aria-labelledby"] === b["aria-labelledby"];
}

/**
 * The trigger's name for an overlay, read again whenever the trigger becomes known, changes or is renamed (after the
 * overlay's first render too). Nothing while `wanted` is false or no trigger is known.
 */
export function useTriggerName(trigger: Element | null, wanted: boolean): OverlayName {
  const [name, setName] = useState<OverlayName>({});
  useLayoutEffect(() => {
    if (!wanted || !trigger) {
      setName((previous) => (sameName(previous, {}) ? previous : {}));
      return;
    }
    const read = () => {
      const next = readName(trigger);
      setName((previous) => (sameName(previous, next) ? previous : next));
    };
    read();
    const observer = new MutationObserver(read);
    observer.observe(trigger, {
      attributes: true,
      attributeFilter: ["id", "aria-label", "aria-labelledby"],
      childList: true,
      subtree: true,
      characterData: true,
    });
    return () => observer.disconnect();
  }, [trigger, wanted]);
  return name;
}

/** Props without their own (unusable) naming keys, so that a key given as undefined cannot cancel the fallback. */
export function withoutNameKeys<T extends object>(props: T): Omit<T, "aria-label" | "aria-labelledby"> {
  const rest: Partial<T & OverlayName> = { ...props };
  delete rest["aria-label"];
  delete rest["aria-labelledby"];
  return rest as Omit<T, "aria-label" | "aria-labelledby">;
}
