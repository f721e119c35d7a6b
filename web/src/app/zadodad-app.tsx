// The application chunk's root: preferences, language, notifications, the
// agreement gate, the application state and the workspace, nested in this
// fixed order.
import "driver.js/dist/driver.css";
import { type ComponentType, lazy, type ReactNode, Suspense, useCallback, useEffect } from "react";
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
// screens. The workspace's chunk is requested once that frame is committed:
// it then loads and compiles while the preferences, the agreement and the
// application state are on their way, and its compiling (the largest chunk)
// does not hold up the first frame. A failure to load it fails the render
// when the workspace is due, as a failure of this chunk would.
let sectionsModule: Promise<typeof import("./sections")> | null = null;
// Once the chunk is in (it usually is by the time the application state has loaded), the workspace
// renders at once: a lazy component suspends on its first render even then, and the content that
// follows a shown fallback is held back for a while (the library's throttle), which only delays the
// archive's first requests and rows.
let LoadedSections: ComponentType | null = null;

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

const LazySections = lazy(() => loadSections().then((module) => ({ default: module.Sections })));

function Sections() {
  if (LoadedSections) return <LoadedSections />;
  return (
    <Suspense fallback={<WorkspaceLoading />}>
      <LazySections />
    </Suspense>
  );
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
  useEffect(() => {
    loadSections().catch(() => {});
  }, []);
  return (
    <ZadodadPreferencesProvider>
      <PreferenceConsumer>
        <ZadodadToastHostProvider>
          <PreferencesScreen>
            <Gate>
              <ApplicationStateLoader>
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
