// Feature switches that the core reports with the interface context. The
// record is absent when the interface runs without a context (an ordinary
// browser, or the compiled-in interface when delivery is unavailable); then
// each flag takes its default.
export interface FrontendFeatures {
  instagram: boolean;
  discovery: boolean;
  insights: boolean;
  replies: boolean;
}

export type FeatureName = keyof FrontendFeatures;

export const FEATURE_DEFAULTS: Readonly<FrontendFeatures> = Object.freeze({
  instagram: false,
  discovery: true,
  insights: true,
  replies: true,
});

export type ReleaseCapability = "discovery" | "insights" | "replies";
const RELEASE_CAPABILITIES: readonly ReleaseCapability[] = ["discovery", "insights", "replies"];

let features: FrontendFeatures | null = null;

export function configureFeatures(record: FrontendFeatures | null): void {
  features = record ? { ...record } : null;
}

export function currentFeatures(): Readonly<FrontendFeatures> | null {
  return features;
}

export function isFeatureEnabled(name: FeatureName): boolean {
  const value = features?.[name];
  return typeof value === "boolean" ? value : FEATURE_DEFAULTS[name];
}

/** The enabled release capabilities, in their fixed order. */
export function releaseCapabilities(): ReleaseCapability[] {
  return RELEASE_CAPABILITIES.filter((name) => isFeatureEnabled(name));
}
