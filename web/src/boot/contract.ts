// What the interface and the core agree on for delivering the interface. The
// core compiles in the same record; both must change together.
export const DELIVERY_CONTRACT = Object.freeze({
  schemaVersion: 1,
  bridgeVersion: 1,
  origin: "https://zadodad.dirozuvo.com",
  manifestPath: "/channels/stable.json",
  releasePrefix: "/releases/",
  presentationKeys: Object.freeze({
    exact: Object.freeze([
      "vaultnest:locale",
      "vaultnest:timezone",
      "vaultnest:timezone-follows-device",
      "vaultnest:theme",
      "vaultnest:color-theme",
      "zadodad.global-banner.dismissed.v1",
    ]),
    prefixes: Object.freeze(["vaultnest:column-layout:v1:"]),
  }),
});

export type DeliveryContract = typeof DELIVERY_CONTRACT;

export const PRESENTATION_KEYS = Object.freeze({
  locale: "vaultnest:locale",
  timezone: "vaultnest:timezone",
  timezoneFollowsDevice: "vaultnest:timezone-follows-device",
  theme: "vaultnest:theme",
  colorTheme: "vaultnest:color-theme",
  bannerDismissed: "zadodad.global-banner.dismissed.v1",
  columnLayoutPrefix: "vaultnest:column-layout:v1:",
});

/**
 * The page's key rule. Unlike the core it accepts the bare column-layout
 * prefix; the core then refuses the write, which callers already handle.
 */
export function isAllowedPresentationKey(key: unknown, contract: DeliveryContract = DELIVERY_CONTRACT): key is string {
  if (typeof key !== "string") return false;
  const { exact, prefixes } = contract.presentationKeys;
  return (exact as readonly string[]).includes(key) || prefixes.some((prefix) => key.startsWith(prefix));
}
