// The tour's own screens: the offer dialog, the step panel inside the
// library's popover, the error panel in the window's corner and the replay
// card of the settings section.
import {
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  FocusedStatusLine,
} from "@/kits/components";
import { tourCatalogue } from "./catalogue";
import { TOUR_STEP_COUNT, TOUR_STEPS } from "./machine";
import { useFirstUseTour } from "./context";

export function TourOffer() {
  const { t } = tourCatalogue.useI18n();
  const tour = useFirstUseTour();
  const saving = tour.state.kind === "saving";
  return (
    <Dialog open dismissible={false}>
      <DialogContent
        position="center"
        size="sm"
        showCloseButton={false}
        data-slot="tour-offer"
        onEscapeKeyDown={() => tour.store("dismissed")}
      >
        <DialogHeader>
          <DialogTitle>{t("offer.title")}</DialogTitle>
          <DialogDescription>{t("offer.description")}</DialogDescription>
        </DialogHeader>
        {saving ? <FocusedStatusLine slot="tour-saving" text={t("tour.saving")} /> : null}
        <DialogFooter>
          <Button variant="ghost" disabled={saving} onClick={() => tour.store("dismissed")}>
            {t("offer.skip")}
          </Button>
          <Button variant="solid" intent="primary" disabled={saving} onClick={() => tour.start()}>
            {t("offer.start")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function StepPanel() {
  const { t } = tourCatalogue.useI18n();
  const tour = useFirstUseTour();
  const { state } = tour;
  if (state.kind !== "active" && state.kind !== "saving") return null;
  if (state.step === null) return null;
  const step = TOUR_STEPS[state.step - 1]!;
  const saving = state.kind === "saving";
  const last = state.step === TOUR_STEP_COUNT;
  return (
    <div className="flex flex-col gap-3 p-4" data-step={step.id}>
      <div className="flex items-center justify-between gap-3">
        <p className="text-xs text-muted-foreground" data-slot="tour-progress">
          {t("tour.progress", { current: state.step, total: TOUR_STEP_COUNT })}
        </p>
        <Button size="sm" variant="ghost" disabled={saving} onClick={() => tour.store("dismissed")}>
          {t("tour.skip")}
        </Button>
      </div>
      <h2 className="text-base font-semibold">{t(step.titleKey)}</h2>
      <p className="text-sm">{t(step.descriptionKey)}</p>
      {saving ? <FocusedStatusLine slot="tour-saving" text={t("tour.saving")} /> : null}
      {state.targetFallback ? (
        <p className="text-sm text-muted-foreground" data-slot="tour-fallback">
          {t("tour.fallback")}
        </p>
      ) : null}
      <div className="flex justify-end gap-2">
        <Button
          size="sm"
          variant="outline"
          disabled={saving || state.step === 1}
          data-tour-control="previous"
          onClick={() => tour.previous()}
        >
          {t("tour.previous")}
        </Button>
        <Button
          size="sm"
          variant="solid"
          intent="primary"
          disabled={saving}
          data-tour-control="next"
          onClick={() => tour.next()}
        >
          {t(last ? "tour.finish" : "tour.next")}
        </Button>
      </div>
    </div>
  );
}

export function TourErrorPanel() {
  const { t } = tourCatalogue.useI18n();
  const tour = useFirstUseTour();
  const { state } = tour;
  if (state.kind !== "error") return null;
  const description =
    state.reason === "save"
      ? "error.saveDescription"
      : state.reason === "driver"
        ? "error.driverDescription"
        : "error.description";
  return (
    <div role="status" aria-labelledby="first-use-tour-error-title" data-slot="tour-error" className="tour-error-panel">
      <h2 id="first-use-tour-error-title" className="text-sm font-semibold">
        {t("error.title")}
      </h2>
      <p className="text-sm text-muted-foreground">{t(description)}</p>
      <div className="tour-error-actions">
        <Button size="sm" variant="solid" intent="primary" onClick={() => tour.retry()}>
          {t("error.retry")}
        </Button>
        {state.reason !== "save" ? (
          <Button size="sm" variant="outline" onClick={() => tour.start()}>
            {t("error.start")}
          </Button>
        ) : null}
        <Button size="sm" variant="ghost" onClick={() => tour.continueWithout()}>
          {t("error.continue")}
        </Button>
      </div>
    </div>
  );
}

/** The settings card's Replay tour, which the focus comes back to when the tour ends. */
export const REPLAY_CONTROL = "[data-tour-replay]";

/** The settings section's card: replay the tour from step 1. */
export function TourCard() {
  const { t } = tourCatalogue.useI18n();
  const tour = useFirstUseTour();
  return (
    <Card aria-labelledby="first-use-tour-settings-title" data-slot="tour-card">
      <CardHeader>
        <CardTitle id="first-use-tour-settings-title">{t("tour.label")}</CardTitle>
        <CardDescription>{t("offer.description")}</CardDescription>
      </CardHeader>
      <CardContent>
        <Button
          variant="outline"
          disabled={tour.busy || tour.isBlockingStartup}
          data-tour-replay=""
          onClick={() => tour.replay()}
        >
          {t("settings.replay")}
        </Button>
      </CardContent>
    </Card>
  );
}
