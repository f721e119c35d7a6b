// Places the update controller once, around the sections: the gate's inputs
// flow in, notices flow out in the user's language.
import { createContext, type ReactNode, useContext, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { useI18n } from "@/i18n";
import { useFeedback } from "@/notifications";
import { updatesCatalogue } from "./catalogue";
import * as commands from "./commands";
import { DEFAULT_INPUTS, UpdateController, type UpdateControllerDeps, type UpdateInputs } from "./controller";
import { DOWNLOAD_PAGE_ADDRESS } from "./download-page";
import type { DisplayText } from "./update-reply";

export const UPDATES_PROVIDER_MISSING = "UpdatesProvider is required.";

const UpdatesContext = createContext<UpdateController | null>(null);

/** The text of a display key, from the updates catalogue or the main one. */
export function useDisplayText(): (text: DisplayText) => string {
  const { t, locale } = useI18n();
  const updates = useMemo(() => updatesCatalogue.createInstance(locale).t, [locale]);
  return (text) => (text.catalogue === "main" ? t(text.key) : updates(text.key, { address: DOWNLOAD_PAGE_ADDRESS }));
}

export interface UpdatesProviderProps {
  inputs?: UpdateInputs;
  children?: ReactNode;
  /** The core's commands; the real ones unless a caller hands others in. */
  deps?: Omit<UpdateControllerDeps, "notify">;
}

export function UpdatesProvider({ inputs = DEFAULT_INPUTS, children, deps }: UpdatesProviderProps) {
  const feedback = useFeedback();
  const display = useDisplayText();
  // The notice callback reads the latest language through a ref-like holder.
  const [notify] = useState<{ current: UpdateControllerDeps["notify"] }>(() => ({ current: () => undefined }));
  notify.current = (notice) => feedback.error({ id: notice.id, description: display(notice.text) });
  const [controller] = useState(
    () =>
      new UpdateController(
        {
          checkForUpdates: commands.checkForUpdates,
          installAppUpdate: commands.installAppUpdate,
          openDownloadPage: commands.openDownloadPage,
          applicationVersion: commands.applicationVersion,
          ...deps,
          notify: (notice) => notify.current(notice),
        },
        inputs,
      ),
  );
  useEffect(() => controller.setInputs(inputs), [controller, inputs]);
  useEffect(() => () => controller.dispose(), [controller]);
  return (
    <UpdatesContext.Provider value={controller}>
      <updatesCatalogue.Provider>{children}</updatesCatalogue.Provider>
    </UpdatesContext.Provider>
  );
}

export function useUpdates() {
  const controller = useContext(UpdatesContext);
  if (!controller) throw new Error(UPDATES_PROVIDER_MISSING);
  const snapshot = useSyncExternalStore(controller.subscribe, controller.snapshot);
  return { controller, snapshot };
}
