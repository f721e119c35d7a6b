// The offer to clean up the installer: sent once per run of the interface,
// the first time nothing else is going on. While it runs, update checks and
// installs wait (the core shows its dialogs meanwhile).
export const INSTALLER_CLEANUP_ERROR_ID = "installer-cleanup-error";

export interface InstallerOfferDeps {
  /** Sends `offer_installer_cleanup` with the copy in the current language. */
  send(): Promise<unknown>;
  /** Shows the failure notice; its action calls `retry`. */
  notifyFailure(retry: () => void): void;
}

export class InstallerCleanupOffer {
  private readonly deps: InstallerOfferDeps;
  private readonly listeners = new Set<() => void>();
  private on = false;
  private sent = false;
  private runningNow = false;
  private disposed = false;

  constructor(deps: InstallerOfferDeps) {
    this.deps = deps;
  }

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** True while the command runs; counts as busy for updates. */
  readonly running = () => this.runningNow;

  /** The switch: on while nothing else is going on. */
  setSwitch(on: boolean) {
    this.on = on;
    if (on && !this.sent) void this.send();
  }

  readonly retry = () => {
    if (this.on && !this.runningNow) void this.send();
  };

  dispose() {
    this.disposed = true;
    this.listeners.clear();
  }

  private async send() {
    this.sent = true;
    this.setRunning(true);
    try {
      await this.deps.send();
    } catch {
      if (!this.disposed) this.deps.notifyFailure(this.retry);
    } finally {
      this.setRunning(false);
    }
  }

  private setRunning(running: boolean) {
    this.runningNow = running;
    if (this.disposed) return;
    for (const listener of this.listeners) listener();
  }
}

/** The copy of the core's dialogs, from the installer catalogue in the current language. */
export function installerCleanupCopy(t: (key: string) => string) {
  return {
    title: t("title"),
    message: t("message"),
    moveToTrash: t("moveToTrash"),
    keep: t("keep"),
    runningFromImageTitle: t("runningFromImageTitle"),
    runningFromImageMessage: t("runningFromImageMessage"),
    acknowledge: t("acknowledge"),
  };
}
