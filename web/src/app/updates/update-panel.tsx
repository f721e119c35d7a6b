// The update panel: version, state, release notes and the actions. Shown in
// the updates popover and in the settings card.
import { Check } from "lucide-react";
import { useI18n } from "@/i18n";
import { Button, Spinner } from "@/kits/components";
import { updatesCatalogue } from "./catalogue";
import { useUpdates } from "./updates-provider";

export function UpdatePanel({ onOpened }: { onOpened?: () => void }) {
  const { t } = updatesCatalogue.useI18n();
  const { t: tMain } = useI18n();
  const { controller, snapshot } = useUpdates();
  const { version, update, inputs, opening, canCheck, canInstall } = snapshot;
  const offered = update.status === "available" || update.status === "installing" ? update.update : null;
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
        <Button variant="outline" onClick={() => void controller.check()} disabled={!canCheck}>
          {update.status === "checking" ? <Spinner size="sm" label={t("appUpdates.checking")} /> : null}
          {t(update.status === "available" ? "appUpdates.checkAgain" : "appUpdates.checkForUpdates")}
        </Button>
        {/* Kept while it installs, busy: gone, it would take the focus of the person who pressed it along. */}
        {canInstall || update.status === "installing" ? (
          <Button
            loading={update.status === "installing"}
            loadingLabel={tMain("common.loading")}
            onClick={() => void controller.install()}
          >
            {t("appUpdates.installAndRestart")}
          </Button>
        ) : null}
        <Button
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
