import { fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { describe, expect, test, vi } from "vitest";
import { I18nProvider, MAIN_CATALOGUE } from "@/i18n";
import { accountFilterLabel, AccountsMenu, CaptionSearch, PublicationDates, toggleAccount } from "./index";

const wrap = (node: ReactNode) => (
  <I18nProvider locale="en" timezone="UTC">
    {node}
  </I18nProvider>
);
const t = (key: string, values: Record<string, string | number> = {}) =>
  (MAIN_CATALOGUE.en[key] ?? key).replace(/\{(\w+)\}/g, (_, name: string) => String(values[name]));

const accounts = [
  { id: "a", username: "amy", displayName: "Amy Lee" },
  { id: "b", username: "bo" },
  { id: "c", username: "cy" },
];

describe("caption search", () => {
  test("an input method's composition is reported once at its end; Enter while composing applies nothing", () => {
    const onReport = vi.fn();
    const onApply = vi.fn();
    render(wrap(<CaptionSearch value="" onReport={onReport} onApply={onApply} />));
    const box = screen.getByRole("searchbox", { name: "Search post text" });
    expect(box.closest("[data-zadodad-tour]")).toHaveAttribute("data-zadodad-tour", "archive-search");
    fireEvent.compositionStart(box);
    fireEvent.change(box, { target: { value: "ㅋ" } });
    fireEvent.change(box, { target: { value: "커" } });
    fireEvent.keyDown(box, { key: "Enter", isComposing: true, keyCode: 229 });
    expect(box).toHaveValue("커");
    expect(onReport).not.toHaveBeenCalled();
    expect(onApply).not.toHaveBeenCalled();
    fireEvent.change(box, { target: { value: "커피" } });
    fireEvent.compositionEnd(box);
    expect(onReport).toHaveBeenCalledTimes(1);
    expect(onReport).toHaveBeenLastCalledWith("커피");
    fireEvent.keyDown(box, { key: "Enter" });
    expect(onApply).toHaveBeenCalledWith("커피");
    fireEvent.click(screen.getByRole("button", { name: "Search" }));
    expect(onApply).toHaveBeenCalledTimes(2);
  });

  test("plain typing reports each text; an applied search from elsewhere replaces the box unless it already says it", () => {
    const onReport = vi.fn();
    const { rerender } = render(wrap(<CaptionSearch value="" onReport={onReport} onApply={() => undefined} />));
    const box = screen.getByRole("searchbox", { name: "Search post text" });
    fireEvent.change(box, { target: { value: "tea " } });
    expect(onReport).toHaveBeenLastCalledWith("tea ");
    rerender(wrap(<CaptionSearch value="tea" onReport={onReport} onApply={() => undefined} />));
    expect(box).toHaveValue("tea ");
    rerender(wrap(<CaptionSearch value="" onReport={onReport} onApply={() => undefined} />));
    expect(box).toHaveValue("");
  });

  test("the box's own earlier text applied after more was typed keeps what is typed; another text replaces it", () => {
    const search = (value: string) => (
      <CaptionSearch value={value} onReport={() => undefined} onApply={() => undefined} />
    );
    const { rerender } = render(wrap(search("")));
    const box = screen.getByRole("searchbox", { name: "Search post text" });
    for (const typed of ["g", "ga", "gar", "gard", "garde"]) fireEvent.change(box, { target: { value: typed } });
    // The pause after "gard" ended just before "e" was typed: "gard" comes back while the box says "garde".
    rerender(wrap(search("gard")));
    expect(box).toHaveValue("garde");
    fireEvent.change(box, { target: { value: "garden" } });
    rerender(wrap(search("garden")));
    expect(box).toHaveValue("garden");
    // A saved view's caption is not the box's own: it replaces the text.
    fireEvent.change(box, { target: { value: "garden t" } });
    rerender(wrap(search("coffee")));
    expect(box).toHaveValue("coffee");
    // After that, an earlier text of the box is no longer its own.
    rerender(wrap(search("gard")));
    expect(box).toHaveValue("gard");
  });
});

describe("accounts", () => {
  test.each([
    [[], "All accounts"],
    [["b"], "@bo"],
    [["a", "c"], "2 accounts"],
    [["zz"], "1 accounts"],
  ] as const)("label of %j is %s", (selected, label) => {
    expect(accountFilterLabel(selected, accounts, t)).toBe(label);
  });

  test.each([
    [[], "a", true, ["a"]],
    [["c"], "a", true, ["a", "c"]],
    [["a", "b"], "c", true, []],
    [["a", "c"], "a", false, ["c"]],
  ] as const)("ticking from %j: %s %s → %j", (selected, id, checked, expected) => {
    expect(toggleAccount(selected, id, checked, accounts)).toEqual(expected);
  });

  test("the menu keeps open while ticking; ticking the last account reports all ([])", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(wrap(<AccountsMenu accounts={accounts} selected={["a", "b"]} onChange={onChange} />));
    await user.click(screen.getByRole("button", { name: "Accounts: 2 accounts" }));
    expect(screen.getByRole("menuitemcheckbox", { name: "All accounts" })).toHaveAttribute("aria-checked", "false");
    await user.click(screen.getByRole("menuitemcheckbox", { name: "@cy" }));
    expect(onChange).toHaveBeenLastCalledWith([]);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    await user.click(screen.getByRole("menuitemcheckbox", { name: /@amy/ }));
    expect(onChange).toHaveBeenLastCalledWith(["b"]);
    await user.click(screen.getByRole("menuitemcheckbox", { name: "All accounts" }));
    expect(onChange).toHaveBeenLastCalledWith([]);
  });
});

describe("publication dates", () => {
  test("clearing reports none; the applied range shows in the view's zone", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(
      wrap(
        <PublicationDates
          range={{ since: "2024-05-01", until: "2024-05-31" }}
          timeZone="Asia/Seoul"
          onChange={onChange}
        />,
      ),
    );
    expect(screen.getByRole("group", { name: "Publication dates" })).toHaveTextContent("05/01/2024 ~ 05/31/2024");
    await user.click(screen.getByRole("button", { name: "Show all time" }));
    expect(onChange).toHaveBeenLastCalledWith(null);
  });

  // The ranges' group was named "Ranges" in every language.
  test.each(["en", "ko", "ja"] as const)(
    "in %s the ranges' group and its ranges are named from the catalogue",
    async (locale) => {
      const user = userEvent.setup();
      const text = MAIN_CATALOGUE[locale];
      render(
        <I18nProvider locale={locale} timezone="UTC">
          <PublicationDates range={null} timeZone="UTC" onChange={() => {}} />
        </I18nProvider>,
      );
      await user.click(screen.getByRole("button", { name: new RegExp(text["archive.dateRangeAllTime"]!) }));
      const group = await screen.findByRole("group", { name: text["archive.dateRangePresets"] });
      expect(
        within(group)
          .getAllByRole("button")
          .map((button) => button.textContent),
      ).toEqual(
        [
          "calendar.today",
          "archive.dateRangePastWeek",
          "archive.dateRangePastMonth",
          "archive.dateRangePast3Months",
          "archive.dateRangePastYear",
        ].map((key) => text[key]),
      );
    },
  );

  test("a preset reports both calendar dates; one typed end alone is kept and not reported", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    const now = () => new Date("2024-06-15T12:00:00.000Z");
    render(wrap(<PublicationDates range={null} timeZone="UTC" onChange={onChange} now={now} />));
    await user.click(screen.getByRole("button", { name: /All time/ }));
    await user.click(await screen.findByRole("button", { name: "Past week" }));
    expect(onChange).toHaveBeenLastCalledWith({ since: "2024-06-09", until: "2024-06-15" });
    onChange.mockClear();
    const from = screen.getByRole("textbox", { name: "From" });
    await user.type(from, "06012024");
    expect(onChange).not.toHaveBeenCalled();
  });

  test("the panel has the date range boundaries, month and year drop-downs, the ranges under the month and the invalid-range text", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(
      wrap(
        <PublicationDates range={{ since: "2024-05-01", until: "2024-05-31" }} timeZone="UTC" onChange={onChange} />,
      ),
    );
    await user.click(screen.getByRole("button", { name: "05/01/2024 ~ 05/31/2024" }));
    const boundaries = await screen.findByRole("group", { name: "Date range" });
    const panel = boundaries.closest('[data-slot="date-range-picker-panel"]') as HTMLElement;
    expect(within(panel).getAllByRole("combobox")).toHaveLength(2);
    expect(panel.querySelector('[data-slot="date-range-picker-toolbar"]')).toHaveAttribute("data-variant", "roomy");
    const through = within(boundaries).getByRole("textbox", { name: "Through" });
    await user.clear(through);
    await user.type(through, "04302024");
    expect(screen.getByRole("alert")).toHaveTextContent("Choose a valid date range.");
    expect(onChange).not.toHaveBeenCalled();
  });
});
