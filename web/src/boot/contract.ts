// What the interface and the core agree on for delivering the interface:
// one data file that the core compiles in too, so the two cannot drift.
import contractData from "../../../data/delivery-contract.json";
import { PRESENTATION_KEY_NAMES } from "@/generated/lists";

export const DELIVERY_CONTRACT = Object.freeze({
  ...contractData,
  presentationKeys: Object.freeze({
    exact: Object.freeze([...contractData.presentationKeys.exact]),
    prefixes: Object.freeze([...contractData.presentationKeys.prefixes]),
  }),
});

export type DeliveryContract = typeof DELIVERY_CONTRACT;

/** The keys and prefixes of the data file by name (locale, colorTheme, columnLayoutPrefix, …). */
export const PRESENTATION_KEYS = Object.freeze(PRESENTATION_KEY_NAMES);

/**
 * The page's key rule. Unlike the core it accepts the bare column-layout
 * prefix; the core then refuses the write, which callers already handle.
 */
export function isAllowedPresentationKey(key: unknown, contract: DeliveryContract = DELIVERY_CONTRACT): key is string {
  if (typeof key !== "string") return false;
  const { exact, prefixes } = contract.presentationKeys;
  return exact.includes(key) || prefixes.some((prefix) => key.startsWith(prefix));
}
