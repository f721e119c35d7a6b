import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeAll, describe, expect, test } from "vitest";
import { Dialog, DialogBody, DialogContent, DialogHeader, DialogTitle } from "@/kits/components/dialog";
import { installDomShims } from "@/kits/components/test-support";
import { buildArchiveRegistry } from "@/sections/archive/filter-conventions";
import type { Filter, FilterNode, Group, Rule } from "../types";
import { ZazarFilterBuilder } from "./index";

beforeAll(installDomShims);

const registry = buildArchiveRegistry({
  accounts: [{ id: "acc-1", username: "amy" }],
  metricList: [],
  metricNames: [],
  folders: [],
  folderFieldsInUse: [],
});

const caption = (word: string): Rule => ({ kind: "rule", id: word, field: "text", operator: "contains", value: word });
const group = (id: string, combinator: "and" | "or", children: FilterNode[]): Group => ({
  kind: "group",
  id,
  combinator,
  children,
});
const [garden, tea, seed, fern] = ["garden", "tea", "seed", "fern"].map(caption) as [Rule, Rule, Rule, Rule];

/** A control by its role and name; `index` picks one of several with the same name. */
interface Control {
  role: "button" | "combobox" | "spinbutton" | "summary";
  name: string;
  index?: number;
}
const button = (name: string, index = 0): Control => ({ role: "button", name, index });
const removeCaption = (word: string) => button(`Remove Caption contains ${word}`);
const removeAny = (index = 0) => button("Remove group Any filter matches", index);
const REMOVE_ALL = button("Remove group All filters match");
const ADD_FILTER = button("Add filter");
const TARGET: Control = { role: "combobox", name: "Add condition to" };
// The query text's disclosure, the control after the add form.
const QUERY: Control = { role: "summary", name: "Filter query" };

function find({ role, name, index = 0 }: Control): HTMLElement {
  if (role === "summary") return screen.getByText(name, { selector: "summary" });
  return screen.getAllByRole(role, { name })[index]!;
}

/** The control holds the focus, shown as the keyboard's. */
function expectKeyboardFocusOn(control: Control) {
  const element = find(control);
  expect(document.activeElement).toBe(element);
  expect(element.matches(":focus-visible")).toBe(true);
}

type User = ReturnType<typeof userEvent.setup>;

/** Focuses a control and presses Enter on it, as a keyboard user does. */
async function pressEnterOn(user: User, control: Control) {
  const element = find(control);
  act(() => element.focus());
  await user.keyboard("{Enter}");
}

describe("the focus after a keyboard edit in the builder", () => {
  // The draft, the remove pressed, where the focus lands, and what the next Tab reaches.
  test.each<[string, Filter, Control, Control, Control]>([
    [
      "the middle of three rules: the next one's remove",
      group("a", "and", [garden, tea, seed]),
      removeCaption("tea"),
      removeCaption("seed"),
      TARGET,
    ],
    [
      "the last of three rules: the previous one's remove",
      group("a", "and", [garden, tea, seed]),
      removeCaption("seed"),
      removeCaption("tea"),
      TARGET,
    ],
    ["the only rule: Add filter", garden, removeCaption("garden"), ADD_FILTER, QUERY],
    [
      "the last rule of a group with a rule after the group: the rule before it in its group",
      group("a", "and", [group("o", "or", [tea, seed]), garden]),
      removeCaption("seed"),
      removeCaption("tea"),
      removeCaption("garden"),
    ],
    [
      "a rule whose groups go with it: the remove of the node beside them",
      group("a", "and", [garden, group("o", "or", [group("i", "and", [tea])])]),
      removeCaption("tea"),
      removeCaption("garden"),
      TARGET,
    ],
    [
      "Remove group with a group after it: that group's remove",
      group("a", "and", [group("o1", "or", [tea, seed]), group("o2", "or", [garden, fern])]),
      removeAny(0),
      removeAny(0),
      removeCaption("garden"),
    ],
    [
      "Remove group with a rule after it: that rule's remove",
      group("a", "and", [group("o", "or", [tea, seed]), garden]),
      removeAny(),
      removeCaption("garden"),
      TARGET,
    ],
    [
      "Remove group with a rule before it only: that rule's remove",
      group("a", "and", [garden, group("o", "or", [tea, seed])]),
      removeAny(),
      removeCaption("garden"),
      TARGET,
    ],
    [
      "Remove group that leaves the top group empty: Add filter",
      group("a", "and", [group("o", "or", [tea, seed])]),
      removeAny(),
      ADD_FILTER,
      QUERY,
    ],
    ["Remove group on the top group: Add filter", group("a", "and", [garden, tea]), REMOVE_ALL, ADD_FILTER, QUERY],
  ])("%s", async (_name, draft, pressed, landing, next) => {
    const user = userEvent.setup();
    render(<ZazarFilterBuilder registry={registry} value={draft} structured />);
    await pressEnterOn(user, pressed);
    expectKeyboardFocusOn(landing);
    await user.tab();
    expect(document.activeElement).toBe(find(next));
  });

  test("in the Filters dialog, removes pressed by keyboard leave the focus in the builder, not on the dialog", async () => {
    const user = userEvent.setup();
    render(
      <Dialog open>
        <DialogContent closeLabel="Close" position="center">
          <DialogHeader>
            <DialogTitle>Filters</DialogTitle>
          </DialogHeader>
          <DialogBody>
            <ZazarFilterBuilder registry={registry} value={null} structured headingHidden />
          </DialogBody>
        </DialogContent>
      </Dialog>,
    );
    const dialog = screen.getByRole("dialog");
    const value = within(dialog).getByRole("textbox", { name: "Value" });
    await user.click(value);
    await user.keyboard("garden{Enter}tea{Enter}seed{Enter}");
    expect(within(dialog).getAllByRole("button", { name: /^Remove Caption contains / })).toHaveLength(3);

    const shiftTabTo = async (control: Control) => {
      const element = find(control);
      // Back through the add form and the chips, one control at a time.
      for (let presses = 0; document.activeElement !== element && presses < 40; presses += 1)
        await user.tab({ shift: true });
      expect(document.activeElement).toBe(element);
    };
    await shiftTabTo(removeCaption("tea"));
    await user.keyboard("{Enter}");
    expect(document.activeElement).not.toBe(dialog);
    expectKeyboardFocusOn(removeCaption("seed"));
    await user.tab();
    expect(document.activeElement).toBe(find(TARGET));

    await shiftTabTo(REMOVE_ALL);
    await user.keyboard("{Enter}");
    expect(screen.queryByRole("button", { name: /^Remove / })).toBeNull();
    expectKeyboardFocusOn(ADD_FILTER);
  });

  test("Add group of the form at the depth limit: its button goes, and the focus goes to the target's choice", async () => {
    const user = userEvent.setup();
    let chain: FilterNode = garden;
    for (let depth = 7; depth >= 0; depth -= 1) chain = group(`d${depth}`, "and", [chain]);
    render(<ZazarFilterBuilder registry={registry} value={chain} structured />);
    await user.selectOptions(find(TARGET), "d7");
    const form = document.querySelector("[data-kuery-add-filter]") as HTMLElement;
    const addGroup = within(form).getByRole("button", { name: "Add group" });
    act(() => addGroup.focus());
    await user.keyboard("{Enter}");
    expect(addGroup).not.toBeInTheDocument();
    expectKeyboardFocusOn(TARGET);
    expect(find(TARGET)).toHaveDisplayValue("Group 9 (OR)");
    await user.tab();
    expect(document.activeElement).toBe(find({ role: "combobox", name: "Field" }));
  });

  test("Enter in a range's box adds the condition, and the focus goes on in the editor that replaces the range", async () => {
    const user = userEvent.setup();
    render(<ZazarFilterBuilder registry={registry} value={null} structured />);
    await user.selectOptions(find({ role: "combobox", name: "Field" }), "metric.likes");
    await user.selectOptions(find({ role: "combobox", name: "Operator" }), "between");
    await user.click(find({ role: "spinbutton", name: "Value From" }));
    await user.keyboard("1");
    await user.tab();
    await user.keyboard("5{Enter}");
    expect(document.querySelectorAll("[data-kuery-chip]")).toHaveLength(1);
    expect(find({ role: "combobox", name: "Operator" })).toHaveDisplayValue("is");
    expectKeyboardFocusOn({ role: "spinbutton", name: "Value" });
    await user.tab();
    expect(document.activeElement).toBe(find(ADD_FILTER));
  });
});
