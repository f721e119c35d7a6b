import { afterEach, describe, expect, test, vi } from "vitest";
import { bundledContext, createMockCore, type MockCoreOptions } from "../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../tests/mock-core/install";
import { invokeByName as invoke } from "@/kits/bridge";
import { BROWSER_LOAD_FAILED, type BootInputs, parseFrontendContext, runBoot } from "./boot";
import { DELIVERY_CONTRACT } from "./contract";

const BUNDLED_ORIGIN = "zadodad-app://localhost";
const REMOTE_ORIGIN = DELIVERY_CONTRACT.origin;
const App = () => null;
const stored = (entries: [string, string][]) => ({
  initialized: true,
  entries: entries.map(([key, value]) => ({ key, value })),
});

let uninstall: (() => void) | undefined;
afterEach(() => uninstall?.());

function setup(options: MockCoreOptions & { native?: boolean; origin?: string; legacy?: [string, string][] | null }) {
  const core = createMockCore(options);
  const native = options.native ?? true;
  if (native) uninstall = installMockCore(core);
  const configureFeatures = vi.fn();
  const mountApplication = vi.fn();
  const hydratePresentation = vi.fn(() => true);
  const inputs: BootInputs = {
    contract: DELIVERY_CONTRACT,
    currentOrigin: options.origin ?? BUNDLED_ORIGIN,
    isNativeRuntime: native,
    invoke: (name, args) => (args === undefined ? invoke(name) : invoke(name, { entries: args.entries })),
    loadApplication: vi.fn(async () => App),
    configureFeatures,
    readLegacyPresentation: () =>
      options.legacy === null ? null : (options.legacy ?? []).map(([key, value]) => ({ key, value })),
    hydratePresentation,
    mountApplication,
  };
  return { core, inputs, configureFeatures, mountApplication, hydratePresentation };
}

const remoteContext = bundledContext({ mode: "remote" });
const features = bundledContext().features;

describe("boot outcomes", () => {
  test.each([
    {
      name: "ordinary browser mounts at once and calls nothing",
      options: { native: false },
      outcome: "mounted",
      commands: [],
      features: null,
    },
    {
      name: "compiled-in with a stored snapshot and no remote release",
      options: { presentation: stored([["vaultnest:theme", "dark"]]), prepareReply: bundledContext() },
      outcome: "mounted",
      commands: ["read_frontend_presentation", "prepare_frontend"],
      features,
    },
    {
      name: "first start seeds the core from local storage, then falls back when delivery is unavailable",
      options: { presentation: null, legacy: [["vaultnest:locale", "ko"]] },
      outcome: "bundled-fallback-mounted",
      commands: [
        "read_frontend_presentation",
        "write_frontend_presentation",
        "read_frontend_presentation",
        "prepare_frontend",
      ],
      features: null,
    },
    {
      name: "unreadable local storage on first start falls back without seeding",
      options: { presentation: null, legacy: null },
      outcome: "bundled-fallback-mounted",
      commands: ["read_frontend_presentation"],
      features: null,
    },
    {
      name: "a snapshot not initialized but listing entries counts as none",
      options: { frontendPresentation: { initialized: false, entries: [{ key: "vaultnest:theme", value: "x" }] } },
      outcome: "bundled-fallback-mounted",
      commands: ["read_frontend_presentation"],
      features: null,
    },
    {
      name: "a context without the replies flag counts as none",
      options: {
        presentation: stored([]),
        prepareReply: { ...bundledContext(), features: { instagram: false, discovery: true, insights: true } },
      },
      outcome: "bundled-fallback-mounted",
      commands: ["read_frontend_presentation", "prepare_frontend"],
      features: null,
    },
    {
      name: "the core moving the window to a remote release mounts nothing",
      options: { presentation: stored([]), prepareReply: remoteContext },
      outcome: "remote-navigation",
      commands: ["read_frontend_presentation", "prepare_frontend"],
      mounted: false,
    },
    {
      name: "a remote release mounts with the context's features",
      options: {
        remote: true,
        origin: REMOTE_ORIGIN,
        presentation: stored([]),
        frontendContext: bundledContext({ mode: "remote", features: { ...features, instagram: true } }),
      },
      outcome: "mounted",
      commands: ["read_frontend_presentation", "get_frontend_context"],
      features: { ...features, instagram: true },
    },
    {
      name: "a remote release finding no presentation file yet gives the window back",
      options: { remote: true, origin: REMOTE_ORIGIN, presentation: null },
      outcome: "recovered",
      commands: ["read_frontend_presentation", "recover_frontend"],
      mounted: false,
    },
    {
      name: "a remote release told it is bundled gives the window back",
      options: { remote: true, origin: REMOTE_ORIGIN, presentation: stored([]), frontendContext: bundledContext() },
      outcome: "recovered",
      commands: ["read_frontend_presentation", "get_frontend_context", "recover_frontend"],
      mounted: false,
    },
    {
      name: "a remote release with a two-part application version gives the window back",
      options: {
        remote: true,
        origin: REMOTE_ORIGIN,
        presentation: stored([]),
        frontendContext: { ...remoteContext, appVersion: "1.3" },
      },
      outcome: "recovered",
      commands: ["read_frontend_presentation", "get_frontend_context", "recover_frontend"],
      mounted: false,
    },
  ] as const)("$name", async (row) => {
    const { frontendPresentation, ...options } = row.options as any;
    const { core, inputs, configureFeatures, mountApplication } = setup(options);
    if (frontendPresentation) core.on("read_frontend_presentation", () => frontendPresentation);
    await expect(runBoot(inputs)).resolves.toBe(row.outcome);
    expect(core.calls.map((c) => c.cmd)).toEqual(row.commands);
    const mounted = (row as { mounted?: boolean }).mounted ?? true;
    expect(mountApplication).toHaveBeenCalledTimes(mounted ? 1 : 0);
    if (mounted) expect(configureFeatures).toHaveBeenCalledWith((row as { features: unknown }).features);
  });

  test("first start writes the legacy entries to the core and hydrates what the core then holds", async () => {
    const { core, inputs, hydratePresentation } = setup({
      presentation: null,
      legacy: [
        ["vaultnest:theme", "dark"],
        ["vaultnest:locale", "ja"],
      ],
    });
    await runBoot(inputs);
    expect(core.callsOf("write_frontend_presentation")[0]?.args).toEqual({
      entries: [
        { key: "vaultnest:theme", value: "dark" },
        { key: "vaultnest:locale", value: "ja" },
      ],
    });
    expect(hydratePresentation).toHaveBeenCalledWith([
      { key: "vaultnest:locale", value: "ja" },
      { key: "vaultnest:theme", value: "dark" },
    ]);
  });

  test.each([
    ["reading the snapshot fails", "read_frontend_presentation"],
    ["seeding the core fails", "write_frontend_presentation"],
  ])("compiled-in page falls back when %s", async (_name, command) => {
    const { core, inputs } = setup({ presentation: null });
    core.fail(command, "frontend.presentation.unavailable");
    await expect(runBoot(inputs)).resolves.toBe("bundled-fallback-mounted");
    expect(core.callsOf("prepare_frontend")).toHaveLength(0);
  });

  test("a refused hydration falls back on the compiled-in page and recovers on a remote one", async () => {
    const local = setup({ presentation: stored([]), prepareReply: bundledContext() });
    local.hydratePresentation.mockReturnValue(false);
    await expect(runBoot(local.inputs)).resolves.toBe("bundled-fallback-mounted");
    uninstall?.();
    const remote = setup({ remote: true, origin: REMOTE_ORIGIN, presentation: stored([]) });
    remote.hydratePresentation.mockReturnValue(false);
    await expect(runBoot(remote.inputs)).resolves.toBe("recovered");
    expect(remote.mountApplication).not.toHaveBeenCalled();
  });

  test("another bridge version on the compiled-in page asks for recovery, which the core refuses", async () => {
    const { core, inputs, mountApplication } = setup({
      presentation: stored([]),
      prepareReply: bundledContext({ bridgeVersion: 2 }),
    });
    await expect(runBoot(inputs)).rejects.toBe("frontend.delivery.unavailable");
    expect(core.callsOf("recover_frontend")).toHaveLength(1);
    expect(mountApplication).not.toHaveBeenCalled();
  });

  test("an application chunk that fails to load recovers in the window and fails in a browser", async () => {
    const native = setup({ remote: true, origin: REMOTE_ORIGIN, presentation: stored([]) });
    vi.mocked(native.inputs.loadApplication).mockRejectedValue(new Error("chunk"));
    await expect(runBoot(native.inputs)).resolves.toBe("recovered");
    expect(native.core.callsOf("recover_frontend")).toHaveLength(1);
    uninstall?.();
    uninstall = undefined;

    const browser = setup({ native: false });
    vi.mocked(browser.inputs.loadApplication).mockRejectedValue(new Error("chunk"));
    await expect(runBoot(browser.inputs)).rejects.toThrow(BROWSER_LOAD_FAILED);
  });

  test("ready is sent once; its failure and render failures share one recovery request", async () => {
    const { core, inputs, mountApplication } = setup({
      remote: true,
      origin: REMOTE_ORIGIN,
      presentation: stored([]),
    });
    core.fail("frontend_ready", "frontend.delivery.unavailable");
    await runBoot(inputs);
    const handlers = mountApplication.mock.calls[0]![1];
    handlers.onReady();
    handlers.onReady();
    await vi.waitFor(() => expect(core.callsOf("recover_frontend")).toHaveLength(1));
    handlers.onFailure();
    await Promise.resolve();
    expect(core.callsOf("frontend_ready")).toHaveLength(1);
    expect(core.callsOf("recover_frontend")).toHaveLength(1);
  });
});

describe("frontend context", () => {
  test.each([
    ["array", [], false],
    ["zero bridge version", { ...bundledContext(), bridgeVersion: 0 }, false],
    ["fractional bridge version", { ...bundledContext(), bridgeVersion: 1.5 }, false],
    ["pre-release version", { ...bundledContext(), appVersion: "1.3.0-beta.1+build.7" }, true],
    ["unknown mode", { ...bundledContext(), mode: "dev" }, false],
    ["non-boolean flag", { ...bundledContext(), features: { ...features, insights: "yes" } }, false],
  ])("%s", (_name, value, accepted) => {
    expect(parseFrontendContext(value) !== null).toBe(accepted);
  });

  test("keeps only the known members", () => {
    const parsed = parseFrontendContext({ ...bundledContext(), extra: 1, features: { ...features, more: true } });
    expect(parsed).toEqual(bundledContext());
    expect(Object.keys(parsed!)).toEqual(["mode", "bridgeVersion", "appVersion", "features"]);
  });
});
