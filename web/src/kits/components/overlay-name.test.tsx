import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type ReactNode, useEffect, useState } from "react";
import { beforeAll, describe, expect, test } from "vitest";
import { Button } from "./button";
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogTitle,
  DialogTrigger,
  Sheet,
  SheetContent,
  SheetTitle,
  SheetTrigger,
} from "./dialog";
import {
  Popover,
  PopoverContent,
  PopoverTrigger,
  Tooltip,
  TooltipContent,
  TooltipProvider,
  TooltipTrigger,
} from "./floating";
import { installDomShims } from "./test-support";

beforeAll(installDomShims);

type NameKeys = { "aria-label"?: string; "aria-labelledby"?: string };

/** The trigger is named by its aria-label only, as the rail's icon buttons are. */
function Opened({ kind, keys, trigger = "Version and updates" }: { kind: string; keys: NameKeys; trigger?: string }) {
  const button = (
    <Button size="icon" aria-label={trigger}>
      <span aria-hidden>↑</span>
    </Button>
  );
  if (kind === "popover")
    return (
      <Popover defaultOpen>
        <PopoverTrigger asChild>{button}</PopoverTrigger>
        <PopoverContent {...keys}>Body</PopoverContent>
      </Popover>
    );
  if (kind === "dialog")
    return (
      <Dialog defaultOpen>
        <DialogTrigger asChild>{button}</DialogTrigger>
        <DialogContent aria-describedby={undefined} {...keys}>
          Body
        </DialogContent>
      </Dialog>
    );
  return (
    <Sheet defaultOpen>
      <SheetTrigger asChild>{button}</SheetTrigger>
      <SheetContent aria-describedby={undefined} {...keys}>
        Body
      </SheetContent>
    </Sheet>
  );
}

const KINDS = ["popover", "dialog", "sheet"] as const;
// Keys that give no usable name of their own: missing, present but undefined, or blank.
const UNNAMED: { keys: NameKeys; case: string }[] = [
  { case: "no naming key", keys: {} },
  { case: "aria-label given as undefined", keys: { "aria-label": undefined } },
  { case: "aria-labelledby given as undefined", keys: { "aria-labelledby": undefined } },
  { case: "both given as undefined", keys: { "aria-label": undefined, "aria-labelledby": undefined } },
  { case: "blank aria-label", keys: { "aria-label": " " } },
  { case: "empty aria-labelledby", keys: { "aria-labelledby": "" } },
];

describe("an overlay without a usable name of its own is named as its trigger is", () => {
  test.each(KINDS.flatMap((kind) => UNNAMED.map((entry) => ({ kind, ...entry }))))(
    "$kind with $case",
    async ({ kind, keys }) => {
      render(<Opened kind={kind} keys={keys} />);
      expect(await screen.findByRole("dialog")).toHaveAccessibleName("Version and updates");
    },
  );

  test.each(KINDS)("a %s's own name is kept", async (kind) => {
    render(<Opened kind={kind} keys={{ "aria-label": "Own name" }} />);
    expect(await screen.findByRole("dialog")).toHaveAccessibleName("Own name");
  });

  test.each(KINDS)("a %s follows its trigger's name as it changes", async (kind) => {
    const { rerender } = render(<Opened kind={kind} keys={{ "aria-label": undefined }} trigger="Updates" />);
    await screen.findByRole("dialog", { name: "Updates" });
    rerender(<Opened kind={kind} keys={{ "aria-label": undefined }} trigger="Update 2.0 ready" />);
    await waitFor(() => expect(screen.getByRole("dialog")).toHaveAccessibleName("Update 2.0 ready"));
  });

  /** A label that arrives after the first render, by a component of its own: the overlay is not drawn again. */
  function LateText({ text }: { text: string }) {
    const [shown, setShown] = useState("");
    useEffect(() => {
      const timer = window.setTimeout(() => setShown(text), 0);
      return () => window.clearTimeout(timer);
    }, [text]);
    return <span data-testid="late">{shown}</span>;
  }

  test.each([
    {
      kind: "popover",
      page: (trigger: ReactNode) => (
        <Popover defaultOpen>
          <PopoverTrigger asChild>{trigger}</PopoverTrigger>
          <PopoverContent aria-label={undefined}>Body</PopoverContent>
        </Popover>
      ),
    },
    {
      kind: "dialog",
      page: (trigger: ReactNode) => (
        <Dialog defaultOpen>
          <DialogTrigger asChild>{trigger}</DialogTrigger>
          <DialogContent aria-describedby={undefined}>Body</DialogContent>
        </Dialog>
      ),
    },
  ])("a $kind whose trigger's name is known only after its first render takes that name", async ({ page }) => {
    render(
      page(
        <button type="button">
          <LateText text="Saved views" />
        </button>,
      ),
    );
    await waitFor(() => expect(screen.getByTestId("late")).toHaveTextContent("Saved views"));
    await waitFor(() => expect(screen.getByRole("dialog")).toHaveAccessibleName("Saved views"));
  });

  test("a popover open before its trigger is drawn takes the trigger's name once it is", async () => {
    function Page() {
      const [trigger, setTrigger] = useState(false);
      useEffect(() => setTrigger(true), []);
      return (
        <Popover defaultOpen>
          {trigger ? (
            <PopoverTrigger asChild>
              <Button aria-label="Columns">C</Button>
            </PopoverTrigger>
          ) : null}
          <PopoverContent aria-labelledby={undefined}>Body</PopoverContent>
        </Popover>
      );
    }
    render(<Page />);
    await waitFor(() => expect(screen.getByRole("dialog")).toHaveAccessibleName("Columns"));
  });

  // The rail's updates button: the tooltip's trigger hands the popover's trigger a ref of its own, which must not
  // keep the popover from learning its trigger.
  test("a popover whose trigger is also a tooltip's trigger is named as that trigger", async () => {
    const user = userEvent.setup();
    render(
      <TooltipProvider>
        <Popover>
          <Tooltip>
            <TooltipTrigger asChild>
              <PopoverTrigger asChild>
                <Button size="icon" aria-label="Version and updates">
                  <span aria-hidden>↑</span>
                </Button>
              </PopoverTrigger>
            </TooltipTrigger>
            <TooltipContent>Version and updates</TooltipContent>
          </Tooltip>
          <PopoverContent aria-labelledby={undefined}>Body</PopoverContent>
        </Popover>
      </TooltipProvider>,
    );
    await user.click(screen.getByRole("button", { name: "Version and updates" }));
    expect(await screen.findByRole("dialog")).toHaveAccessibleName("Version and updates");
  });

  test("a combobox trigger lends its label, not its chosen value", async () => {
    render(
      <Popover defaultOpen>
        <PopoverTrigger asChild>
          <div role="combobox" tabIndex={0} aria-label="Accounts" aria-expanded>
            <span>@first</span>
          </div>
        </PopoverTrigger>
        <PopoverContent>Body</PopoverContent>
      </Popover>,
    );
    expect(await screen.findByRole("dialog")).toHaveAccessibleName("Accounts");
  });

  test.each([
    { case: "no naming key", keys: {} },
    { case: "aria-labelledby given as undefined", keys: { "aria-labelledby": undefined } },
  ])("a dialog with a title is named by its title, also with $case", async ({ keys }) => {
    render(
      <Dialog defaultOpen>
        <DialogTrigger asChild>
          <Button>Open</Button>
        </DialogTrigger>
        <DialogContent {...keys}>
          <DialogTitle>Remove the view?</DialogTitle>
          <DialogDescription>Body</DialogDescription>
        </DialogContent>
      </Dialog>,
    );
    expect(await screen.findByRole("dialog")).toHaveAccessibleName("Remove the view?");
  });

  test("a sheet with a title is named by its title though its trigger has a name too", async () => {
    render(
      <Sheet defaultOpen>
        <SheetTrigger asChild>
          <Button>Open post</Button>
        </SheetTrigger>
        <SheetContent aria-describedby={undefined} aria-label={undefined}>
          <SheetTitle>Post</SheetTitle>
        </SheetContent>
      </Sheet>,
    );
    expect(await screen.findByRole("dialog")).toHaveAccessibleName("Post");
  });

  test("a dialog without trigger or title is named as the control that opened it", async () => {
    const user = userEvent.setup();
    function Page() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <Button onClick={() => setOpen(true)}>Disconnect account</Button>
          <Dialog open={open} onOpenChange={setOpen}>
            <DialogContent aria-describedby={undefined}>Body</DialogContent>
          </Dialog>
        </>
      );
    }
    render(<Page />);
    await user.click(screen.getByRole("button", { name: "Disconnect account" }));
    expect(await screen.findByRole("dialog")).toHaveAccessibleName("Disconnect account");
  });
});
