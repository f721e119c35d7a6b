// What the interface and the core agree on for delivering the interface:
// one data file that the core compiles in too, so the two cannot drift.
import contractData from "../../../data/delivery-contract.json";
import type { PRESENTATION_KEY_PREFIXES, PRESENTATION_KEYS_EXACT } from "@/generated/lists";

export const DELIVERY_CONTRACT = Object.freeze({
  ...contractData,
  presentationKeys: Object.freeze({
    exact: Object.freeze([...contractData.presentationKeys.exact]),
    prefixes: Object.freeze([...contractData.presentationKeys.prefixes]),
  }),
});

export type DeliveryContract = typeof DELIVERY_CONTRACT;

type PresentationKeyOfFile = (typeof PRESENTATION_KEYS_EXACT)[number] | (typeof PRESENTATION_KEY_PREFIXES)[number];

/** The keys by what they hold; each must be a key or prefix of the data file, or the type check fails. */
export const PRESENTATION_KEYS = Object.freeze({
  locale: "vaultnest:locale",
  timezone: "vaultnest:timezone",
  timezoneFollowsDevice: "vaultnest:timezone-follows-device",
  theme: "vaultnest:theme",
  colorTheme: "vaultnest:color-theme",
  bannerDismissed: "zadodad.global-banner.dismissed.v1",
  columnLayoutPrefix: "vaultnest:column-layout:v1:",
} as const satisfies Record<string, PresentationKeyOfFile>);

/**
 * The page's key rule. Unlike the core it accepts the bare column-layout
 * prefix; the core then refuses the write, which callers already handle.
 */
export function isAllowedPresentationKey(key: unknown, contract: DeliveryContract = DELIVERY_CONTRACT): key is string {
  if (typeof key !== "string") return false;
  const { exact, prefixes } = contract.presentationKeys;
  return exact.includes(key) || prefixes.some((prefix) => key.startsWith(prefix));
}
