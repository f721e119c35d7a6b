// The archive's filter builder and quick-filter controls on a page of their
// own, for the page tests. `?theme=dark` for dark, `?preset=1` to start with an
// applied filter. The applied filter shows as JSON under the builder.
// `?options=fail` shows instead the kit's bare builder over the archive's fields
// with an option loader that always fails, for the editors' load error.
import "./gallery.css";
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { applyTheme } from "@/boot/theme";
import type { Filter } from "@/kits/kuery";
import { ZazarFilterBuilder } from "@/kits/kuery/react";
import { I18nProvider } from "@/i18n";
import { ArchiveFilterBuilder } from "@/sections/archive/filter-builder";
import { buildArchiveRegistry } from "@/sections/archive/filter-conventions";
import { AccountsMenu, CaptionSearch, PublicationDates } from "@/sections/archive/quick-filters";
import type { DateRange } from "@/sections/archive/filter-conventions";

const accounts = [
  { id: "acc-amy", username: "amy", displayName: "Amy Lee" },
  { id: "acc-bo", username: "bo" },
];

const PRESET: Filter = {
  kind: "group",
  id: "preset",
  combinator: "and",
  children: [
    { kind: "rule", id: "p1", field: "text", operator: "eq", value: "coffee" },
    { kind: "rule", id: "p2", field: "platform", operator: "in", value: ["threads", "instagram"] },
    { kind: "rule", id: "p3", field: "metric.likes", operator: "between", value: [10, 20] },
  ],
};

const failingWidgets = { loadOptions: () => Promise.reject(new Error("The options are unavailable.")) };

function FailingOptionsPage() {
  applyTheme(new URLSearchParams(location.search).get("theme") === "dark" ? "dark" : "light", "paper");
  const [registry] = useState(() =>
    buildArchiveRegistry({ accounts, metricList: [], metricNames: [], folders: [], folderFieldsInUse: [] }),
  );
  return (
    <main data-filters-harness="" className="mx-auto flex max-w-3xl flex-col gap-4 p-6">
      <ZazarFilterBuilder registry={registry} value={null} widgets={failingWidgets} />
    </main>
  );
}

function FiltersPage() {
  const params = new URLSearchParams(location.search);
  applyTheme(params.get("theme") === "dark" ? "dark" : "light", "paper");
  const [applied, setApplied] = useState<Filter>(params.get("preset") === "1" ? PRESET : null);
  const [caption, setCaption] = useState("");
  const [range, setRange] = useState<DateRange | null>(null);
  const [selected, setSelected] = useState<string[]>([]);
  return (
    <main data-filters-harness="" className="mx-auto flex max-w-3xl flex-col gap-4 p-6">
      <div className="flex flex-wrap items-center gap-2">
        <CaptionSearch value={caption} onReport={() => undefined} onApply={(text) => setCaption(text.trim())} />
        <PublicationDates range={range} timeZone="Asia/Seoul" onChange={setRange} />
        <AccountsMenu accounts={accounts} selected={selected} onChange={setSelected} />
      </div>
      <ArchiveFilterBuilder
        accounts={accounts}
        appliedFilter={applied}
        timeZone="Asia/Seoul"
        selectedAccountIds={selected}
        folders={[]}
        metricList={[]}
        onApply={setApplied}
      />
      <pre data-applied="" className="text-xs whitespace-pre-wrap">
        {JSON.stringify(applied)}
      </pre>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nProvider locale="en" timezone="UTC">
      {new URLSearchParams(location.search).get("options") === "fail" ? <FailingOptionsPage /> : <FiltersPage />}
    </I18nProvider>
  </StrictMode>,
);
