// The screens in front of the workspace: loading, failure and the plain
// browser's notice.
import { Archive } from "lucide-react";
import { useI18n } from "@/i18n";
import { Button, Dialog, DialogContent, DialogDescription, DialogTitle } from "@/kits/components";
import { ToastHostSlot } from "@/notifications";

function Illustration() {
  return (
    <span className="inline-flex size-16 items-center justify-center rounded-2xl bg-primary/10 text-primary-on-surface">
      <Archive aria-hidden className="size-8" />
    </span>
  );
}

export function LoadingScreen({ label }: { label: string }) {
  return (
    <div data-slot="app-loading" className="flex min-h-dvh items-center justify-center bg-background p-6">
      <div className="flex w-full max-w-xs flex-col items-center gap-4 rounded-xl border border-border bg-card p-8 shadow-sm">
        <Illustration />
        <p role="status" aria-live="polite" className="text-sm text-muted-foreground">
          {label}
        </p>
        <div aria-hidden className="h-1 w-full overflow-hidden rounded-full bg-muted">
          <div className="h-full w-2/5 rounded-full bg-primary animate-app-sweep motion-reduce:animate-none" />
        </div>
      </div>
    </div>
  );
}

/** A failure the user cannot dismiss: the only way on is to try again. */
export function ErrorScreen({ message, onRetry }: { message: string; onRetry: () => void }) {
  const { t } = useI18n();
  return (
    <div data-slot="app-error" className="min-h-dvh bg-background">
      <Dialog open dismissible={false}>
        <DialogContent size="full" position="center" showCloseButton={false}>
          <div className="flex flex-1 flex-col items-center justify-center gap-4 p-8 text-center">
            <Illustration />
            <DialogTitle className="text-xl font-semibold">{message}</DialogTitle>
            <DialogDescription className="max-w-md text-muted-foreground">
              {t("app.failureDescription")}
            </DialogDescription>
            {/* The content hosts the toaster, so notifications raised now show above the backdrop. */}
            <ToastHostSlot className="w-full max-w-md" />
            <Button variant="solid" intent="primary" onClick={onRetry}>
              {t("common.retry")}
            </Button>
          </div>
        </DialogContent>
      </Dialog>
    </div>
  );
}

export function BrowserOnlyScreen() {
  const { t } = useI18n();
  return (
    <div data-slot="app-browser-only" className="flex min-h-dvh items-center justify-center bg-background p-6">
      <div className="flex max-w-md flex-col gap-3 text-center">
        <p className="text-xs font-medium tracking-wide text-muted-foreground uppercase">{t("brand.name")}</p>
        <h1 className="text-2xl font-semibold">{t("app.browserOnlyTitle")}</h1>
        <p className="text-muted-foreground">{t("app.browserOnlyBody")}</p>
      </div>
    </div>
  );
}
