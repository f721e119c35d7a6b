// Runs once per page load: finds the root, paints the stored theme over the
// start-up placeholder, then boots. Boot failures end here; nothing is shown.
import { invokeByName, isNativeRuntime } from "@/kits/bridge";
import { type BootOutcome, runBoot } from "./boot";
import { DELIVERY_CONTRACT } from "./contract";
import { configureFeatures } from "./features";
import { renderApplication } from "./mount";
import { hydratePresentation, readLegacyPresentation } from "./presentation";
import { applyStoredTheme } from "./theme";

export const ROOT_MISSING = "Zadodad could not find its root element.";

export function startInterface(doc: Document = document): Promise<BootOutcome | undefined> {
  const root = doc.getElementById("root");
  if (!root) throw new Error(ROOT_MISSING);
  applyStoredTheme();
  return runBoot({
    contract: DELIVERY_CONTRACT,
    currentOrigin: window.location.origin,
    isNativeRuntime: isNativeRuntime(),
    invoke: (name, args) => (args === undefined ? invokeByName(name) : invokeByName(name, { entries: args.entries })),
    loadApplication: () => import("@/app/zadodad-app").then((module) => module.ZadodadApp),
    configureFeatures,
    readLegacyPresentation,
    hydratePresentation,
    mountApplication: (App, handlers) => {
      renderApplication(root, App, handlers);
    },
  }).catch(() => undefined);
}
