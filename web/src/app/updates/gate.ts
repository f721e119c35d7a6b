// What the root hands the update controller and the installer offer: "free"
// when no long task, import, connect attempt or first-use tour holds the app;
// "clear" when free and no installer clean-up offer runs either. The tour only
// holds back the automatic checks, the badge and the installer offer: it runs
// no work an install would have to wait for, so it does not make the panel say
// "wait for the current import, export or backup".
import type { UpdateInputs } from "./controller";

export interface GateConditions {
  /** A task of the task-progress store is in a non-final phase. */
  taskRunning: boolean;
  importActive: boolean;
  connectPending: boolean;
  /** The first-use tour holds the start (offered, shown or being saved). */
  tourHolds: boolean;
  installerOfferRunning: boolean;
  preferencesLoaded: boolean;
  automaticallyCheckUpdates: boolean;
  updateNotifications: boolean;
}

export interface Gate {
  free: boolean;
  /** The installer offer's switch. */
  installerSwitch: boolean;
  updates: UpdateInputs;
}

export function updateGate(c: GateConditions): Gate {
  const working = c.taskRunning || c.importActive || c.connectPending || c.installerOfferRunning;
  const free = !c.taskRunning && !c.importActive && !c.connectPending && !c.tourHolds;
  const clear = free && !c.installerOfferRunning;
  return {
    free,
    installerSwitch: free,
    updates: {
      automaticallyCheck: clear && c.preferencesLoaded && c.automaticallyCheckUpdates,
      notifications: clear && c.updateNotifications,
      maintenanceBusy: working,
    },
  };
}
