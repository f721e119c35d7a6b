// The workspace as the application nests it once the agreement is accepted,
// for tests that drive whole sections against a mock core.
import { render } from "@testing-library/react";
import { ApplicationStateLoader } from "@/app/loader";
import { PromotionsProvider } from "@/app/promotions";
import { type Section, sectionRoute, useSection } from "@/app/routes";
import { SECTION_VIEWS, type SectionViews } from "@/app/section-views";
import { Workspace } from "@/app/workspace";
import { I18nProvider } from "@/i18n";
import { ZadodadToastHostProvider } from "@/notifications";
import { ZadodadPreferencesProvider } from "@/preferences";

export function WorkspaceRoot({ views = SECTION_VIEWS }: { views?: SectionViews }) {
  const [section, setSection] = useSection();
  return (
    <ZadodadPreferencesProvider>
      <I18nProvider locale="en" timezone="UTC">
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
