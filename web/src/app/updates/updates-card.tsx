// The "App updates" card of the settings section: the two update choices,
// saved with the other preferences, and the update panel.
import { useEffect, useId, useRef } from "react";
import { Card, CardContent, CardHeader, CardTitle, Switch } from "@/kits/components";
import { useFeedback } from "@/notifications";
import { usePreferences } from "@/preferences";
import type { DesktopPreferences } from "@/preferences/record";
import { updatesCatalogue } from "./catalogue";
import { UpdatePanel } from "./update-panel";
import { useUpdates, useDisplayText } from "./updates-provider";

// Shared with the root's own notice, so one replaces the other.
export const PREFERENCES_ERROR_ID = "preferences-persistence-error";

export function UpdatesCard() {
  const { t } = updatesCatalogue.useI18n();
  const { controller } = useUpdates();
  const preferences = usePreferences();
  const feedback = useFeedback();
  const display = useDisplayText();
  const automaticId = useId();
  const badgeId = useId();

  // The card shows the installed version when it opens.
  useEffect(() => {
    void controller.loadVersion();
  }, [controller]);

  // The provider keeps a failed save and can retry it; this card tells the
  // user about failures of its own saves.
  const savedHere = useRef(false);
  const save = (partial: Partial<DesktopPreferences>) => {
    savedHere.current = true;
    void preferences.updatePreferences(partial);
  };
  const { persistenceError, retry } = preferences;
  useEffect(() => {
    if (persistenceError === null || !savedHere.current) return;
    // The root shows its own notice under the same id in this same commit,
    // after this child's effect; queued behind it, the card's notice (with
    // the card's action) is the one that stays.
    queueMicrotask(() =>
      feedback.error({
        id: PREFERENCES_ERROR_ID,
        description: display({ catalogue: "main", key: persistenceError }),
        action: { label: t("appUpdates.retry"), onSelect: () => void retry() },
      }),
    );
    // Shown once per failure; the texts follow the language of the moment.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [persistenceError]);

  const locked = preferences.status === "hydrating" || preferences.status === "saving";
  return (
    <Card aria-labelledby="app-updates-title" data-slot="updates-card">
      <CardHeader>
        <CardTitle id="app-updates-title">{t("appUpdates.title")}</CardTitle>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <div className="flex items-center justify-between gap-3">
          <label htmlFor={automaticId} className="text-sm">
            {t("appUpdates.automaticChecks")}
          </label>
          <Switch
            id={automaticId}
            checked={preferences.preferences.automaticallyCheckUpdates}
            disabled={locked}
            onCheckedChange={(on) => save({ automaticallyCheckUpdates: on })}
          />
        </div>
        <div className="flex items-center justify-between gap-3">
          <label htmlFor={badgeId} className="text-sm">
            {t("appUpdates.notifications")}
          </label>
          <Switch
            id={badgeId}
            checked={preferences.preferences.updateNotifications}
            disabled={locked}
            onCheckedChange={(on) => save({ updateNotifications: on })}
          />
        </div>
        <p className="text-sm text-muted-foreground">{t("appUpdates.manualInstall")}</p>
        {preferences.status === "saving" ? (
          <p role="status" className="text-sm text-muted-foreground">
            {t("appUpdates.savingPreferences")}
          </p>
        ) : null}
        <UpdatePanel />
      </CardContent>
    </Card>
  );
}
