import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import en from "@/i18n/main/en.json";
import {
  AUTOMATIC_CHECK_INTERVAL_MS as SIX_HOURS,
  UpdateController,
  type UpdateControllerDeps,
  type UpdateInputs,
  type UpdateNotice,
} from "./controller";
import { updateGate, type GateConditions } from "./gate";
import { InstallerCleanupOffer, installerCleanupCopy } from "./installer-offer";
import { parseUpdateReply, updateFailureDisplay } from "./update-reply";
import { installerCleanupCatalogue, updatesCatalogue } from "./catalogue";

const ON: UpdateInputs = { automaticallyCheck: true, notifications: true, maintenanceBusy: false };
const OFF: UpdateInputs = { automaticallyCheck: false, notifications: true, maintenanceBusy: true };
const UPDATE = { version: "1.3.1", notes: "Fixes", publishedAt: "2026-01-01T00:00:00Z" };

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function harness(overrides: Partial<UpdateControllerDeps> = {}, inputs?: UpdateInputs) {
  const checks: number[] = [];
  const notices: UpdateNotice[] = [];
  const deps: UpdateControllerDeps = {
    checkForUpdates: vi.fn(async () => {
      checks.push(Date.now());
      return null;
    }),
    installAppUpdate: vi.fn(async () => null),
    openDownloadPage: vi.fn(async () => null),
    applicationVersion: vi.fn(async () => "1.3.0"),
    notify: (notice) => notices.push(notice),
    ...overrides,
  };
  const controller = new UpdateController(deps, inputs);
  return { controller, deps, checks, notices };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("automatic checks", () => {
  type Step = { at: number; inputs?: UpdateInputs; manual?: number };
  // Each case: input changes (and manual checks taking `manual` ms) at given
  // times, run until `until`; the times `check_for_updates` was sent.
  const cases: { name: string; steps: Step[]; until: number; checks: number[] }[] = [
    {
      name: "first one second after switching on, the next six hours after the previous started",
      steps: [{ at: 0, inputs: ON }],
      until: 2 * SIX_HOURS + 5_000,
      checks: [1_000, 1_000 + SIX_HOURS, 1_000 + 2 * SIX_HOURS],
    },
    {
      name: "a task running at the six-hour mark delays the check to one second after it ends",
      steps: [
        { at: 0, inputs: ON },
        { at: SIX_HOURS, inputs: OFF },
        { at: SIX_HOURS + 600_000, inputs: ON },
      ],
      until: SIX_HOURS + 700_000,
      checks: [1_000, SIX_HOURS + 601_000],
    },
    {
      name: "a task ending just before the mark leaves the check at the mark",
      steps: [
        { at: 0, inputs: ON },
        { at: 3_600_000, inputs: OFF },
        { at: SIX_HOURS - 100, inputs: ON },
      ],
      until: SIX_HOURS + 5_000,
      checks: [1_000, 1_000 + SIX_HOURS],
    },
    {
      name: "off and on again within six hours does not check again",
      steps: [
        { at: 0, inputs: ON },
        { at: 3_600_000, inputs: OFF },
        { at: 7_200_000, inputs: ON },
        { at: 7_300_000, inputs: OFF },
        { at: 7_400_000, inputs: ON },
      ],
      until: SIX_HOURS,
      checks: [1_000],
    },
    {
      name: "a manual check does not move the time of the automatic one",
      steps: [
        { at: 0, inputs: ON },
        { at: 3 * 3_600_000, manual: 0 },
      ],
      until: SIX_HOURS + 5_000,
      checks: [1_000, 3 * 3_600_000, 1_000 + SIX_HOURS],
    },
    {
      name: "a manual check still running at the mark makes the automatic one wait for it",
      steps: [
        { at: 0, inputs: ON },
        { at: SIX_HOURS + 500, manual: 3_000 },
      ],
      until: SIX_HOURS + 10_000,
      checks: [1_000, SIX_HOURS + 500, SIX_HOURS + 4_000],
    },
    {
      name: "never switched on: no automatic check",
      steps: [{ at: 0, manual: 0 }],
      until: 2 * SIX_HOURS,
      checks: [0],
    },
  ];

  it.each(cases)("$name", async ({ steps, until, checks: expected }) => {
    const checks: number[] = [];
    const { controller } = harness({
      checkForUpdates: async () => {
        checks.push(Date.now());
        const slow = steps.find((step) => step.at === Date.now() && step.manual !== undefined)?.manual ?? 0;
        if (slow > 0) await new Promise((resolve) => setTimeout(resolve, slow));
        return null;
      },
    });
    for (const step of steps) {
      await vi.advanceTimersByTimeAsync(step.at - Date.now());
      if (step.inputs) controller.setInputs(step.inputs);
      if (step.manual !== undefined) void controller.check();
    }
    await vi.advanceTimersByTimeAsync(until - Date.now());
    expect(checks).toEqual(expected);
    controller.dispose();
  });

  it("fails silently and keeps the state; the version loads with each check", async () => {
    const { controller, notices, deps } = harness({ checkForUpdates: async () => Promise.reject("network") }, ON);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(controller.snapshot().update).toEqual({ status: "idle" });
    expect(notices).toEqual([]);
    expect(deps.applicationVersion).toHaveBeenCalledTimes(1);
    expect(controller.snapshot().version).toEqual({ status: "ready", version: "1.3.0" });
    controller.dispose();
  });
});

describe("the update reply", () => {
  const long = (n: number) => "x".repeat(n);
  it.each([
    ["null", null, null],
    ["a full record", UPDATE, UPDATE],
    [
      "null notes and date",
      { version: "2.0.0", notes: null, publishedAt: null },
      { version: "2.0.0", notes: null, publishedAt: null },
    ],
    [
      "64-character version",
      { version: long(64), notes: null, publishedAt: null },
      { version: long(64), notes: null, publishedAt: null },
    ],
    ["10,000-character notes", { ...UPDATE, notes: long(10_000) }, { ...UPDATE, notes: long(10_000) }],
  ])("accepts %s", (_name, reply, expected) => {
    expect(parseUpdateReply(reply)).toEqual(expected);
  });

  it.each([
    ["empty version", { ...UPDATE, version: "" }],
    ["65-character version", { ...UPDATE, version: long(65) }],
    ["numeric version", { ...UPDATE, version: 2 }],
    ["10,001-character notes", { ...UPDATE, notes: long(10_001) }],
    ["65-character date", { ...UPDATE, publishedAt: long(65) }],
    ["missing notes", { version: "1.0.0", publishedAt: null }],
    ["a list", [UPDATE]],
    ["a string", "1.3.1"],
    ["undefined", undefined],
  ])("counts %s as unavailable, shown as its text", async (_name, reply) => {
    expect(() => parseUpdateReply(reply)).toThrow();
    const { controller, notices } = harness({ checkForUpdates: async () => reply });
    await controller.check();
    expect(controller.snapshot().update).toEqual({
      status: "error",
      message: { catalogue: "updates", key: "appUpdates.error.unavailable" },
    });
    expect(notices.map((n) => n.id)).toEqual(["app-update-check-error"]);
  });
});

describe("failure texts", () => {
  it.each([
    ["check", "updates.error.unavailable", "updates", "appUpdates.error.unavailable"],
    ["check", "updates.error.installFailed", "updates", "appUpdates.installFailed"],
    ["check", "updates.error.notConfigured", "main", "updates.error.notConfigured"],
    ["check", new Error("updates.error.notConfigured"), "main", "updates.error.notConfigured"],
    ["check", "no such key", "updates", "appUpdates.error.unexpected"],
    ["check", { code: 1 }, "updates", "appUpdates.error.unexpected"],
    ["install", "native.error.busy", "updates", "appUpdates.installFailed"],
    ["install", "updates.error.notConfigured", "updates", "appUpdates.installFailed"],
    ["install", "updates.error.unavailable", "updates", "appUpdates.error.unavailable"],
  ] as const)("%s failing with %o shows %s %s", (during, failure, catalogue, key) => {
    expect(updateFailureDisplay(failure, during)).toEqual({ catalogue, key });
  });

  it("shows the main catalogue's text for an unconfigured build", async () => {
    const { controller, notices } = harness({
      checkForUpdates: async () => Promise.reject("updates.error.notConfigured"),
    });
    await controller.check();
    const [notice] = notices;
    expect(notice?.text.catalogue).toBe("main");
    expect((en as Record<string, string>)[notice!.text.key]).toBe("App updates are not configured for this build.");
  });

  it("every updates-catalogue key the controller shows exists in the three languages", () => {
    for (const locale of ["en", "ko", "ja"] as const) {
      const t = updatesCatalogue.createInstance(locale).t;
      for (const key of ["appUpdates.error.unavailable", "appUpdates.installFailed", "appUpdates.error.unexpected"]) {
        expect(t(key)).not.toBe(key);
      }
    }
  });
});

describe("install", () => {
  async function available(inputs: UpdateInputs = { ...ON, automaticallyCheck: false }, rejection?: unknown) {
    const h = harness(
      {
        checkForUpdates: async () => UPDATE,
        installAppUpdate: vi.fn(async () => (rejection === undefined ? null : Promise.reject(rejection))),
      },
      inputs,
    );
    await h.controller.check();
    return h;
  }

  it("sends the offered version and stays installing while the core restarts", async () => {
    const { controller, deps } = await available();
    await controller.install();
    expect(deps.installAppUpdate).toHaveBeenCalledWith("1.3.1");
    expect(controller.snapshot().update).toEqual({ status: "installing", update: UPDATE });
  });

  it.each([
    ["native.error.busy", "appUpdates.installFailed"],
    ["updates.error.installFailed", "appUpdates.installFailed"],
    ["updates.error.unavailable", "appUpdates.error.unavailable"],
  ])("a refusal with %s returns to available and shows %s", async (rejection, key) => {
    const { controller, notices } = await available(undefined, rejection);
    await controller.install();
    expect(controller.snapshot().update).toEqual({ status: "available", update: UPDATE });
    expect(notices).toEqual([{ id: "app-update-install-error", text: { catalogue: "updates", key } }]);
  });

  it("is impossible while busy and while an automatic check runs", async () => {
    const { controller, deps } = await available(OFF);
    expect(controller.snapshot().canInstall).toBe(false);
    await controller.install();
    expect(deps.installAppUpdate).not.toHaveBeenCalled();

    const reply = deferred<unknown>();
    const running = harness({ checkForUpdates: vi.fn(async () => UPDATE) }, ON);
    await running.controller.check();
    vi.mocked(running.deps.checkForUpdates).mockImplementation(() => reply.promise);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(running.deps.checkForUpdates).toHaveBeenCalledTimes(2);
    expect(running.controller.snapshot()).toMatchObject({ canInstall: false, canCheck: false });
    await running.controller.install();
    expect(running.deps.installAppUpdate).not.toHaveBeenCalled();
    reply.resolve(UPDATE);
    await vi.advanceTimersByTimeAsync(0);
    expect(running.controller.snapshot().canInstall).toBe(true);
    running.controller.dispose();
  });
});

describe("the badge", () => {
  it.each([
    [true, false, UPDATE, true],
    [false, false, UPDATE, false],
    [true, true, UPDATE, true],
    [true, false, null, false],
  ])("notifications %s, busy %s, reply %o: badge %s", async (notifications, maintenanceBusy, reply, badge) => {
    const { controller } = harness(
      { checkForUpdates: async () => reply },
      {
        automaticallyCheck: false,
        notifications,
        maintenanceBusy,
      },
    );
    await controller.check();
    expect(controller.snapshot().notifyAvailable).toBe(badge);
  });

  it("hides while anything is busy, because the root turns notifications off then", () => {
    const conditions: GateConditions = {
      taskRunning: true,
      importActive: false,
      connectPending: false,
      tourHolds: false,
      installerOfferRunning: false,
      preferencesLoaded: true,
      automaticallyCheckUpdates: true,
      updateNotifications: true,
    };
    expect(updateGate(conditions).updates).toEqual({
      automaticallyCheck: false,
      notifications: false,
      maintenanceBusy: true,
    });
  });
});

describe("the gate", () => {
  const quiet: GateConditions = {
    taskRunning: false,
    importActive: false,
    connectPending: false,
    tourHolds: false,
    installerOfferRunning: false,
    preferencesLoaded: true,
    automaticallyCheckUpdates: true,
    updateNotifications: true,
  };
  it.each<[string, Partial<GateConditions>, boolean]>([
    ["nothing", {}, false],
    ["the tour", { tourHolds: true }, false],
    ["a long task", { taskRunning: true }, true],
    ["an import", { importActive: true }, true],
    ["a connect attempt", { connectPending: true }, true],
    ["the installer offer", { installerOfferRunning: true }, true],
  ])("while %s holds the app, an install waits: %s", (_name, change, busy) => {
    const { updates } = updateGate({ ...quiet, ...change });
    expect(updates.maintenanceBusy).toBe(busy);
    // Whatever holds the app holds back the automatic checks and the badge.
    expect(updates.automaticallyCheck).toBe(Object.keys(change).length === 0);
    expect(updates.notifications).toBe(Object.keys(change).length === 0);
  });
});

describe("version and download page", () => {
  it("keeps only the newest version load", async () => {
    const first = deferred<string>();
    const second = deferred<string>();
    const loads = [first.promise, second.promise];
    const { controller } = harness({ applicationVersion: () => loads.shift()! });
    const a = controller.loadVersion();
    const b = controller.loadVersion();
    second.resolve("1.3.0");
    await b;
    first.resolve("0.9.0");
    await a;
    expect(controller.snapshot().version).toEqual({ status: "ready", version: "1.3.0" });
  });

  it("a failed load leaves the version unknown", async () => {
    const { controller } = harness({ applicationVersion: async () => Promise.reject("x") });
    await controller.loadVersion();
    expect(controller.snapshot().version).toEqual({ status: "unknown" });
  });

  it("opens once at a time and reports a failure with its own notice", async () => {
    const reply = deferred<unknown>();
    const { controller, deps, notices } = harness({ openDownloadPage: vi.fn(() => reply.promise) });
    const opened = controller.openDownloadPage();
    expect(controller.snapshot().opening).toBe(true);
    expect(await controller.openDownloadPage()).toBe(false);
    reply.reject("native.error.openFailed");
    expect(await opened).toBe(false);
    expect(deps.openDownloadPage).toHaveBeenCalledTimes(1);
    expect(controller.snapshot().opening).toBe(false);
    expect(notices).toEqual([
      {
        id: "app-update-download-page-error",
        text: { catalogue: "updates", key: "appUpdates.openDownloadPageFailed" },
      },
    ]);
  });
});

describe("the installer clean-up offer", () => {
  const idle: GateConditions = {
    taskRunning: false,
    importActive: false,
    connectPending: false,
    tourHolds: false,
    installerOfferRunning: false,
    preferencesLoaded: true,
    automaticallyCheckUpdates: true,
    updateNotifications: true,
  };

  it("is sent once, after the tour settles and running tasks end, and holds updates back meanwhile", async () => {
    const reply = deferred<unknown>();
    const send = vi.fn(() => reply.promise);
    const offer = new InstallerCleanupOffer({ send, notifyFailure: vi.fn() });
    const sequence: Partial<GateConditions>[] = [
      { tourHolds: true },
      { tourHolds: false, taskRunning: true },
      { importActive: true },
      { connectPending: true },
      {},
      {},
      { taskRunning: true },
      {},
    ];
    const sentAfter: number[] = [];
    sequence.forEach((change, index) => {
      const gate = updateGate({ ...idle, ...change, installerOfferRunning: offer.running() });
      offer.setSwitch(gate.installerSwitch);
      if (send.mock.calls.length > sentAfter.length) sentAfter.push(index);
    });
    expect(sentAfter).toEqual([4]);
    expect(updateGate({ ...idle, installerOfferRunning: offer.running() }).updates).toEqual({
      automaticallyCheck: false,
      notifications: false,
      maintenanceBusy: true,
    });
    reply.resolve(null);
    await vi.runAllTimersAsync();
    expect(offer.running()).toBe(false);
    expect(updateGate({ ...idle, installerOfferRunning: offer.running() }).updates.automaticallyCheck).toBe(true);
  });

  it("a failure offers a retry, honoured only while the switch is on", async () => {
    const send = vi.fn(async () => Promise.reject("native.error.failed"));
    const retries: (() => void)[] = [];
    const offer = new InstallerCleanupOffer({ send, notifyFailure: (retry) => retries.push(retry) });
    offer.setSwitch(true);
    await vi.runAllTimersAsync();
    expect(retries).toHaveLength(1);
    offer.setSwitch(false);
    retries[0]!();
    expect(send).toHaveBeenCalledTimes(1);
    offer.setSwitch(true);
    expect(send).toHaveBeenCalledTimes(1);
    retries[0]!();
    expect(send).toHaveBeenCalledTimes(2);
  });

  it("sends the installer catalogue's copy in the current language", () => {
    const t = installerCleanupCatalogue.createInstance("ko").t;
    expect(installerCleanupCopy(t)).toEqual({
      title: "설치 파일을 휴지통으로 옮길까요?",
      message:
        "Zadodad 설치가 끝났어요. 설치 디스크를 추출하고 설치 파일을 휴지통으로 옮길까요? 설치된 앱과 저장한 보관함은 그대로 유지돼요.",
      moveToTrash: "휴지통으로 이동",
      keep: "유지",
      runningFromImageTitle: "먼저 Zadodad를 설치해 주세요",
      runningFromImageMessage:
        "Zadodad를 응용 프로그램 폴더로 드래그한 뒤, 응용 프로그램 폴더에서 열어 주세요. 앱이 열리면 설치 디스크를 추출할 수 있어요.",
      acknowledge: "확인",
    });
  });
});
