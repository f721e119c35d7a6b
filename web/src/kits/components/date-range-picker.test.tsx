import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeAll, describe, expect, test, vi } from "vitest";
import { type DateRangePickerProps, DateRangePicker, type InstantRange } from "./index";
import { installDomShims } from "./test-support";

vi.setConfig({ testTimeout: 20_000 });
beforeAll(installDomShims);

const now = () => new Date("2024-06-15T12:00:00.000Z");

function Controlled({ initial, onChange, ...props }: Partial<DateRangePickerProps> & { initial: InstantRange }) {
  const [value, setValue] = useState(initial);
  return (
    <DateRangePicker
      locale="en"
      timeZone="UTC"
      now={now}
      {...props}
      value={value}
      onChange={(next) => {
        setValue(next);
        onChange?.(next);
      }}
    />
  );
}

const june = { from: new Date("2024-06-01T00:00:00.000Z"), to: new Date("2024-06-10T23:59:59.999Z") };

describe("date range picker", () => {
  test("without the newer options it keeps the ranges column, the plain caption and no clear button", async () => {
    const user = userEvent.setup({ delay: null });
    render(<Controlled initial={june} />);
    expect(screen.queryByRole("button", { name: /clear/i })).toBeNull();
    await user.click(screen.getByRole("button", { name: "06/01/2024 ~ 06/10/2024" }));
    const panel = document.querySelector('[data-slot="date-range-picker-panel"]')!;
    const toolbar = panel.querySelector('[data-slot="date-range-picker-toolbar"]')!;
    expect(toolbar).toHaveAttribute("data-variant", "column");
    expect(panel.firstElementChild).toBe(toolbar);
    expect(within(panel as HTMLElement).queryByRole("combobox")).toBeNull();
  });

  test("roomy toolbar under the month, month and year drop-downs, and a clear button that refocuses the trigger", async () => {
    const user = userEvent.setup({ delay: null });
    const onChange = vi.fn();
    render(
      <Controlled
        initial={june}
        onChange={onChange}
        toolbar="roomy"
        captionLayout="dropdown"
        size="sm"
        clearLabel="Show all time"
      />,
    );
    const trigger = screen.getByRole("button", { name: "06/01/2024 ~ 06/10/2024" });
    expect(trigger.className).toContain("h-8");
    await user.click(trigger);
    const panel = document.querySelector('[data-slot="date-range-picker-panel"]') as HTMLElement;
    const toolbar = panel.querySelector('[data-slot="date-range-picker-toolbar"]')!;
    expect(toolbar).toHaveAttribute("data-variant", "roomy");
    const calendar = panel.querySelector('[data-slot="calendar"]')!;
    // The roomy row follows the month.
    expect(calendar.compareDocumentPosition(toolbar) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    const [month, year] = within(panel).getAllByRole("combobox");
    expect(month).toHaveTextContent("Jun");
    expect(year).toHaveTextContent("2024");
    await user.click(within(toolbar as HTMLElement).getByRole("button", { name: "Last week" }));
    expect(onChange).toHaveBeenLastCalledWith({
      from: new Date("2024-06-09T00:00:00.000Z"),
      to: new Date("2024-06-15T23:59:59.999Z"),
    });
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "Show all time" }));
    expect(onChange).toHaveBeenLastCalledWith({ from: null, to: null });
    expect(screen.getByRole("button", { name: "Select dates" })).toHaveFocus();
    expect(screen.queryByRole("button", { name: "Show all time" })).toBeNull();
  });

  test("a refused typed boundary shows the invalid text, tied to the field, until the field is left", async () => {
    const user = userEvent.setup({ delay: null });
    const onChange = vi.fn();
    render(
      <Controlled
        initial={june}
        onChange={onChange}
        inline
        boundaryLabel="Date range"
        invalidText="Choose a valid date range."
        fromLabel="From"
        toLabel="Through"
      />,
    );
    const boundaries = screen.getByRole("group", { name: "Date range" });
    const to = within(boundaries).getByRole("textbox", { name: "Through" });
    await user.clear(to);
    await user.type(to, "05312024");
    const alert = screen.getByRole("alert");
    expect(alert).toHaveTextContent("Choose a valid date range.");
    expect(to).toHaveAttribute("aria-invalid", "true");
    expect(to).toHaveAccessibleDescription("Choose a valid date range.");
    expect(onChange).not.toHaveBeenCalled();
    await user.tab();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(to).not.toHaveAttribute("aria-describedby");
    await user.clear(to);
    await user.type(to, "06202024");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(onChange).toHaveBeenLastCalledWith({ from: june.from, to: new Date("2024-06-20T23:59:59.999Z") });
  });
});

describe("the calendar's language", () => {
  test.each([
    ["en", ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"], "June 2024", "Go to the Previous Month"],
    ["ko", ["일", "월", "화", "수", "목", "금", "토"], "2024년 6월", "이전 달로 이동"],
    ["ja", ["日", "月", "火", "水", "木", "金", "土"], "2024年6月", "前の月へ"],
  ])("%s: weekdays, month and navigation in the picker's language", (locale, weekdays, month, previous) => {
    render(<Controlled locale={locale} initial={june} inline />);
    const calendar = document.querySelector('[data-slot="calendar"]') as HTMLElement;
    expect([...calendar.querySelectorAll("thead th")].map((cell) => cell.textContent)).toEqual(weekdays);
    expect(calendar).toHaveTextContent(month);
    expect(within(calendar).getByRole("button", { name: new RegExp(previous, "i") })).toBeInTheDocument();
  });
});
