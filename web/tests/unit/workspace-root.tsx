// The workspace as the application nests it once the agreement is accepted,
// for tests that drive whole sections against a mock core.
import { render } from "@testing-library/react";
import { afterEach, beforeAll } from "vitest";
import type { MockCore } from "../mock-core/mock-core.js";
import { installMockCore } from "../mock-core/install";
import { ApplicationStateLoader } from "@/app/loader";
import { PromotionsProvider } from "@/promotions";
import { type Section, sectionRoute, type SectionViews, useSection } from "@/app/routes";
import { SECTION_VIEWS } from "@/app/section-views";
import { Workspace } from "@/app/workspace";
import { I18nProvider } from "@/i18n";
import { ZadodadToastHostProvider } from "@/notifications";
import { ZadodadPreferencesProvider } from "@/preferences";

// The sections other than the archive load on first use. Their modules are
// loaded once here, with the test file, so that a test's first wait for a
// section does not also pay for transforming that section's whole tree.
await Promise.all([
  import("@/sections/discovery"),
  import("@/sections/bookmarks"),
  import("@/sections/accounts"),
  import("@/app/settings-view"),
]);

export function WorkspaceRoot({ views = SECTION_VIEWS, locale = "en" }: { views?: SectionViews; locale?: string }) {
  const [section, setSection] = useSection();
  return (
    <ZadodadPreferencesProvider>
      <I18nProvider locale={locale} timezone="UTC">
        <ZadodadToastHostProvider>
          <ApplicationStateLoader>
            <PromotionsProvider>
              <Workspace section={section} setSection={setSection} views={views} />
            </PromotionsProvider>
          </ApplicationStateLoader>
        </ZadodadToastHostProvider>
      </I18nProvider>
    </ZadodadPreferencesProvider>
  );
}

/** Opens a section's route and renders the workspace there. */
export function renderWorkspace(section: Section, views: SectionViews = SECTION_VIEWS) {
  window.location.hash = sectionRoute(section);
  return render(<WorkspaceRoot views={views} />);
}

/**
 * For a file whose tests drive the workspace against a mock core: jsdom gets
 * the pointer capture the grid and the menus call, and after each test the
 * core is removed and the address set back to "/" so that no view state leaks
 * into the next test. Returns the function that installs a test's core.
 */
export function workspaceTestSession(): (core: MockCore) => MockCore {
  let uninstall: (() => void) | null = null;
  beforeAll(() => {
    Element.prototype.setPointerCapture ??= () => {};
    Element.prototype.releasePointerCapture ??= () => {};
    Element.prototype.hasPointerCapture ??= () => false;
  });
  afterEach(() => {
    uninstall?.();
    uninstall = null;
    window.history.replaceState(null, "", "/");
  });
  return (core) => {
    uninstall = installMockCore(core);
    return core;
  };
}
