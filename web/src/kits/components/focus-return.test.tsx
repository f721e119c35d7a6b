import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type ReactNode, useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { Button } from "./button";
import { Dialog, DialogContent, DialogTitle } from "./dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Popover,
  PopoverContent,
  PopoverTrigger,
} from "./floating";
import { installFocusKeeper, NO_FOCUS_FALLBACK, returnFocus, sameControlInList } from "./focus-return";
import { Checkbox, NativeSelect, RadioGroup, RadioGroupItem, Switch } from "./primitives";
import { installDomShims } from "./test-support";
import { WholeTextTooltip } from "./truncated-text";

beforeAll(installDomShims);

const focused = () => document.activeElement;

describe("a button disabled while it holds the focus", () => {
  function Busy({ busy, onSave }: { busy: boolean; onSave?: () => void }) {
    return (
      <>
        <Button disabled={busy} onClick={onSave}>
          Save
        </Button>
        <button type="button">elsewhere</button>
      </>
    );
  }

  test("keeps the focus, inactive, until the focus leaves it; then it is disabled", () => {
    const saved = vi.fn();
    const { rerender } = render(<Busy busy={false} onSave={saved} />);
    const save = screen.getByRole("button", { name: "Save" });
    // Active, a press reaches its owner.
    fireEvent.click(save);
    expect(saved).toHaveBeenCalledTimes(1);
    act(() => save.focus());
    rerender(<Busy busy onSave={saved} />);
    expect(save).not.toBeDisabled();
    expect(save).toHaveAttribute("aria-disabled", "true");
    expect(focused()).toBe(save);
    // Inactive: a press, or Enter or Space, does nothing.
    fireEvent.click(save);
    fireEvent.keyDown(save, { key: "Enter" });
    fireEvent.keyDown(save, { key: " " });
    expect(saved).toHaveBeenCalledTimes(1);
    act(() => screen.getByRole("button", { name: "elsewhere" }).focus());
    expect(save).toBeDisabled();
  });

  test("not focused, it is disabled as asked", () => {
    render(<Busy busy />);
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();
  });
});

describe("returnFocus", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout"] });
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = "";
  });
  // The page's change is seen (a microtask), then the try that waits for its task to end.
  const settle = () =>
    act(async () => {
      await Promise.resolve();
      vi.runOnlyPendingTimers();
    });

  test("waits, while the focus is lost, for a target drawn later, and then focuses it", async () => {
    const stop = returnFocus([() => document.getElementById("later")]);
    expect(focused()).toBe(document.body);
    const later = document.createElement("button");
    later.id = "later";
    document.body.append(later);
    await settle();
    expect(focused()).toBe(later);
    stop();
  });

  test("waits for a disabled target to be enabled", async () => {
    const target = document.createElement("button");
    target.disabled = true;
    document.body.append(target);
    const stop = returnFocus([target]);
    await settle();
    expect(focused()).toBe(document.body);
    target.disabled = false;
    await settle();
    expect(focused()).toBe(target);
    stop();
  });

  test("gives up once the person presses a key: a target drawn after that takes nothing", async () => {
    returnFocus([() => document.getElementById("later")]);
    fireEvent.keyDown(document.body, { key: "Tab" });
    const later = document.createElement("button");
    later.id = "later";
    document.body.append(later);
    await settle();
    expect(focused()).toBe(document.body);
  });
});

describe("sameControlInList", () => {
  test("names the same control of the item now at that place, else of the one before", () => {
    document.body.innerHTML = `<ul>${[1, 2, 3]
      .map((n) => `<li><select aria-label="c${n}"></select><button>Remove ${n}</button></li>`)
      .join("")}</ul>`;
    const items = () => [...document.querySelectorAll("li")];
    const remove = (n: number) => screen.getByRole("button", { name: `Remove ${n}` });
    remove(3).focus();
    const [same, before] = sameControlInList(items);
    // The last item goes: no item is at its place, the one before it takes the focus.
    items()[2]!.remove();
    expect((same as () => Element | null)()).toBeNull();
    expect((before as () => Element | null)()).toBe(remove(2));
    document.body.innerHTML = "";
  });
});

describe("the focus keeper", () => {
  let uninstall: () => void;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame"] });
    document.body.innerHTML = `<main><ul>${[1, 2, 3]
      .map((n) => `<li><button>Remove ${n}</button></li>`)
      .join("")}</ul><button>after</button></main>`;
    uninstall = installFocusKeeper(document.querySelector("main")!);
  });
  afterEach(() => {
    uninstall();
    vi.useRealTimers();
    document.body.innerHTML = "";
  });
  const settle = async () => {
    await act(async () => {
      await Promise.resolve();
      vi.advanceTimersByTime(50);
    });
  };

  test.each([
    ["removed", (button: HTMLElement) => button.closest("li")!.remove(), "Remove 2"],
    ["made inert", (button: HTMLElement) => button.closest("li")!.setAttribute("inert", ""), "Remove 2"],
  ])("a focused control %s: the focus goes to the next one where it stood", async (_, lose, expected) => {
    const first = screen.getByRole("button", { name: "Remove 1" });
    first.focus();
    lose(first);
    // The engine drops the focus of a control that goes away.
    if (document.activeElement === first) first.blur();
    await settle();
    expect(focused()).toBe(screen.getByRole("button", { name: expected }));
  });

  test("a focused control disabled while busy keeps the focus; it is not gone", async () => {
    const first = screen.getByRole<HTMLButtonElement>("button", { name: "Remove 1" });
    first.focus();
    first.disabled = true;
    await settle();
    expect(focused()).toBe(first);
  });

  test("dropped by the engine as it is disabled, the focus comes back to it once it is enabled", async () => {
    const first = screen.getByRole<HTMLButtonElement>("button", { name: "Remove 1" });
    first.focus();
    // The engine drops the focus as it disables the control (jsdom keeps it: the drop is done by hand, first).
    first.blur();
    first.disabled = true;
    await settle();
    // Not handed to the next control while its own change saves.
    expect(focused()).toBe(document.body);
    first.disabled = false;
    await settle();
    expect(focused()).toBe(first);
  });

  test("removed while it waits to be enabled again: the focus goes to the next one where it stood", async () => {
    const first = screen.getByRole<HTMLButtonElement>("button", { name: "Remove 1" });
    first.focus();
    // The engine drops the focus as it disables the control (jsdom keeps it: the drop is done by hand, first).
    first.blur();
    first.disabled = true;
    await settle();
    first.closest("li")!.remove();
    await settle();
    expect(focused()).toBe(screen.getByRole("button", { name: "Remove 2" }));
  });

  test("the last item removed: the focus goes to the control before it", async () => {
    const last = screen.getByRole("button", { name: "Remove 3" });
    last.focus();
    last.closest("li")!.remove();
    await settle();
    expect(focused()).toBe(screen.getByRole("button", { name: "Remove 2" }));
  });

  test("the focus left for the page by the person, the control still there: it stays on the page", async () => {
    const first = screen.getByRole("button", { name: "Remove 1" });
    first.focus();
    first.blur();
    document.querySelector("main")!.setAttribute("class", "changed");
    await settle();
    expect(focused()).toBe(document.body);
  });

  test("a control marked to take the focus from the person alone is passed over", async () => {
    // A grid's header (a sort button, then a column's resize handle) above its rows.
    document.querySelector("main")!.innerHTML =
      `<div><div><button>Sort</button><div role="separator" tabindex="0" ${NO_FOCUS_FALLBACK}>Resize</div></div>` +
      `<ul><li><button>Row</button></li></ul><p>no control</p></div>`;
    screen.getByRole("button", { name: "Row" }).focus();
    document.querySelector("ul")!.remove();
    await settle();
    // The control nearest before the rows is the handle: the sort button takes the focus instead.
    expect(focused()).toBe(screen.getByRole("button", { name: "Sort" }));
  });

  test("an owner that places the focus itself, meanwhile, keeps its place", async () => {
    const first = screen.getByRole("button", { name: "Remove 1" });
    first.focus();
    first.closest("li")!.remove();
    const stop = returnFocus([() => screen.getByRole("button", { name: "after" })]);
    await settle();
    expect(focused()).toBe(screen.getByRole("button", { name: "after" }));
    stop();
  });
});

describe("a kit control disabled while its own change saves", () => {
  type Busy = { busy: boolean; onChange: () => void };
  const cases: [string, (props: Busy) => ReactNode, string][] = [
    ["switch", ({ busy, onChange }) => <Switch aria-label="Control" disabled={busy} onCheckedChange={onChange} />, " "],
    [
      "check box",
      ({ busy, onChange }) => <Checkbox aria-label="Control" disabled={busy} onCheckedChange={onChange} />,
      " ",
    ],
    [
      "radio group",
      ({ busy, onChange }) => (
        <RadioGroup aria-label="Group" defaultValue="a" disabled={busy} onValueChange={onChange}>
          <RadioGroupItem aria-label="Control" value="a" />
          <RadioGroupItem aria-label="Other" value="b" />
        </RadioGroup>
      ),
      "ArrowDown",
    ],
    [
      "select",
      ({ busy, onChange }) => (
        <NativeSelect aria-label="Control" disabled={busy} onChange={onChange}>
          <option value="a">A</option>
          <option value="b">B</option>
        </NativeSelect>
      ),
      "ArrowDown",
    ],
  ];
  let uninstall: () => void;
  afterEach(() => uninstall());

  test.each(cases)("a %s keeps the focus, inactive, and ignores keys and presses", async (_, draw, key) => {
    const onChange = vi.fn();
    const Page = ({ busy }: { busy: boolean }) => (
      <main>
        {draw({ busy, onChange })}
        <button type="button">Check for updates</button>
      </main>
    );
    const { rerender, container } = render(<Page busy={false} />);
    uninstall = installFocusKeeper(container.querySelector("main")!);
    const user = userEvent.setup();
    await user.tab();
    const control = screen.getByLabelText("Control");
    expect(focused()).toBe(control);
    rerender(<Page busy />);
    expect(control).not.toBeDisabled();
    // Marked on the control, or on its group (which holds it for its items).
    expect(control.closest('[aria-disabled="true"]')).not.toBeNull();
    // The key that would act on it does nothing, nor does a press.
    expect(fireEvent.keyDown(control, { key })).toBe(false);
    fireEvent.click(control);
    expect(onChange).not.toHaveBeenCalled();
    // The keeper leaves it there: the control is busy, not gone.
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(focused()).toBe(control);
    // Saved: it acts again.
    rerender(<Page busy={false} />);
    expect(control.closest("[aria-disabled]")).toBeNull();
    expect(control).not.toBeDisabled();
  });
});

describe("a dialog whose opener is gone when it closes", () => {
  // The open popover's Delete view, focused and pressed, then the dialog's Confirm: the dialog closes.
  async function deleteAndConfirm() {
    const remove = await screen.findByRole("button", { name: "Delete view" });
    act(() => remove.focus());
    fireEvent.click(remove);
    const confirm = await screen.findByRole("button", { name: "Confirm" });
    act(() => confirm.focus());
    fireEvent.click(confirm);
    await waitFor(() => expect(screen.queryByRole("button", { name: "Confirm" })).toBeNull());
  }

  function ViewMenu() {
    const [menu, setMenu] = useState(false);
    const [confirming, setConfirming] = useState(false);
    return (
      <>
        <Popover open={menu} onOpenChange={setMenu}>
          <PopoverTrigger asChild>
            <Button>View actions</Button>
          </PopoverTrigger>
          <PopoverContent>
            <Button
              onClick={() => {
                setMenu(false);
                setConfirming(true);
              }}
            >
              Delete view
            </Button>
          </PopoverContent>
        </Popover>
        <Dialog open={confirming} onOpenChange={setConfirming}>
          <DialogContent>
            <DialogTitle>Delete?</DialogTitle>
            <Button onClick={() => setConfirming(false)}>Confirm</Button>
          </DialogContent>
        </Dialog>
      </>
    );
  }

  test("gives it to the trigger of the popover its opener was in", async () => {
    render(<ViewMenu />);
    fireEvent.click(screen.getByRole("button", { name: "View actions" }));
    await deleteAndConfirm();
    await waitFor(() => expect(focused()).toBe(screen.getByRole("button", { name: "View actions" })));
  });

  // Each view's row has its menu; confirming deletes the row, and with it the menu's trigger (or, when `keep`, reads
  // the list again: inert until `release` is called, every row kept).
  let release = () => {};
  function ViewRows({ keep = false }: { keep?: boolean }) {
    const [views, setViews] = useState(["Garden", "Kitchen", "Travel"]);
    const [busy, setBusy] = useState(false);
    release = () => setBusy(false);
    const [menuFor, setMenuFor] = useState<string | null>(null);
    const [confirming, setConfirming] = useState<string | null>(null);
    return (
      <main>
        <Button>New view</Button>
        <ul inert={busy}>
          {views.map((view) => (
            <li key={view}>
              <span>{view}</span>
              <Popover open={menuFor === view} onOpenChange={(open) => setMenuFor(open ? view : null)}>
                <PopoverTrigger asChild>
                  <Button>{`Actions for ${view}`}</Button>
                </PopoverTrigger>
                <PopoverContent>
                  <Button
                    onClick={() => {
                      setMenuFor(null);
                      setConfirming(view);
                    }}
                  >
                    Delete view
                  </Button>
                </PopoverContent>
              </Popover>
            </li>
          ))}
        </ul>
        <Dialog open={confirming !== null} onOpenChange={(open) => !open && setConfirming(null)}>
          <DialogContent>
            <DialogTitle>Delete?</DialogTitle>
            <Button
              onClick={() => {
                if (keep) setBusy(true);
                else setViews((current) => current.filter((view) => view !== confirming));
                setConfirming(null);
              }}
            >
              Confirm
            </Button>
          </DialogContent>
        </Dialog>
      </main>
    );
  }

  test.each([
    ["Kitchen", "Actions for Travel"],
    ["Travel", "Actions for Kitchen"],
  ])(
    "with the popover's trigger gone too (%s deleted), gives it to the control nearest that trigger",
    async (view, next) => {
      render(<ViewRows />);
      fireEvent.click(screen.getByRole("button", { name: `Actions for ${view}` }));
      await deleteAndConfirm();
      expect(screen.queryByRole("button", { name: `Actions for ${view}` })).toBeNull();
      await waitFor(() => expect(focused()).toBe(screen.getByRole("button", { name: next })));
    },
  );

  test("with the popover's trigger still there but its list busy, waits to give it to that trigger", async () => {
    render(<ViewRows keep />);
    const trigger = screen.getByRole("button", { name: "Actions for Kitchen" });
    fireEvent.click(trigger);
    await deleteAndConfirm();
    // While the list is inert the focus goes nowhere else (not to New view beside it).
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(focused()).not.toBe(screen.getByRole("button", { name: "New view" }));
    act(() => release());
    await waitFor(() => expect(focused()).toBe(trigger));
  });
});

test("a shown whole text lets a press through to what lies beneath it", () => {
  // The kit's own style sheet, as the page has it: what takes a press is decided there.
  const sheet = document.createElement("style");
  sheet.textContent = readFileSync(resolve(process.cwd(), "src/kits/components/kit.css"), "utf8");
  document.head.append(sheet);
  try {
    render(<WholeTextTooltip text="a whole text" onDismiss={() => {}} />);
    const content = document.querySelector<HTMLElement>('[data-slot="whole-text"]')!;
    const layer = content.closest<HTMLElement>("[data-radix-popper-content-wrapper]");
    expect(layer).not.toBeNull();
    // No box of the shown text, from the positioned layer that holds it down to the text, takes a press.
    const boxes = [layer!, ...layer!.querySelectorAll<HTMLElement>("*")];
    expect(boxes).toContain(content);
    expect(boxes.filter((box) => getComputedStyle(box).pointerEvents !== "none")).toEqual([]);
  } finally {
    sheet.remove();
  }
});

describe("a menu closing", () => {
  // The kit's menus give the focus back to their trigger once their content has gone, a moment after they close; a
  // control the person focused meanwhile keeps it.
  test("closed by Escape, it gives the focus back to its trigger, unless it was put elsewhere meanwhile", async () => {
    render(
      <>
        <DropdownMenu>
          <DropdownMenuTrigger asChild>
            <button type="button">Open</button>
          </DropdownMenuTrigger>
          <DropdownMenuContent>
            <DropdownMenuItem>Choice</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
        <button type="button">Next</button>
      </>,
    );
    const user = userEvent.setup({ delay: null });
    const button = (name: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === name)!;
    for (const moveOn of [false, true]) {
      await user.click(button("Open"));
      const menu = await waitFor(() => document.querySelector<HTMLElement>("[role=menu]")!);
      // The menu gone, and the focus put elsewhere before the menu's last word on the focus, a task later.
      act(() => {
        fireEvent.keyDown(menu, { key: "Escape" });
      });
      expect(document.querySelector("[role=menu]")).toBeNull();
      if (moveOn) act(() => button("Next").focus());
      await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
      expect(focused()).toBe(button(moveOn ? "Next" : "Open"));
    }
  });
});
