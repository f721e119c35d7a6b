// The application's providers around a workspace fixed on one section: the
// tree section tests render against the mock core.
import { render } from "@testing-library/react";
import { ApplicationStateLoader } from "@/app/loader";
import { type Section, sectionRoute } from "@/app/routes";
import { SECTION_VIEWS, type SectionViews } from "@/app/section-views";
import { Workspace } from "@/app/workspace";
import { I18nProvider } from "@/i18n";
import { ZadodadToastHostProvider } from "@/notifications";
import { ZadodadPreferencesProvider } from "@/preferences";

export function renderWorkspace(section: Section, views: SectionViews = SECTION_VIEWS) {
  window.location.hash = sectionRoute(section);
  return render(
    <ZadodadPreferencesProvider>
      <I18nProvider locale="en" timezone="UTC">
        <ZadodadToastHostProvider>
          <ApplicationStateLoader>
            <Workspace section={section} setSection={() => {}} views={views} />
          </ApplicationStateLoader>
        </ZadodadToastHostProvider>
      </I18nProvider>
    </ZadodadPreferencesProvider>,
  );
}
