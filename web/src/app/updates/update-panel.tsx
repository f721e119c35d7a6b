// The update panel: version, state, release notes and the actions. Shown in
// the updates popover and in the settings card.
import { Check } from "lucide-react";
import { useRef } from "react";
import { useI18n } from "@/i18n";
import { Button, editKeepingFocus, Spinner } from "@/kits/components";
import { updatesCatalogue } from "./catalogue";
import { useUpdates } from "./updates-provider";

export function UpdatePanel({ onOpened }: { onOpened?: () => void }) {
  const { t } = updatesCatalogue.useI18n();
  const { t: tMain } = useI18n();
  const { controller, snapshot } = useUpdates();
  const { version, update, inputs, opening, canCheck, canInstall } = snapshot;
  const offered = update.status === "available" || update.status === "installing" ? update.update : null;
  const checkButton = useRef<HTMLButtonElement>(null);
  const downloadButton = useRef<HTMLButtonElement>(null);
  return (
    <div className="flex flex-col gap-3" data-slot="update-panel">
      {version.status === "loading" ? (
        <p className="text-sm text-muted-foreground">{t("appUpdates.versionLoading")}</p>
      ) : version.status === "ready" ? (
        <p className="text-sm font-medium">{t("appUpdates.version", { version: version.version })}</p>
      ) : null}
      <p className="text-sm text-muted-foreground">{t("appUpdates.description")}</p>
      <div data-slot="update-state" className="text-sm">
        {update.status === "checking" ? (
          <p role="status" aria-busy="true">
            {t("appUpdates.checking")}
          </p>
        ) : update.status === "current" ? (
          <p className="flex items-center gap-1.5">
            <Check className="size-4" aria-hidden />
            {t("appUpdates.latest")}
          </p>
        ) : update.status === "available" ? (
          <p>{t("appUpdates.available", { version: update.update.version })}</p>
        ) : update.status === "installing" ? (
          <p>{t("appUpdates.installing")}</p>
        ) : null}
      </div>
      {offered?.notes ? (
        <details data-slot="release-notes">
          <summary className="cursor-pointer text-sm">{t("appUpdates.releaseNotes")}</summary>
          <p className="text-sm whitespace-pre-wrap text-muted-foreground">{offered.notes}</p>
        </details>
      ) : null}
      {inputs.maintenanceBusy ? (
        <p role="status" className="text-sm text-cautionary-foreground">
          {t("appUpdates.busy")}
        </p>
      ) : null}
      <div className="flex flex-wrap gap-2">
        <Button ref={checkButton} variant="outline" onClick={() => void controller.check()} disabled={!canCheck}>
          {update.status === "checking" ? <Spinner size="sm" label={t("appUpdates.checking")} /> : null}
          {t(update.status === "available" ? "appUpdates.checkAgain" : "appUpdates.checkForUpdates")}
        </Button>
        {canInstall ? (
          <Button
            // It goes as the install starts: the focus it had goes on to the download page's button beside it (in
            // the popover it would fall to the page body), else to the check's.
            onClick={() =>
              editKeepingFocus(
                () => void controller.install(),
                [() => downloadButton.current, () => checkButton.current],
              )
            }
          >
            {t("appUpdates.installAndRestart")}
          </Button>
        ) : null}
        <Button
          ref={downloadButton}
          variant="ghost"
          disabled={opening}
          onClick={() =>
            void controller.openDownloadPage().then((opened) => {
              if (opened) onOpened?.();
            })
          }
        >
          {opening ? <Spinner size="sm" label={tMain("common.loading")} /> : null}
          {t("appUpdates.openDownloadPage")}
        </Button>
      </div>
    </div>
  );
}
