// The workspace with its sections, as the root shows it once the application
// state has loaded. It is most of the interface's code (the archive above all),
// so it is a chunk of its own that the root fetches while the preferences, the
// agreement and the application state load.
import { PromotionsProvider } from "@/promotions";
import { useSection } from "./routes";
import { SECTION_VIEWS } from "./section-views";
import { Workspace } from "./workspace";

export function Sections() {
  const [section, setSection] = useSection();
  return (
    <PromotionsProvider>
      <Workspace section={section} setSection={setSection} views={SECTION_VIEWS} />
    </PromotionsProvider>
  );
}
