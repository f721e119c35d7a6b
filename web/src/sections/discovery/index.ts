export { DiscoverySection } from "./discovery-section";
export { openableAddress, THREADS_WEB_HOSTS, type PublicPost } from "./rules";
export { FeedbackArtwork, type FeedbackArtworkIcon } from "@/kits/components";
