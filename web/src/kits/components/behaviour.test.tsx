import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { useForm } from "react-hook-form";
import { afterEach, beforeAll, describe, expect, test, vi } from "vitest";
import {
  Button,
  DateBoundaryField,
  Field,
  FieldControl,
  FieldDescription,
  FieldError,
  FieldLabel,
  Form,
  FormControl,
  FormDescription,
  FormField,
  FormItem,
  FormLabel,
  FormMessage,
  Input,
  LiquidGlass,
  NativeSelect,
  RadioGroup,
  RadioGroupItem,
  resolveGlassParameters,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
  Sidebar,
  SidebarMenuButton,
  SidebarProvider,
  SidebarTrigger,
  TagTextField,
  TextField,
  TextFieldInput,
  TreeNode,
  TreeProvider,
  TreeView,
  useSidebar,
} from "./index";
import { easeGlow, edgeLightFailed } from "./glass-light";
import { installDomShims, resizableWindow } from "./test-support";

// Interaction tests on a loaded two-core machine need more than the default five seconds.
vi.setConfig({ testTimeout: 20_000 });
beforeAll(installDomShims);
afterEach(() => {
  vi.useRealTimers();
});

describe("Button", () => {
  test("a loading button swallows clicks and Enter; once loading ends the same click works", async () => {
    const user = userEvent.setup({ delay: null });
    const onClick = vi.fn();
    const onSubmit = vi.fn((event: Event) => event.preventDefault());
    const { rerender } = render(
      <form onSubmit={(event) => onSubmit(event.nativeEvent)}>
        <Button type="submit" loading onClick={onClick}>
          Save
        </Button>
      </form>,
    );
    const button = screen.getByRole("button");
    expect(button).toHaveAttribute("aria-busy", "true");
    expect(button).toHaveAttribute("data-loading");
    expect(screen.getByRole("status")).toHaveTextContent("Loading");
    await user.click(button);
    button.focus();
    await user.keyboard("{Enter}");
    await user.keyboard(" ");
    expect(onClick).not.toHaveBeenCalled();
    expect(onSubmit).not.toHaveBeenCalled();
    rerender(
      <form onSubmit={(event) => onSubmit(event.nativeEvent)}>
        <Button type="submit" onClick={onClick}>
          Save
        </Button>
      </form>,
    );
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  test.each([
    ["aria-disabled true", { "aria-disabled": true }],
    ['aria-disabled "true"', { "aria-disabled": "true" as const }],
  ])("a button marked %s swallows activation, also when it renders its child", async (_name, props) => {
    const user = userEvent.setup({ delay: null });
    const onClick = vi.fn();
    const outer = vi.fn();
    render(
      <div onClick={outer}>
        <Button {...props} onClick={onClick}>
          Plain
        </Button>
        <Button asChild loading onClick={onClick}>
          <a href="#x">Link</a>
        </Button>
      </div>,
    );
    await user.click(screen.getByRole("button", { name: "Plain" }));
    const link = screen.getByText("Link");
    expect(link).toHaveAttribute("aria-disabled", "true");
    await user.click(link);
    link.focus();
    await user.keyboard("{Enter}");
    expect(onClick).not.toHaveBeenCalled();
    expect(outer).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Plain" })).toHaveAttribute("type", "button");
  });
});

describe("input methods", () => {
  test("Enter while an input method composes text does not reach the key handler", () => {
    const onKeyDown = vi.fn();
    render(<Input aria-label="name" onKeyDown={onKeyDown} />);
    const input = screen.getByRole("textbox");
    fireEvent.keyDown(input, { key: "Enter", isComposing: true });
    fireEvent.keyDown(input, { key: "Enter", keyCode: 229 });
    expect(onKeyDown).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onKeyDown).toHaveBeenCalledTimes(1);
  });

  test("a text field ignores only Enter and Tab while composing", () => {
    const onKeyDown = vi.fn();
    render(
      <TextField>
        <TextFieldInput aria-label="q" onKeyDown={onKeyDown} />
      </TextField>,
    );
    const input = screen.getByRole("textbox");
    fireEvent.keyDown(input, { key: "Enter", isComposing: true });
    fireEvent.keyDown(input, { key: "Tab", keyCode: 229 });
    fireEvent.keyDown(input, { key: "ArrowDown", isComposing: true });
    expect(onKeyDown.mock.calls.map(([event]) => event.key)).toEqual(["ArrowDown"]);
  });

  test("Enter while composing does not commit a tag", () => {
    const onChange = vi.fn();
    render(<TagTextField aria-label="tags" onChange={onChange} />);
    const input = screen.getByRole("combobox");
    fireEvent.change(input, { target: { value: "한" } });
    fireEvent.keyDown(input, { key: "Enter", isComposing: true });
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onChange).toHaveBeenCalledWith(["한"]);
  });
});

describe("date typing", () => {
  function Boundary({ onCommit }: { onCommit: (day: unknown) => boolean }) {
    return (
      <DateBoundaryField
        label="From"
        value={null}
        locale="ko-KR"
        timeZone="Asia/Seoul"
        constraints={{}}
        onCommit={onCommit}
      />
    );
  }

  test("digits gain separators and leading zeros as parts complete; an impossible date is not committed", async () => {
    const user = userEvent.setup({ delay: null });
    const onCommit = vi.fn(() => true);
    render(<Boundary onCommit={onCommit} />);
    const input = screen.getByRole("textbox", { name: "From" });
    await user.type(input, "2024013");
    expect(input).toHaveValue("2024. 01. 3");
    await user.clear(input);
    await user.type(input, "20244");
    expect(input).toHaveValue("2024. 04.");
    await user.clear(input);
    await user.type(input, "202413");
    expect(input).toHaveValue("2024. 1");
    await user.clear(input);
    await user.type(input, "20240230");
    expect(onCommit).not.toHaveBeenCalled();
    expect(input).toHaveAttribute("aria-invalid", "true");
    await user.clear(input);
    await user.type(input, "20240229");
    expect(onCommit).toHaveBeenCalledWith({ year: 2024, month: 2, day: 29 });
  });
});

describe("tree view", () => {
  function Tree() {
    return (
      <TreeProvider now={() => clock}>
        <TreeView aria-label="Folders">
          <TreeNode id="alpha" label="Alpha">
            <TreeNode id="alpha-1" label="Apple" />
          </TreeNode>
          <TreeNode id="beta" label="Beta" />
          <TreeNode id="bravo" label="Bravo" />
        </TreeView>
      </TreeProvider>
    );
  }
  let clock = 0;

  test("typing b moves to Beta and r within 700 ms moves to Bravo; a later key starts a new search", async () => {
    const user = userEvent.setup({ delay: null });
    clock = 1_000;
    render(<Tree />);
    const [alpha] = screen.getAllByRole("treeitem");
    expect(alpha).toHaveAttribute("tabindex", "0");
    alpha!.focus();
    await user.keyboard("b");
    expect(document.activeElement).toHaveTextContent("Beta");
    clock += 699;
    await user.keyboard("r");
    expect(document.activeElement).toHaveTextContent("Bravo");
    clock += 701;
    await user.keyboard("a");
    expect(document.activeElement).toHaveTextContent("Alpha");
  });

  test("arrows move, expand, enter children and return to the parent; Enter selects", async () => {
    const user = userEvent.setup({ delay: null });
    render(<Tree />);
    screen.getAllByRole("treeitem")[0]!.focus();
    await user.keyboard("{ArrowRight}");
    expect(screen.getByRole("treeitem", { name: "Alpha" })).toHaveAttribute("aria-expanded", "true");
    await user.keyboard("{ArrowRight}");
    expect(document.activeElement).toHaveTextContent("Apple");
    await user.keyboard("{ArrowLeft}");
    expect(document.activeElement).toHaveTextContent("Alpha");
    await user.keyboard("{ArrowLeft}{End}");
    expect(document.activeElement).toHaveTextContent("Bravo");
    await user.keyboard("{Enter}");
    expect(screen.getByRole("treeitem", { name: "Bravo" })).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{Home}{ArrowDown}");
    expect(document.activeElement).toHaveTextContent("Beta");
  });

  test("with multi-selection, Ctrl-click adds to the selection", async () => {
    const user = userEvent.setup({ delay: null });
    render(
      <TreeProvider multiple>
        <TreeView>
          <TreeNode id="a" label="A" />
          <TreeNode id="b" label="B" />
        </TreeView>
      </TreeProvider>,
    );
    await user.click(screen.getByRole("treeitem", { name: "A" }));
    await user.keyboard("{Control>}");
    await user.click(screen.getByRole("treeitem", { name: "B" }));
    await user.keyboard("{/Control}");
    expect(screen.getAllByRole("treeitem").map((node) => node.getAttribute("aria-selected"))).toEqual(["true", "true"]);
    expect(screen.getByRole("treeitem", { name: "B" }).style.paddingLeft).toBe("8px");
  });
});

describe("tag text field", () => {
  test('typing "a, b,c" commits a and b and keeps c pending; a second a is not added', async () => {
    const user = userEvent.setup({ delay: null });
    const onChange = vi.fn();
    render(<TagTextField aria-label="tags" onChange={onChange} />);
    const input = screen.getByRole("combobox");
    await user.type(input, "a, b,c");
    expect(onChange).toHaveBeenLastCalledWith(["a", "b"]);
    expect(input).toHaveValue("c");
    await user.clear(input);
    await user.type(input, "a,");
    expect(onChange).toHaveBeenCalledTimes(2);
    expect(screen.getAllByRole("button", { name: /^Remove / }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Remove a",
      "Remove b",
    ]);
  });

  test("suggestions, Backspace, Escape, a maximum and a validation message", async () => {
    const user = userEvent.setup({ delay: null });
    function Tags() {
      const [tags, setTags] = useState<string[]>([]);
      return (
        <TagTextField
          aria-label="tags"
          value={tags}
          onChange={setTags}
          maxTags={3}
          suggestions={["travel", "Travelogue", "food"]}
          validate={(tag) => (tag.includes(" ") ? "No spaces" : tag !== "bad")}
        />
      );
    }
    render(<Tags />);
    const input = screen.getByRole("combobox");
    await user.type(input, "TRA");
    expect(screen.getByRole("listbox", { name: "Tag suggestions" }).textContent).toBe("travelTravelogue");
    await user.keyboard("{ArrowUp}{Enter}");
    expect(screen.getByText("Travelogue")).toBeInTheDocument();
    await user.type(input, "x y{Enter}bad{Enter}");
    expect(screen.getByText("No spaces")).toBeInTheDocument();
    expect(screen.getByText("Invalid tag")).toBeInTheDocument();
    expect(input).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Remove bad" }));
    expect(input).toBeEnabled();
    await user.type(input, "zz{Escape}");
    expect(input).toHaveValue("");
    await user.keyboard("{Backspace}");
    expect(screen.queryByText("x y")).toBeNull();
  });

  test("leaving the field commits the pending text", async () => {
    const user = userEvent.setup({ delay: null });
    const onChange = vi.fn();
    render(
      <>
        <TagTextField aria-label="tags" onChange={onChange} />
        <button type="button">next</button>
      </>,
    );
    await user.type(screen.getByRole("combobox"), "  pending ");
    await user.tab();
    expect(onChange).toHaveBeenCalledWith(["pending"]);
  });
});

describe("the sidebar across its breakpoint", () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
  // The narrow layout's header holds the drawer's toggle; the wide layout hides it.
  function NarrowHeader() {
    const { mobile } = useSidebar();
    return (
      <header hidden={!mobile}>
        <SidebarTrigger aria-label="Open or close navigation" />
      </header>
    );
  }
  function Shell() {
    return (
      <SidebarProvider breakpoint="lg">
        <Sidebar drawerTitle="Navigation">
          <SidebarTrigger aria-label="Open or close navigation" />
          <SidebarMenuButton>Archive</SidebarMenuButton>
          <SidebarMenuButton active>Bookmarks</SidebarMenuButton>
        </Sidebar>
        <NarrowHeader />
        <main>page</main>
      </SidebarProvider>
    );
  }

  test.each([
    ["its toggle", "Open or close navigation"],
    ["a destination", "Bookmarks"],
  ])(
    "a drawer the window closed stays closed, and the focus on %s moves to the same control, then to the toggle shown",
    (_name, focused) => {
      // Shown: not inside a hidden element (jsdom lays nothing out).
      vi.spyOn(HTMLElement.prototype, "getClientRects").mockImplementation(function (this: HTMLElement) {
        return (this.closest("[hidden]") ? [] : [new DOMRect(0, 0, 10, 10)]) as unknown as DOMRectList;
      });
      const shell = resizableWindow(900);
      vi.stubGlobal("matchMedia", shell.matchMedia);
      render(<Shell />);
      fireEvent.click(screen.getByRole("button", { name: "Open or close navigation" }));
      const drawer = screen.getByRole("dialog", { name: "Navigation" });
      act(() => within(drawer).getByRole("button", { name: focused }).focus());
      expect(drawer).toContainElement(document.activeElement as HTMLElement);

      act(() => shell.resize(1024));
      expect(screen.queryByRole("dialog")).toBeNull();
      const rail = document.querySelector('aside[data-slot="sidebar"]');
      expect(rail).toContainElement(document.activeElement as HTMLElement);
      expect(document.activeElement).toHaveAccessibleName(focused);

      act(() => shell.resize(900));
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(document.activeElement).toBe(screen.getByRole("button", { name: "Open or close navigation" }));
      expect(document.activeElement?.closest("header")).not.toBeNull();
    },
  );
});

describe("sidebar shortcut", () => {
  function State() {
    const { expanded } = useSidebar();
    return <p>{expanded ? "expanded" : "collapsed"}</p>;
  }

  test("Cmd+B or Ctrl+B toggles, except inside text fields, while composing, with Alt or when already handled", async () => {
    const user = userEvent.setup({ delay: null });
    render(
      <SidebarProvider>
        <State />
        <input aria-label="field" />
        <div contentEditable suppressContentEditableWarning aria-label="editor" role="textbox" />
        <button type="button">plain</button>
      </SidebarProvider>,
    );
    await user.click(screen.getByRole("button", { name: "plain" }));
    await user.keyboard("{Meta>}b{/Meta}");
    expect(screen.getByText("collapsed")).toBeInTheDocument();
    await user.keyboard("{Control>}b{/Control}");
    expect(screen.getByText("expanded")).toBeInTheDocument();
    await user.click(screen.getByRole("textbox", { name: "field" }));
    await user.keyboard("{Meta>}b{/Meta}");
    expect(screen.getByText("expanded")).toBeInTheDocument();
    fireEvent.keyDown(screen.getByRole("button", { name: "plain" }), { key: "b", ctrlKey: true, altKey: true });
    fireEvent.keyDown(screen.getByRole("button", { name: "plain" }), { key: "b", ctrlKey: true, isComposing: true });
    const handled = new KeyboardEvent("keydown", { key: "b", ctrlKey: true, bubbles: true, cancelable: true });
    handled.preventDefault();
    act(() => {
      screen.getByRole("button", { name: "plain" }).dispatchEvent(handled);
    });
    expect(screen.getByText("expanded")).toBeInTheDocument();
  });

  test("a resizable sidebar needs an ascending positive range; widths are rounded and clamped", () => {
    expect(() => render(<SidebarProvider resizable minWidth={300} maxWidth={200} />)).toThrow(
      "Resizable sidebars require positive minWidth and maxWidth values in ascending order.",
    );
    expect(() => render(<SidebarProvider defaultWidth={-1} />)).toThrow(
      "Sidebar defaultWidth must be a positive CSS pixel value.",
    );
    expect(() => render(<SidebarProvider width={0} />)).toThrow("Sidebar width must be a positive CSS pixel value.");
    const { container } = render(<SidebarProvider resizable minWidth={180} maxWidth={320} defaultWidth={400.4} />);
    const provider = container.querySelector<HTMLElement>('[data-slot="sidebar-provider"]')!;
    expect(provider.style.getPropertyValue("--sidebar-width")).toBe("320px");
    expect(provider.style.getPropertyValue("--layout-sidebar-expanded")).toBe("320px");
    function Outside() {
      useSidebar();
      return null;
    }
    expect(() => render(<Outside />)).toThrow("useSidebar must be used within a SidebarProvider.");
  });
});

describe("fields and forms", () => {
  test("a field's control names its description, and its error only while invalid", () => {
    const { rerender } = render(
      <Field>
        <FieldLabel>Name</FieldLabel>
        <FieldControl>
          <input />
        </FieldControl>
        <FieldDescription>Shown on your profile</FieldDescription>
        <FieldError>Required</FieldError>
      </Field>,
    );
    const input = screen.getByRole("textbox", { name: "Name" });
    expect(input.id).toMatch(/-control$/);
    expect(input.getAttribute("aria-describedby")).toMatch(/^\S+-description$/);
    rerender(
      <Field invalid>
        <FieldLabel>Name</FieldLabel>
        <FieldControl>
          <input />
        </FieldControl>
        <FieldDescription>Shown on your profile</FieldDescription>
        <FieldError>Required</FieldError>
      </Field>,
    );
    expect(
      input
        .getAttribute("aria-describedby")
        ?.split(" ")
        .map((id) => id.replace(/^.*-/, "")),
    ).toEqual(["description", "error"]);
    expect(screen.getByRole("alert")).toHaveTextContent("Required");
  });

  test("a form item's ids share one generated id and the message shows the field's error", async () => {
    const user = userEvent.setup({ delay: null });
    function Profile() {
      const form = useForm<{ name: string }>({ defaultValues: { name: "" } });
      return (
        <Form {...form}>
          <form onSubmit={form.handleSubmit(() => {})}>
            <FormField
              control={form.control}
              name="name"
              rules={{ required: "Name is required" }}
              render={({ field }) => (
                <FormItem>
                  <FormLabel>Name</FormLabel>
                  <FormControl>
                    <input {...field} />
                  </FormControl>
                  <FormDescription>Public</FormDescription>
                  <FormMessage />
                </FormItem>
              )}
            />
            <button type="submit">Save</button>
          </form>
        </Form>
      );
    }
    render(<Profile />);
    await user.click(screen.getByRole("button", { name: "Save" }));
    // Validation settles asynchronously after the submit.
    await screen.findByText("Name is required");
    const input = screen.getByRole("textbox", { name: "Name" });
    const base = input.id.replace(/-form-item$/, "");
    expect(input.getAttribute("aria-describedby")).toBe(`${base}-form-item-description ${base}-form-item-message`);
    expect(document.getElementById(`${base}-form-item-message`)).toHaveTextContent("Name is required");
    expect(input).toHaveAttribute("aria-invalid", "true");
  });
});

describe("radio group", () => {
  function Group({ onChoose }: { onChoose: (value: string) => void }) {
    const [value, setValue] = useState("a");
    return (
      <RadioGroup
        aria-label="Group"
        value={value}
        onValueChange={(next) => {
          onChoose(next);
          setValue(next);
        }}
      >
        {["a", "b", "c"].map((item) => (
          <RadioGroupItem key={item} aria-label={item} value={item} />
        ))}
      </RadioGroup>
    );
  }

  // The focus moves a task after the key goes down. A quick press on a busy page has its key up before that (both
  // events were waiting for the page), and the arrow still chooses where the focus goes, once.
  test.each([
    ["ArrowRight", "after", "b"],
    ["ArrowRight", "before", "b"],
    ["ArrowDown", "before", "b"],
    ["ArrowLeft", "before", "c"],
  ])("%s, its key up %s the focus moves, chooses %s once", async (key, up, expected) => {
    const onChoose = vi.fn();
    render(<Group onChoose={onChoose} />);
    const chosen = screen.getByRole("radio", { name: "a" });
    act(() => chosen.focus());
    fireEvent.keyDown(chosen, { key });
    if (up === "before") fireEvent.keyUp(chosen, { key });
    const next = screen.getByRole("radio", { name: expected });
    await waitFor(() => expect(document.activeElement).toBe(next));
    if (up === "after") fireEvent.keyUp(next, { key });
    await waitFor(() => expect(next).toHaveAttribute("aria-checked", "true"));
    expect(chosen).toHaveAttribute("aria-checked", "false");
    expect(onChoose.mock.calls).toEqual([[expected]]);
  });
});

describe("select and glass", () => {
  test("a choice-only native select ignores the keys that look through its closed options; a choice changes it", async () => {
    const onChange = vi.fn();
    const onKeyDown = vi.fn();
    render(
      <>
        <NativeSelect aria-label="moving" choiceOnly defaultValue="b" onChange={onChange} onKeyDown={onKeyDown}>
          <option value="a">Alpha</option>
          <option value="b">Beta</option>
          <option value="c">Gamma</option>
        </NativeSelect>
        <NativeSelect aria-label="filtering" defaultValue="b">
          <option value="a">Alpha</option>
          <option value="b">Beta</option>
        </NativeSelect>
      </>,
    );
    const moving = screen.getByRole("combobox", { name: "moving" });
    const filtering = screen.getByRole("combobox", { name: "filtering" });
    // fireEvent says whether the engine may still do its own part (false: it was prevented).
    const looking = [
      { key: "ArrowDown" },
      { key: "ArrowUp" },
      { key: "ArrowLeft" },
      { key: "ArrowRight" },
      { key: "PageDown" },
      { key: "PageUp" },
      { key: "Home" },
      { key: "End" },
      { key: "g" },
      { key: "G", shiftKey: true },
    ];
    for (const key of looking) {
      expect(fireEvent.keyDown(moving, key), JSON.stringify(key)).toBe(false);
      // A select that only shows a view keeps the platform's keys.
      expect(fireEvent.keyDown(filtering, key), JSON.stringify(key)).toBe(true);
    }
    // Space and Enter open the list; Tab leaves; shortcuts are the page's.
    for (const key of [{ key: " " }, { key: "Enter" }, { key: "Tab" }, { key: "f", ctrlKey: true }, { key: "F10" }])
      expect(fireEvent.keyDown(moving, key), JSON.stringify(key)).toBe(true);
    expect(onKeyDown).toHaveBeenCalledTimes(looking.length + 5);
    expect(onChange).not.toHaveBeenCalled();
    // A choice in the opened list or by the pointer.
    await userEvent.setup({ delay: null }).selectOptions(moving, "c");
    expect(onChange).toHaveBeenCalledTimes(1);
    expect(moving).toHaveValue("c");
  });

  test("a read-only select cannot open", async () => {
    const user = userEvent.setup({ delay: null });
    const onValueChange = vi.fn();
    render(
      <Select readOnly defaultValue="a" onValueChange={onValueChange}>
        <SelectTrigger aria-label="letter">
          <SelectValue />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="a">A</SelectItem>
          <SelectItem value="b">B</SelectItem>
        </SelectContent>
      </Select>,
    );
    await user.click(screen.getByRole("combobox", { name: "letter" }));
    await user.keyboard("{ArrowDown}{Enter}");
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(onValueChange).not.toHaveBeenCalled();
  });

  test("without WebGL a webgl surface keeps the plain rendering; the pointer glow eases to its target", () => {
    vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
    const { container } = render(<LiquidGlass renderer="webgl">glass</LiquidGlass>);
    expect(container.querySelector('[data-renderer="webgl"]')).toBeNull();
    expect(container.querySelector('[data-slot="liquid-glass-light"]')).toBeInTheDocument();
    expect(edgeLightFailed()).toBe(true);
    let glow = 0;
    for (let i = 0; i < 60; i += 1) glow = easeGlow(glow, 0.34);
    expect(glow).toBe(0.34);
    expect(easeGlow(0.34, 0.07)).toBeCloseTo(0.286);
  });

  test("glass parameters take defaults, are clamped and quality is whole", () => {
    const params = resolveGlassParameters({
      blur: 99,
      brightness: 0.1,
      quality: 100.6,
      specularAngle: -400,
      strength: Number.NaN,
    });
    expect(params).toMatchObject({
      blur: 32,
      brightness: 0.5,
      quality: 101,
      specularAngle: -180,
      strength: 0.1,
      saturation: 1.4,
    });
  });
});
