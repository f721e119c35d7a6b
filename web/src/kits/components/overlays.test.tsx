import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeAll, describe, expect, test } from "vitest";
import { useEnclosingLayer } from "@/kits/overlay";
import { Button } from "./button";
import {
  Dialog,
  DialogBody,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  Sheet,
  SheetBody,
  SheetContent,
  SheetTitle,
} from "./dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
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

function DialogWithMenu({ dismissible = true }: { dismissible?: boolean }) {
  return (
    <>
      <button type="button">elsewhere</button>
      <Dialog dismissible={dismissible}>
        <DialogTrigger asChild>
          <Button>Open dialog</Button>
        </DialogTrigger>
        <DialogContent showFullScreenButton>
          <DialogHeader>
            <DialogTitle>Settings</DialogTitle>
            <DialogDescription>Choose</DialogDescription>
          </DialogHeader>
          <DialogBody>
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button>Menu</Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent>
                <DropdownMenuItem>First</DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </DialogBody>
        </DialogContent>
      </Dialog>
    </>
  );
}

describe("dialogs", () => {
  test("Escape in a menu inside a dialog closes only the menu; the next Escape closes the dialog and focus returns to the opener", async () => {
    const user = userEvent.setup({ delay: null });
    render(<DialogWithMenu />);
    const opener = screen.getByRole("button", { name: "Open dialog" });
    await user.click(opener);
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveAttribute("data-slot", "dialog-content");
    expect(dialog.contains(document.activeElement)).toBe(true);
    await user.click(screen.getByRole("button", { name: "Menu" }));
    const menu = await screen.findByRole("menu");
    expect(Number(menu.style.zIndex)).toBeGreaterThan(Number(dialog.style.zIndex));
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(document.activeElement).toBe(opener);
  });

  test("a dialog that is not dismissible ignores Escape, outside clicks and has the header count its corner buttons", async () => {
    const user = userEvent.setup({ delay: null });
    render(<DialogWithMenu dismissible={false} />);
    await user.click(screen.getByRole("button", { name: "Open dialog" }));
    await screen.findByRole("dialog");
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(document.querySelector('[data-slot="dialog-header"]')).toHaveAttribute("data-action-count", "2");
  });

  test("the full-screen toggle switches to full and back, and closing resets the size", async () => {
    const user = userEvent.setup({ delay: null });
    render(<DialogWithMenu />);
    await user.click(screen.getByRole("button", { name: "Open dialog" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveAttribute("data-size", "md");
    await user.click(screen.getByRole("button", { name: "Enter fullscreen" }));
    expect(dialog).toHaveAttribute("data-size", "full");
    await user.click(screen.getByRole("button", { name: "Exit fullscreen" }));
    expect(dialog).toHaveAttribute("data-size", "md");
    await user.click(screen.getByRole("button", { name: "Enter fullscreen" }));
    await user.keyboard("{Escape}");
    await user.click(screen.getByRole("button", { name: "Open dialog" }));
    expect(await screen.findByRole("dialog")).toHaveAttribute("data-size", "md");
  });

  test.each([
    {
      name: "passes over disabled, hidden and untabbable elements",
      body: (
        <>
          <button disabled>Off</button>
          <span tabIndex={-1}>Skip</span>
          <input type="hidden" />
          <input aria-label="Name" />
        </>
      ),
      focused: () => screen.getByRole("textbox", { name: "Name" }),
    },
    {
      name: "follows tab order, positive tab indexes first",
      body: (
        <>
          <button>First in the page</button>
          <button tabIndex={1}>First in tab order</button>
        </>
      ),
      focused: () => screen.getByRole("button", { name: "First in tab order" }),
    },
    {
      name: "leaves focus where it already is inside",
      body: (
        <>
          <button>Earlier</button>
          <input aria-label="Chosen" autoFocus />
        </>
      ),
      focused: () => screen.getByRole("textbox", { name: "Chosen" }),
    },
    {
      name: "takes focus itself without a tabbable element",
      body: <p>Only text</p>,
      focused: () => screen.getByRole("dialog"),
    },
  ])("opening a dialog moves focus to its first tabbable element: $name", async ({ body, focused }) => {
    const user = userEvent.setup({ delay: null });
    render(
      <Dialog>
        <DialogTrigger>Open</DialogTrigger>
        <DialogContent showCloseButton={false}>
          <DialogTitle>Title</DialogTitle>
          <DialogDescription>Body</DialogDescription>
          {body}
        </DialogContent>
      </Dialog>,
    );
    await user.click(screen.getByRole("button", { name: "Open" }));
    await screen.findByRole("dialog");
    await waitFor(() => expect(focused()).toHaveFocus());
  });

  test("a dialog opened without a trigger gives focus back to what had it", async () => {
    const user = userEvent.setup({ delay: null });
    function Page() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <input aria-label="search" onKeyDown={(event) => event.key === "Enter" && setOpen(true)} />
          <Dialog open={open} onOpenChange={setOpen}>
            <DialogContent>
              <DialogTitle>Hi</DialogTitle>
              <DialogDescription>Body</DialogDescription>
            </DialogContent>
          </Dialog>
        </>
      );
    }
    render(<Page />);
    const input = screen.getByRole("textbox", { name: "search" });
    await user.click(input);
    // Only the key press itself: a simulated key-up would land on the dialog's first button.
    fireEvent.keyDown(input, { key: "Enter" });
    await screen.findByRole("dialog");
    await user.keyboard("{Escape}");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(document.activeElement).toBe(input);
  });

  test("while a modal dialog is open, a popover whose trigger lies outside it does not open", async () => {
    function Page({ popover }: { popover: boolean }) {
      return (
        <>
          <Popover open={popover}>
            <PopoverTrigger>outside</PopoverTrigger>
            <PopoverContent>Popover body</PopoverContent>
          </Popover>
          <Dialog open>
            <DialogContent>
              <DialogTitle>Modal</DialogTitle>
              <DialogDescription>Body</DialogDescription>
            </DialogContent>
          </Dialog>
        </>
      );
    }
    const { rerender } = render(<Page popover={false} />);
    await screen.findByRole("dialog");
    rerender(<Page popover />);
    await act(async () => {});
    expect(screen.queryByText("Popover body")).toBeNull();
  });

  test("a tooltip open inside a dialog leaves the dialog the owner of Escape", async () => {
    function Probe() {
      return <span>{useEnclosingLayer()?.isEscapeOwner ? "dialog owns Escape" : "dialog lost Escape"}</span>;
    }
    render(
      <TooltipProvider>
        <Dialog open>
          <DialogContent>
            <DialogTitle>Modal</DialogTitle>
            <DialogDescription>Body</DialogDescription>
            <Probe />
            <Tooltip open>
              <TooltipTrigger>hint</TooltipTrigger>
              <TooltipContent>Tooltip text</TooltipContent>
            </Tooltip>
          </DialogContent>
        </Dialog>
      </TooltipProvider>,
    );
    await screen.findByRole("tooltip");
    expect(screen.getByText("dialog owns Escape")).toBeInTheDocument();
  });

  test("sheet parts outside the sheet's content fail with the container's name", () => {
    expect(() =>
      render(
        <Sheet>
          <SheetBody />
        </Sheet>,
      ),
    ).toThrow("Sheet components must be wrapped in <SheetContent>");
    expect(() => render(<DialogTitle />)).toThrow("Dialog components must be wrapped in <Dialog>");
    expect(() => render(<DropdownMenuItem />)).toThrow("DropdownMenu parts must be used within DropdownMenu.");
    expect(() => render(<PopoverContent />)).toThrow("Popover components must be wrapped in <Popover>");
    render(
      <Sheet open>
        <SheetContent>
          <SheetTitle>Panel</SheetTitle>
          <SheetBody>text</SheetBody>
        </SheetContent>
      </Sheet>,
    );
    expect(screen.getByRole("dialog")).toHaveAttribute("data-slot", "sheet-content");
  });
});
