// The application chunk's root: preferences, language, notifications, the
// agreement gate, the application state and the workspace, nested in this
// fixed order.
import "driver.js/dist/driver.css";
import { type ComponentType, type ReactNode, useCallback, useEffect, useState } from "react";
import { useTheme } from "@/boot/use-theme";
import type { ColorTheme, ThemePreference } from "@/boot/theme";
import { AgreementGate } from "@/agreement";
import { I18nProvider, type Locale, useI18n } from "@/i18n";
import { useDeviceTimezone } from "@/kits/i18n";
import { ZadodadToastHostProvider } from "@/notifications";
import { usePreferences, ZadodadPreferencesProvider } from "@/preferences";
import { ApplicationStateLoader } from "./loader";
import { ErrorScreen, LoadingScreen } from "./screens";

// The first frame (the loading screen) needs only the providers and the
// screens. The workspace's chunk (the largest) is requested once the
// application state has been asked for: its compiling then runs while the
// worker starts and answers. Requested any earlier, it held up the main
// thread between the preferences' answer and the agreement's request, and so
// every request after it.
let sectionsModule: Promise<typeof import("./sections")> | null = null;
// Once the chunk is in, the workspace renders at once.
let LoadedSections: ComponentType | null = null;

// A failure is handled here once; the workspace meets it when it renders.
function loadSections() {
  if (!sectionsModule) {
    sectionsModule = import("./sections");
    sectionsModule.then(
      (module) => void (LoadedSections = module.Sections),
      () => {},
    );
  }
  return sectionsModule;
}

type SectionsChunk = { component: ComponentType } | { failure: unknown };

// The loading screen stays until the chunk is in. Not a lazy component: the
// content that follows a shown suspense fallback is held back for a while
// (the library's throttle), which would only delay the archive's first rows
// when the state answers before the chunk is in. A failure to load the chunk
// fails the render, as a failure of this chunk would.
function Sections() {
  const [chunk, setChunk] = useState<SectionsChunk | null>(() =>
    LoadedSections ? { component: LoadedSections } : null,
  );
  useEffect(() => {
    if (chunk) return;
    let live = true;
    loadSections().then(
      (module) => {
        if (live) setChunk({ component: module.Sections });
      },
      (failure: unknown) => {
        if (live) setChunk({ failure });
      },
    );
    return () => {
      live = false;
    };
  }, [chunk]);
  if (!chunk) return <WorkspaceLoading />;
  if ("failure" in chunk) throw chunk.failure;
  const Loaded = chunk.component;
  return <Loaded />;
}

/** Applies the record: theme, document language, and the language and zone of the catalogues. */
function PreferenceConsumer({ children }: { children: ReactNode }) {
  const { preferences, updatePreferences } = usePreferences();
  const deviceZone = useDeviceTimezone();
  const timezone = preferences.followsDeviceTimezone ? deviceZone : preferences.timezone;
  useTheme({
    preference: preferences.theme,
    colorTheme: preferences.colorTheme,
    onPreferenceChange: (theme: ThemePreference) => void updatePreferences({ theme }),
    onColorThemeChange: (colorTheme: ColorTheme) => void updatePreferences({ colorTheme }),
  });
  useEffect(() => {
    document.documentElement.lang = preferences.locale;
  }, [preferences.locale]);
  return (
    <I18nProvider locale={preferences.locale} timezone={timezone}>
      <div data-slot="app-root" lang={preferences.locale} className="min-h-dvh bg-background text-foreground">
        {children}
      </div>
    </I18nProvider>
  );
}

function PreferencesScreen({ children }: { children: ReactNode }) {
  const { t } = useI18n();
  const { status, hydrationComplete, persistenceError, retry } = usePreferences();
  if (hydrationComplete) return <>{children}</>;
  if (status === "hydrating") return <LoadingScreen label={t("app.loading")} />;
  return (
    <ErrorScreen
      message={t(persistenceError ?? "settings.error.preferencesUnavailable")}
      onRetry={() => void retry()}
    />
  );
}

function Gate({ children }: { children: ReactNode }) {
  const { updatePreferences } = usePreferences();
  const onLocaleChange = useCallback((locale: Locale) => void updatePreferences({ locale }), [updatePreferences]);
  return <AgreementGate onLocaleChange={onLocaleChange}>{children}</AgreementGate>;
}

function WorkspaceLoading() {
  const { t } = useI18n();
  return <LoadingScreen label={t("app.loading")} />;
}

export function ZadodadApp() {
  return (
    <ZadodadPreferencesProvider>
      <PreferenceConsumer>
        <ZadodadToastHostProvider>
          <PreferencesScreen>
            <Gate>
              <ApplicationStateLoader onStateRequested={() => void loadSections()}>
                <Sections />
              </ApplicationStateLoader>
            </Gate>
          </PreferencesScreen>
        </ZadodadToastHostProvider>
      </PreferenceConsumer>
    </ZadodadPreferencesProvider>
  );
}

export default ZadodadApp;
