import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeAll, describe, expect, test, vi } from "vitest";
import {
  AppShellMain,
  breakpointQuery,
  Dialog,
  DialogContent,
  DialogTitle,
  keyboardInset,
  MultiSelect,
  pageStep,
  SegmentedItem,
  SegmentedRoot,
  TagTextField,
  VirtualInfiniteSelect,
} from "./index";
import { installDomShims } from "./test-support";

// Interaction tests on a loaded two-core machine need more than the default five seconds.
vi.setConfig({ testTimeout: 20_000 });
beforeAll(installDomShims);

const ITEMS = ["Alpha", "Beta", "Gamma", "Delta"].map((label) => ({ id: label.toLowerCase(), label }));

function Picker({ onChange = () => {} }: { onChange?: (key: string | null) => void }) {
  const [query, setQuery] = useState("");
  const [value, setValue] = useState<string | null>(null);
  const items = ITEMS.filter((item) => item.label.toLowerCase().includes(query.toLowerCase()));
  return (
    <VirtualInfiniteSelect
      aria-label="Account"
      items={items}
      getKey={(item) => item.id}
      getLabel={(item) => item.label}
      value={value}
      onChange={(key) => {
        setValue(key);
        onChange(key);
      }}
      query={query}
      onQueryChange={setQuery}
      clearable
    />
  );
}

describe("virtual infinite select", () => {
  test("Arrow Down opens and focuses the search; keys move the highlight; Enter chooses and clears the query", async () => {
    const user = userEvent.setup({ delay: null });
    const onChange = vi.fn();
    render(<Picker onChange={onChange} />);
    const trigger = screen.getByRole("combobox", { name: "Account" });
    expect(trigger).toHaveTextContent("Select item...");
    trigger.focus();
    await user.keyboard("{ArrowDown}");
    const search = await screen.findByPlaceholderText("Search...");
    expect(search).toHaveFocus();
    await user.keyboard("{End}{ArrowUp}{Enter}");
    expect(onChange).toHaveBeenLastCalledWith("gamma");
    expect(screen.queryByPlaceholderText("Search...")).toBeNull();
    expect(trigger).toHaveTextContent("Gamma");

    trigger.focus();
    await user.keyboard("{Enter}");
    expect(await screen.findByPlaceholderText("Search...")).toHaveValue("");
    await user.keyboard("zzz");
    expect(screen.getByText("No items found")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "Clear selection" }));
    expect(onChange).toHaveBeenLastCalledWith(null);
    expect(trigger).toHaveFocus();
  });

  test("Page Up and Page Down move by the 40 px rows that fit, assuming 300 px before the list is measured", () => {
    expect(pageStep(undefined)).toBe(7);
    expect(pageStep(0)).toBe(7);
    expect(pageStep(200)).toBe(5);
  });
});

describe("multi select", () => {
  test("toggles values on click and removes a chosen value from its badge", async () => {
    const user = userEvent.setup({ delay: null });
    function Fruits() {
      const [value, setValue] = useState<string[]>([]);
      return (
        <MultiSelect
          aria-label="Fruits"
          options={[
            { value: "a", label: "Apple" },
            { value: "b", label: "Banana" },
          ]}
          value={value}
          onChange={setValue}
        />
      );
    }
    render(<Fruits />);
    const trigger = screen.getByRole("combobox", { name: "Fruits" });
    expect(trigger).toHaveTextContent("Select options");
    await user.click(trigger);
    const list = await screen.findByRole("listbox", { name: "Options" });
    await user.click(within(list).getByRole("option", { name: "Banana" }));
    await user.click(within(list).getByRole("option", { name: "Apple" }));
    await user.click(within(list).getByRole("option", { name: "Banana" }));
    expect(within(list).getByRole("option", { name: "Apple" })).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "Remove Apple" }));
    expect(trigger).toHaveTextContent("Select options");
  });
});

describe("a chosen value removed by its keyboard-pressed button, in a dialog", () => {
  function TagsField() {
    const [value, setValue] = useState(["garden", "tea", "seed"]);
    return <TagTextField aria-label="Words" value={value} onChange={setValue} />;
  }
  function ChosenFruits() {
    const [value, setValue] = useState(["a", "b", "c"]);
    const options = [
      { value: "a", label: "garden" },
      { value: "b", label: "tea" },
      { value: "c", label: "seed" },
    ];
    return <MultiSelect aria-label="Words" options={options} value={value} onChange={setValue} />;
  }
  // The field, the values removed one after another, and where the focus must be after each.
  test.each([
    ["tag field", TagsField, ["tea", "seed", "garden"], ["Remove seed", "Remove garden", "combobox:Words"]],
    ["multi select", ChosenFruits, ["tea", "seed", "garden"], ["Remove seed", "Remove garden", "combobox:Words"]],
  ])("%s: the next value's remove, else the one before, else the field", async (_, Field, removed, landings) => {
    const user = userEvent.setup({ delay: null });
    render(
      <Dialog open>
        <DialogContent>
          <DialogTitle>Filters</DialogTitle>
          <Field />
        </DialogContent>
      </Dialog>,
    );
    for (const [index, word] of removed.entries()) {
      screen.getByRole("button", { name: `Remove ${word}` }).focus();
      await user.keyboard("{Enter}");
      expect(screen.queryByRole("button", { name: `Remove ${word}` })).toBeNull();
      const [role, name] = landings[index]!.includes(":") ? landings[index]!.split(":") : ["button", landings[index]!];
      expect(document.activeElement).toBe(screen.getByRole(role!, { name }));
    }
  });
});

describe("layout pieces", () => {
  test("a segmented control keeps one choice", async () => {
    const user = userEvent.setup({ delay: null });
    const onValueChange = vi.fn();
    render(
      <SegmentedRoot defaultValue="grid" onValueChange={onValueChange} aria-label="View">
        <SegmentedItem value="grid">Grid</SegmentedItem>
        <SegmentedItem value="list">List</SegmentedItem>
      </SegmentedRoot>,
    );
    await user.click(screen.getByRole("radio", { name: "List" }));
    await user.click(screen.getByRole("radio", { name: "List" }));
    expect(onValueChange.mock.calls).toEqual([["list"]]);
    expect(screen.getByRole("radio", { name: "List" })).toHaveAttribute("data-state", "checked");
    expect(document.querySelectorAll('[data-slot="segmented-indicator"]')).toHaveLength(1);
  });

  test("application-shell parts outside the shell fail", () => {
    expect(() => render(<AppShellMain />)).toThrow("AppShell sub-components must be rendered inside <AppShell>.");
  });

  test("breakpoints compare in rem; the keyboard inset takes the larger measure", () => {
    expect(breakpointQuery("lg", "up")).toBe("(width >= 64rem)");
    expect(breakpointQuery("xs", "down")).toBe("(width < 30rem)");
    expect(keyboardInset(800, 800, 500)).toBe(300);
    expect(keyboardInset(800, 520, 520)).toBe(280);
    expect(keyboardInset(800, 800, undefined)).toBe(0);
  });
});
