// The root's update and installer gate: the installer clean-up offer (one
// per run of the interface) and the update controller, fed from what the
// workspace knows is going on.
import { type ReactNode, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useI18n } from "@/i18n";
import { useFeedback } from "@/notifications";
import { usePreferences } from "@/preferences";
import { installerCleanupCatalogue } from "./catalogue";
import { offerInstallerCleanup } from "./commands";
import { updateGate } from "./gate";
import { INSTALLER_CLEANUP_ERROR_ID, InstallerCleanupOffer, installerCleanupCopy } from "./installer-offer";
import { UpdatesProvider, type UpdatesProviderProps } from "./updates-provider";

/**
 * One installer clean-up offer for the life of the workspace, with its copy
 * and failure notice in the language of the moment. Whether it runs is read
 * with `useInstallerOfferRunning` where it is needed, so its changes do not
 * redraw the whole workspace.
 */
export function useInstallerCleanupOffer(): InstallerCleanupOffer {
  const { locale } = useI18n();
  const feedback = useFeedback();
  const latest = useRef({ locale, feedback });
  latest.current = { locale, feedback };
  const [offer] = useState(
    () =>
      new InstallerCleanupOffer({
        send: () => {
          const { t } = installerCleanupCatalogue.createInstance(latest.current.locale);
          return offerInstallerCleanup(installerCleanupCopy((key) => t(key)));
        },
        notifyFailure: (retry) => {
          const { t } = installerCleanupCatalogue.createInstance(latest.current.locale);
          latest.current.feedback.error({
            id: INSTALLER_CLEANUP_ERROR_ID,
            description: t("error"),
            action: { label: t("retry"), onSelect: retry },
          });
        },
      }),
  );
  useEffect(() => () => offer.dispose(), [offer]);
  return offer;
}

export function useInstallerOfferRunning(offer: InstallerCleanupOffer): boolean {
  return useSyncExternalStore(offer.subscribe, offer.running);
}

export interface UpdateGateProps {
  /** A task of the task-progress store is in a non-final phase. */
  taskRunning: boolean;
  importActive: boolean;
  connectPending: boolean;
  /** The first-use tour holds the start. */
  tourHolds: boolean;
  offer: InstallerCleanupOffer;
  offerRunning: boolean;
  children?: ReactNode;
  deps?: UpdatesProviderProps["deps"];
}

export function UpdateGate({
  taskRunning,
  importActive,
  connectPending,
  tourHolds,
  offer,
  offerRunning,
  children,
  deps,
}: UpdateGateProps) {
  const { hydrationComplete, preferences } = usePreferences();
  const gate = updateGate({
    taskRunning,
    importActive,
    connectPending,
    tourHolds,
    installerOfferRunning: offerRunning,
    preferencesLoaded: hydrationComplete,
    automaticallyCheckUpdates: preferences.automaticallyCheckUpdates,
    updateNotifications: preferences.updateNotifications,
  });
  useEffect(() => offer.setSwitch(gate.installerSwitch), [offer, gate.installerSwitch]);
  const { automaticallyCheck, notifications, maintenanceBusy } = gate.updates;
  const inputs = useMemo(
    () => ({ automaticallyCheck, notifications, maintenanceBusy }),
    [automaticallyCheck, notifications, maintenanceBusy],
  );
  return (
    <UpdatesProvider inputs={inputs} deps={deps}>
      {children}
    </UpdatesProvider>
  );
}
