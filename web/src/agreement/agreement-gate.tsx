// Shows the free-use agreement in front of everything until it is accepted
// on this computer. The core refuses most commands until then; the gate
// lets a user who declines back up the archive or quit.
import { type ReactNode, useEffect, useId, useRef, useState } from "react";
import { buildCloudWarningCopy, exportArchiveBackup } from "@/client";
import { type Locale, SUPPORTED_LOCALES, useI18n } from "@/i18n";
import { isNativeRuntime } from "@/kits/bridge";
import { Button, Checkbox, Label, returnFocus } from "@/kits/components";
import { agreementCatalogue } from "./catalogue";
import {
  acceptAgreement,
  type AgreementLink,
  type AgreementState,
  closeApplication,
  loadAgreementState,
  openAgreementLink,
} from "./state";

// Each language under its own name.
const CAPTIONS: Readonly<Record<Locale, string>> = { ko: "한국어", en: "English", ja: "日本語" };
const LANGUAGES: readonly { locale: Locale; caption: string }[] = SUPPORTED_LOCALES.map((locale) => ({
  locale,
  caption: CAPTIONS[locale],
}));

export interface AgreementGateProps {
  onLocaleChange: (locale: Locale) => void;
  children?: ReactNode;
}

export function AgreementGate({ onLocaleChange, children }: AgreementGateProps) {
  const [native] = useState(isNativeRuntime);
  if (!native) return <>{children}</>;
  return (
    <agreementCatalogue.Provider>
      <NativeGate onLocaleChange={onLocaleChange}>{children}</NativeGate>
    </agreementCatalogue.Provider>
  );
}

function NativeGate({ onLocaleChange, children }: AgreementGateProps) {
  const { t } = agreementCatalogue.useI18n();
  const locale = useI18n().locale as Locale;
  const [shown, setShown] = useState<AgreementState | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [saveFailed, setSaveFailed] = useState(false);
  const [saving, setSaving] = useState(false);
  const [reloads, setReloads] = useState(0);
  const savingNow = useRef(false);
  const loadSequence = useRef(0);

  useEffect(() => {
    const sequence = ++loadSequence.current;
    loadAgreementState(locale).then(
      (state) => {
        if (sequence === loadSequence.current) setShown(state);
      },
      () => {
        if (sequence === loadSequence.current) setLoadFailed(true);
      },
    );
    return () => {
      // A result that arrives after a newer load started, or after unmounting, is dropped.
      if (sequence === loadSequence.current) loadSequence.current += 1;
    };
  }, [locale, reloads]);

  if (shown?.accepted) return <>{children}</>;

  const current = shown !== null && shown.document.locale === locale ? shown : null;

  const accept = () => {
    if (!current || savingNow.current) return;
    savingNow.current = true;
    setSaving(true);
    setSaveFailed(false);
    acceptAgreement(current)
      .then(setShown, () => setSaveFailed(true))
      .finally(() => {
        savingNow.current = false;
        setSaving(false);
      });
  };

  return (
    <div data-slot="agreement-gate" className="min-h-dvh overflow-y-auto bg-background text-foreground">
      <div className="mx-auto flex max-w-2xl flex-col gap-6 px-6 py-10">
        <header className="flex flex-col gap-4">
          <p className="text-base">{t("intro")}</p>
          <div role="group" aria-label={t("language")} className="flex gap-2">
            {LANGUAGES.map((language) => (
              <Button
                key={language.locale}
                size="sm"
                // The chosen language looks pressed, as the kit's other pressed toggles do.
                variant={language.locale === locale ? "solid" : "outline"}
                aria-pressed={language.locale === locale}
                disabled={saving}
                onClick={() => {
                  setLoadFailed(false);
                  setSaveFailed(false);
                  onLocaleChange(language.locale);
                }}
              >
                {language.caption}
              </Button>
            ))}
          </div>
        </header>
        {current ? (
          <DocumentView
            key={current.documentHash}
            state={current}
            saving={saving}
            saveFailed={saveFailed}
            onAccept={accept}
          />
        ) : loadFailed ? (
          <div className="flex flex-col items-start gap-3">
            <p role="alert" className="text-destructive-foreground">
              {t("errorLoad")}
            </p>
            <Button
              variant="outline"
              onClick={() => {
                // Try again goes with the failure's line: the focus goes to what the reading brings in its place, the
                // document's first control or Try again once more, rather than to the page body.
                const gate = () => document.querySelector('[data-slot="agreement-gate"]');
                returnFocus([
                  () => gate()?.querySelector("[data-agreement-links] button"),
                  () => gate()?.querySelector("[data-agreement-retry]"),
                ]);
                setLoadFailed(false);
                setReloads((count) => count + 1);
              }}
              data-agreement-retry=""
            >
              {t("retry")}
            </Button>
          </div>
        ) : (
          <p role="status" className="text-muted-foreground">
            {t("loading")}
          </p>
        )}
        <DeclineBlock />
      </div>
    </div>
  );
}

interface DocumentViewProps {
  state: AgreementState;
  saving: boolean;
  saveFailed: boolean;
  onAccept: () => void;
}

function DocumentView({ state, saving, saveFailed, onAccept }: DocumentViewProps) {
  const { t } = agreementCatalogue.useI18n();
  const [checked, setChecked] = useState(false);
  const [linkFailed, setLinkFailed] = useState(false);
  const headingId = useId();
  const checkboxId = useId();
  const { document } = state;
  const open = (kind: AgreementLink) => {
    setLinkFailed(false);
    openAgreementLink(kind, document.locale).catch(() => setLinkFailed(true));
  };
  return (
    <>
      <article aria-labelledby={headingId} className="flex flex-col gap-4 rounded-lg border border-border bg-card p-6">
        <h1 id={headingId} className="text-2xl font-semibold">
          {document.title}
        </h1>
        <p className="text-sm text-muted-foreground">{t("version", { version: document.version })}</p>
        {document.sections.map((section, index) => (
          <section key={index} className="flex flex-col gap-1">
            <h2 className="text-lg font-medium">{section.title}</h2>
            <p className="whitespace-pre-line">{section.body}</p>
          </section>
        ))}
      </article>
      <div className="flex flex-wrap gap-2" data-agreement-links="">
        {(["license", "privacy", "community"] as const).map((kind) => (
          <Button key={kind} variant="ghost" size="sm" onClick={() => open(kind)}>
            {t(kind)}
          </Button>
        ))}
      </div>
      {linkFailed ? (
        <p role="alert" className="text-destructive-foreground">
          {t("errorAction")}
        </p>
      ) : null}
      <div className="flex items-start gap-3">
        <Checkbox
          id={checkboxId}
          checked={checked}
          disabled={saving}
          onCheckedChange={(value) => setChecked(value === true)}
        />
        <Label htmlFor={checkboxId}>{t("checkbox")}</Label>
      </div>
      <div className="flex flex-col items-start gap-2">
        <Button
          variant="solid"
          intent="primary"
          disabled={!checked || saving}
          aria-busy={saving || undefined}
          onClick={onAccept}
        >
          {t("accept")}
        </Button>
        {saving ? <p role="status">{t("saving")}</p> : null}
        {saveFailed ? (
          <p role="alert" className="text-destructive-foreground">
            {t("errorSave")}
          </p>
        ) : null}
      </div>
    </>
  );
}

function DeclineBlock() {
  const { t } = agreementCatalogue.useI18n();
  const main = useI18n();
  const [exporting, setExporting] = useState(false);
  const [exported, setExported] = useState(false);
  const [failed, setFailed] = useState(false);
  const exportBackup = () => {
    setExporting(true);
    setFailed(false);
    setExported(false);
    exportArchiveBackup(buildCloudWarningCopy(main.t))
      .then(
        (result) => {
          // Null: the user cancelled the save dialog, which is neither success nor failure.
          if (result !== null) setExported(true);
        },
        () => setFailed(true),
      )
      .finally(() => setExporting(false));
  };
  return (
    <section data-slot="agreement-decline" className="flex flex-col items-start gap-3 border-t border-border pt-6">
      <p className="text-sm text-muted-foreground">{t("recovery")}</p>
      <div className="flex flex-wrap gap-2">
        <Button variant="outline" disabled={exporting} aria-busy={exporting || undefined} onClick={exportBackup}>
          {t("export")}
        </Button>
        <Button
          variant="ghost"
          disabled={exporting}
          onClick={() => {
            closeApplication().catch(() => setFailed(true));
          }}
        >
          {t("exit")}
        </Button>
      </div>
      {exporting ? <p role="status">{t("exporting")}</p> : null}
      {exported ? <p role="status">{t("exported")}</p> : null}
      {failed ? (
        <p role="alert" className="text-destructive-foreground">
          {t("errorAction")}
        </p>
      ) : null}
    </section>
  );
}
