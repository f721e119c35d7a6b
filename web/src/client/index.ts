export * from "./accounts";
export * from "./cloud-warning";
export * from "./commands";
export * from "./events";
export * from "./gateway";
export * from "./public-posts";
export * from "./requests";
export * from "./token-health";
export * from "./types";
export {
  configureFeatures,
  currentFeatures,
  FEATURE_DEFAULTS,
  type FeatureName,
  type FrontendFeatures,
  isFeatureEnabled,
  type ReleaseCapability,
  releaseCapabilities,
} from "@/boot/features";
