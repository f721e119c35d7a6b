// Decides, on every page load, whether to mount the application, to let the
// core move the window to a remote release, or to ask the core to take the
// window back to the compiled-in interface.
import type { ComponentType } from "react";
import { type DeliveryContract, isAllowedPresentationKey } from "./contract";
import type { FrontendFeatures } from "./features";
import type { PresentationEntry } from "./presentation";

export type BootOutcome = "mounted" | "bundled-fallback-mounted" | "remote-navigation" | "recovered";

export interface FrontendContext {
  mode: "bundled" | "remote";
  bridgeVersion: number;
  appVersion: string;
  features: FrontendFeatures;
}

export interface PresentationSnapshot {
  initialized: boolean;
  entries: PresentationEntry[];
}

export interface MountHandlers {
  onReady: () => void;
  onFailure: () => void;
}

export interface BootInputs {
  contract: DeliveryContract;
  currentOrigin: string;
  isNativeRuntime: boolean;
  invoke: (name: string, args?: { entries: PresentationEntry[] }) => Promise<unknown>;
  loadApplication: () => Promise<ComponentType>;
  configureFeatures: (features: FrontendFeatures | null) => void;
  readLegacyPresentation: () => PresentationEntry[] | null;
  hydratePresentation: (entries: PresentationEntry[]) => boolean;
  mountApplication: (component: ComponentType, handlers: MountHandlers) => void;
}

export const BROWSER_LOAD_FAILED = "Zadodad could not load its browser application.";

const APP_VERSION = /^\d+\.\d+\.\d+(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$/;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function parseFrontendContext(value: unknown): FrontendContext | null {
  if (!isPlainObject(value)) return null;
  const { mode, bridgeVersion, appVersion, features } = value;
  if (mode !== "bundled" && mode !== "remote") return null;
  if (typeof bridgeVersion !== "number" || !Number.isSafeInteger(bridgeVersion) || bridgeVersion <= 0) return null;
  if (typeof appVersion !== "string" || !APP_VERSION.test(appVersion)) return null;
  if (!isPlainObject(features)) return null;
  const { instagram, discovery, insights, replies } = features;
  if (
    typeof instagram !== "boolean" ||
    typeof discovery !== "boolean" ||
    typeof insights !== "boolean" ||
    typeof replies !== "boolean"
  ) {
    return null;
  }
  return { mode, bridgeVersion, appVersion, features: { instagram, discovery, insights, replies } };
}

export function parsePresentationSnapshot(value: unknown, contract: DeliveryContract): PresentationSnapshot | null {
  if (!isPlainObject(value)) return null;
  const { initialized, entries } = value;
  if (typeof initialized !== "boolean" || !Array.isArray(entries)) return null;
  if (!initialized && entries.length > 0) return null;
  const seen = new Set<string>();
  const accepted: PresentationEntry[] = [];
  for (const entry of entries) {
    if (!isPlainObject(entry)) return null;
    const { key, value: text } = entry;
    if (typeof key !== "string" || typeof text !== "string") return null;
    if (!isAllowedPresentationKey(key, contract) || seen.has(key)) return null;
    seen.add(key);
    accepted.push({ key, value: text });
  }
  return { initialized, entries: accepted };
}

export async function runBoot(inputs: BootInputs): Promise<BootOutcome> {
  const { contract, isNativeRuntime: native } = inputs;
  const remote = inputs.currentOrigin === contract.origin;
  let recoveryRequested = false;
  let readySent = false;

  /** At most one recovery request per page load, and only in the application window. */
  const recover = async (): Promise<void> => {
    if (!native || recoveryRequested) return;
    recoveryRequested = true;
    await inputs.invoke("recover_frontend");
  };
  const recovered = async (): Promise<BootOutcome> => {
    await recover();
    return "recovered";
  };

  const attempt = async <T>(call: () => Promise<T>): Promise<T | null> => {
    try {
      return await call();
    } catch {
      return null;
    }
  };

  const start = async (features: FrontendFeatures | null): Promise<BootOutcome> => {
    inputs.configureFeatures(features);
    let component: ComponentType;
    try {
      component = await inputs.loadApplication();
    } catch {
      if (!native) throw new Error(BROWSER_LOAD_FAILED);
      return recovered();
    }
    inputs.mountApplication(component, {
      onReady: () => {
        if (!native || readySent) return;
        readySent = true;
        inputs.invoke("frontend_ready").catch(() => recover().catch(() => undefined));
      },
      onFailure: () => {
        recover().catch(() => undefined);
      },
    });
    return "mounted";
  };

  const fallback = async (): Promise<BootOutcome> => {
    const outcome = await start(null);
    return outcome === "mounted" ? "bundled-fallback-mounted" : outcome;
  };

  const readSnapshot = () =>
    attempt(async () => parsePresentationSnapshot(await inputs.invoke("read_frontend_presentation"), contract));

  if (!native) return start(null);

  const first = await readSnapshot();
  if (!first) return remote ? recovered() : fallback();
  if (!first.initialized && remote) return recovered();

  const entries = first.initialized ? first.entries : inputs.readLegacyPresentation();
  if (!entries) return fallback();

  let current: PresentationSnapshot | null = first;
  if (!first.initialized) {
    try {
      await inputs.invoke("write_frontend_presentation", { entries });
    } catch {
      return fallback();
    }
    current = await readSnapshot();
  }
  if (!current || !current.initialized) return fallback();

  if (!inputs.hydratePresentation(current.entries)) return remote ? recovered() : fallback();

  if (remote) {
    const context = await attempt(async () => parseFrontendContext(await inputs.invoke("get_frontend_context")));
    if (!context || context.mode !== "remote" || context.bridgeVersion !== contract.bridgeVersion) {
      return recovered();
    }
    return start(context.features);
  }

  const context = await attempt(async () => parseFrontendContext(await inputs.invoke("prepare_frontend")));
  if (!context) return fallback();
  if (context.bridgeVersion !== contract.bridgeVersion) return recovered();
  if (context.mode === "remote") return "remote-navigation";
  return start(context.features);
}
