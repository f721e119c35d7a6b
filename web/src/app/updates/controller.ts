// The update controller: the installed version, manual and automatic checks,
// the install and the download page. Framework-free so its timing can be
// driven by a fake clock; screens read it through `subscribe`/`snapshot`.
import { parseUpdateReply, updateFailureDisplay, type AppUpdate, type DisplayText } from "./update-reply";

export const AUTOMATIC_CHECK_INTERVAL_MS = 21_600_000;
export const MIN_TIMER_DELAY_MS = 1_000;

export const CHECK_ERROR_ID = "app-update-check-error";
export const INSTALL_ERROR_ID = "app-update-install-error";
export const DOWNLOAD_PAGE_ERROR_ID = "app-update-download-page-error";

export type VersionState = { status: "unknown" } | { status: "loading" } | { status: "ready"; version: string };

export type UpdateState =
  | { status: "idle" }
  | { status: "checking" }
  | { status: "current" }
  | { status: "available"; update: AppUpdate }
  | { status: "installing"; update: AppUpdate }
  | { status: "error"; message: DisplayText };

export interface UpdateInputs {
  automaticallyCheck: boolean;
  notifications: boolean;
  maintenanceBusy: boolean;
}

export const DEFAULT_INPUTS: UpdateInputs = { automaticallyCheck: false, notifications: true, maintenanceBusy: false };

export interface UpdateSnapshot {
  version: VersionState;
  update: UpdateState;
  inputs: UpdateInputs;
  opening: boolean;
  canCheck: boolean;
  canInstall: boolean;
  notifyAvailable: boolean;
}

export interface UpdateNotice {
  id: string;
  text: DisplayText;
}

export interface UpdateClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

// Read the globals at call time so a test's fake timers are the ones used.
export const systemClock: UpdateClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => globalThis.setTimeout(run, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface UpdateControllerDeps {
  checkForUpdates(): Promise<unknown>;
  installAppUpdate(expectedVersion: string): Promise<unknown>;
  openDownloadPage(): Promise<unknown>;
  applicationVersion(): Promise<string>;
  /** Shows an error notice; a notice with the same id replaces the shown one. */
  notify(notice: UpdateNotice): void;
  clock?: UpdateClock;
}

export class UpdateController {
  private readonly deps: UpdateControllerDeps;
  private readonly clock: UpdateClock;
  private readonly listeners = new Set<() => void>();
  private version: VersionState = { status: "unknown" };
  private update: UpdateState = { status: "idle" };
  private inputs: UpdateInputs = DEFAULT_INPUTS;
  private opening = false;
  private checkRunning = false;
  private installRunning = false;
  private lastAutomaticCheck: number | null = null;
  private versionGeneration = 0;
  private timer: unknown = null;
  private disposed = false;
  private current: UpdateSnapshot;

  constructor(deps: UpdateControllerDeps, inputs: UpdateInputs = DEFAULT_INPUTS) {
    this.deps = deps;
    this.clock = deps.clock ?? systemClock;
    this.inputs = inputs;
    this.current = this.build();
    if (inputs.automaticallyCheck) this.startTimer();
  }

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly snapshot = (): UpdateSnapshot => this.current;

  setInputs(inputs: UpdateInputs) {
    const was = this.inputs.automaticallyCheck;
    if (
      inputs.automaticallyCheck === was &&
      inputs.notifications === this.inputs.notifications &&
      inputs.maintenanceBusy === this.inputs.maintenanceBusy
    ) {
      return;
    }
    this.inputs = { ...inputs };
    if (inputs.automaticallyCheck && !was) this.startTimer();
    if (!inputs.automaticallyCheck && was) this.cancelTimer();
    this.changed();
  }

  dispose() {
    this.disposed = true;
    this.cancelTimer();
    this.listeners.clear();
  }

  async loadVersion(): Promise<void> {
    const generation = ++this.versionGeneration;
    this.version = { status: "loading" };
    this.changed();
    let next: VersionState;
    try {
      next = { status: "ready", version: await this.deps.applicationVersion() };
    } catch {
      next = { status: "unknown" };
    }
    if (generation !== this.versionGeneration || this.disposed) return;
    this.version = next;
    this.changed();
  }

  async check(): Promise<void> {
    if (this.checkRunning || this.installRunning) return;
    this.checkRunning = true;
    this.update = { status: "checking" };
    this.changed();
    try {
      const update = parseUpdateReply(await this.deps.checkForUpdates());
      this.update = update ? { status: "available", update } : { status: "current" };
    } catch (failure) {
      const message = updateFailureDisplay(failure, "check");
      this.update = { status: "error", message };
      if (!this.disposed) this.deps.notify({ id: CHECK_ERROR_ID, text: message });
    } finally {
      this.checkRunning = false;
    }
    this.changed();
  }

  async install(): Promise<void> {
    if (this.inputs.maintenanceBusy || this.checkRunning || this.installRunning) return;
    if (this.update.status !== "available") return;
    const { update } = this.update;
    this.installRunning = true;
    this.update = { status: "installing", update };
    this.changed();
    try {
      // On success the core restarts the application; the state stays "installing".
      await this.deps.installAppUpdate(update.version);
    } catch (failure) {
      this.update = { status: "available", update };
      if (!this.disposed) {
        this.deps.notify({ id: INSTALL_ERROR_ID, text: updateFailureDisplay(failure, "install") });
      }
    } finally {
      this.installRunning = false;
    }
    this.changed();
  }

  /** Resolves true when the core opened the page (the popover may close). */
  async openDownloadPage(): Promise<boolean> {
    if (this.opening) return false;
    this.opening = true;
    this.changed();
    let opened = false;
    try {
      await this.deps.openDownloadPage();
      opened = true;
    } catch {
      if (!this.disposed) {
        this.deps.notify({
          id: DOWNLOAD_PAGE_ERROR_ID,
          text: { catalogue: "updates", key: "appUpdates.openDownloadPageFailed" },
        });
      }
    } finally {
      this.opening = false;
    }
    this.changed();
    return opened;
  }

  private startTimer() {
    this.cancelTimer();
    if (this.disposed) return;
    const delay =
      this.lastAutomaticCheck === null
        ? MIN_TIMER_DELAY_MS
        : Math.max(MIN_TIMER_DELAY_MS, this.lastAutomaticCheck + AUTOMATIC_CHECK_INTERVAL_MS - this.clock.now());
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      void this.automaticCheck();
    }, delay);
  }

  private cancelTimer() {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  private async automaticCheck() {
    const now = this.clock.now();
    const tooSoon = this.lastAutomaticCheck !== null && now - this.lastAutomaticCheck < AUTOMATIC_CHECK_INTERVAL_MS;
    if (!(this.checkRunning || this.installRunning || tooSoon)) {
      this.lastAutomaticCheck = now;
      this.checkRunning = true;
      void this.loadVersion();
      try {
        const update = parseUpdateReply(await this.deps.checkForUpdates());
        // An install cannot start while a check runs, so the state is not "installing" here.
        this.update = update ? { status: "available", update } : { status: "current" };
      } catch {
        // Automatic checks fail silently and leave the state as it was.
      } finally {
        this.checkRunning = false;
      }
      this.changed();
    }
    if (this.inputs.automaticallyCheck && this.timer === null) this.startTimer();
  }

  private build(): UpdateSnapshot {
    const busy = this.checkRunning || this.installRunning;
    return {
      version: this.version,
      update: this.update,
      inputs: this.inputs,
      opening: this.opening,
      canCheck: !busy,
      canInstall: !this.inputs.maintenanceBusy && this.update.status === "available" && !busy,
      notifyAvailable: this.inputs.notifications && this.update.status === "available",
    };
  }

  private changed() {
    if (this.disposed) return;
    this.current = this.build();
    for (const listener of this.listeners) listener();
  }
}
