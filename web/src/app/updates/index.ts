export { UpdatesButton } from "./updates-button";
export { UpdatesCard } from "./updates-card";
export { UpdateGate, useInstallerCleanupOffer, useInstallerOfferRunning } from "./updates-gate";
export { useUpdates } from "./updates-provider";
