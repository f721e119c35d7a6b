export { DiscoverySection } from "./discovery-section";
export { FeedbackArtwork, type FeedbackArtworkIcon } from "@/kits/components";
