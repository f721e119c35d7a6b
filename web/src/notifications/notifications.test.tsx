import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type ReactNode, useState } from "react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountSummary, AccountTokenHealth } from "@/client";
import { I18nProvider } from "@/i18n";
import { Dialog, DialogContent, DialogTitle } from "@/kits/components";
import { ERROR_DURATION, type FeedbackAction, showError, showWarning, useFeedback, WARNING_DURATION } from "./feedback";
import { GlobalBanner } from "./global-banner";
import { ACTION_MIN_DURATION, normaliseToastOptions, type ToastAction, toast } from "./toast";
import { TOAST_HOST_MISSING, ToastHostSlot, useToastHost, ZadodadToastHostProvider } from "./toast-host";

// Sonner captures the pointer on a toast; jsdom has no pointer capture.
beforeAll(() => {
  Element.prototype.setPointerCapture ??= () => {};
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
});

// jsdom judges `:focus-visible` from the last key or pointer event, the focus last moved and the last focus it
// judged the keyboard's, and keeps the body focused past any blur once a focused element went: all outlive a test in
// the document the file shares, and a case after one that used the pointer could see its keyboard's focus judged the
// pointer's. Each case starts from the same: nothing focused, no judgement kept, the keyboard last used. A button of
// the moment clears them: focused, judged the keyboard's and then the pointer's, and blurred.
beforeEach(() => {
  const scratch = document.body.appendChild(document.createElement("button"));
  scratch.focus();
  fireEvent.keyDown(scratch, { key: "Enter" });
  expect(scratch.matches(":focus-visible")).toBe(true);
  fireEvent.mouseDown(scratch);
  expect(scratch.matches(":focus-visible")).toBe(false);
  scratch.blur();
  scratch.remove();
  fireEvent.keyDown(document.body, { key: "Tab" });
});

// A person's gestures as the engine sends them. Tab is pressed where the focus is, and the focus moves on. A
// pointer press comes over the element and focuses it on its way down, then clicks it.
const tabTo = (element: HTMLElement) => {
  fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab" });
  element.focus();
};
const pressWithPointer = (element: HTMLElement) => {
  fireEvent.mouseOver(element, { clientX: 10, clientY: 10 });
  fireEvent.mouseDown(element, { clientX: 10, clientY: 10 });
  element.focus();
  fireEvent.mouseUp(element, { clientX: 10, clientY: 10 });
  fireEvent.click(element, { clientX: 10, clientY: 10 });
};

const wrap = (children: ReactNode) => (
  <I18nProvider locale="en" timezone="UTC">
    <ZadodadToastHostProvider>{children}</ZadodadToastHostProvider>
  </I18nProvider>
);

describe("toast normalisation", () => {
  it.each([
    ["no action keeps the duration", { duration: ERROR_DURATION }, ERROR_DURATION],
    [
      "an action raises a short duration",
      { duration: ERROR_DURATION, action: { label: "Retry", onClick() {} } },
      ACTION_MIN_DURATION,
    ],
    [
      "an action keeps a longer duration",
      { duration: WARNING_DURATION, action: { label: "Retry", onClick() {} } },
      WARNING_DURATION,
    ],
    ["an action without a duration", { action: { label: "Retry", onClick() {} } }, ACTION_MIN_DURATION],
    ["an element action", { duration: 3_000, action: <button type="button">x</button> }, ACTION_MIN_DURATION],
    ["no action and no duration", {}, undefined],
  ])("%s", (_name, options, duration) => {
    expect(normaliseToastOptions(options).duration).toBe(duration);
  });

  it("maps intents to sonner's kinds and passes the rest", async () => {
    render(wrap(null));
    act(() => {
      toast({ title: "Saved", intent: "positive", id: "t1" });
      toast({ title: "Odd", intent: "sparkly", id: "t2" });
      showError("Failed", { description: "It broke", id: "t3" });
      showWarning({ title: "Careful", id: "t4", intent: "informative" }, "Fallback");
    });
    await screen.findByText("Careful");
    const typeOf = (text: string) => screen.getByText(text).closest("[data-sonner-toast]")?.getAttribute("data-type");
    expect(typeOf("Saved")).toBe("success");
    expect(typeOf("Odd") ?? "default").toBe("default");
    expect(typeOf("Failed")).toBe("error");
    expect(typeOf("Careful")).toBe("info");
    expect(screen.getByText("It broke")).toBeInTheDocument();
    act(() => void toast.dismiss());
  });

  it("an action's click lets go of focus, then runs the handler", async () => {
    const seen: (Element | null)[] = [];
    render(wrap(null));
    act(() => {
      toast({
        title: "With action",
        id: "focus",
        action: { label: "Undo", onClick: () => seen.push(document.activeElement) },
      });
    });
    const button = await screen.findByRole("button", { name: "Undo" });
    button.focus();
    await userEvent.click(button);
    expect(seen).toHaveLength(1);
    expect(seen[0]).not.toBe(button);
  });
});

describe("feedback calls", () => {
  function Raise() {
    const feedback = useFeedback();
    return (
      <button type="button" onClick={() => feedback.error({ description: "Disk full", id: "same" })}>
        raise
      </button>
    );
  }
  it("titles errors in the user's language and replaces a notice with the same id", async () => {
    render(wrap(<Raise />));
    await userEvent.click(screen.getByRole("button", { name: "raise" }));
    await userEvent.click(screen.getByRole("button", { name: "raise" }));
    await screen.findByText("This action couldn’t be completed");
    await waitFor(() => expect(screen.getAllByText("Disk full")).toHaveLength(1));
    act(() => void toast.dismiss());
  });
});

describe("a failure raised again with its id", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    act(() => void toast.dismiss());
    pass(1_000);
    vi.useRealTimers();
  });
  const pass = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
  const showing = () =>
    [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map(
      (notice) => notice.querySelector("[data-description]")?.textContent,
    );
  const retry: FeedbackAction = { label: "Retry", onSelect() {} };

  // Each case brings the first notice to a state, then raises the second
  // through `again`; the second must show once, for its whole time.
  it.each<[string, { action?: FeedbackAction; run: (again: () => void) => void; dismissed: string[] }]>([
    [
      "after its time ran out",
      {
        run: (again) => {
          pass(ERROR_DURATION + 50);
          act(again);
        },
        dismissed: [],
      },
    ],
    [
      "after the person closed it",
      {
        run: (again) => {
          fireEvent.click(screen.getByRole("button", { name: "Close notification" }));
          pass(50);
          act(again);
        },
        dismissed: ["first"],
      },
    ],
    [
      "after its action was used",
      {
        action: retry,
        run: (again) => {
          fireEvent.click(screen.getByRole("button", { name: "Retry" }));
          pass(50);
          act(again);
        },
        dismissed: [],
      },
    ],
    [
      "after the page withdrew it",
      {
        run: (again) => {
          act(() => void toast.dismiss("again"));
          pass(50);
          act(again);
        },
        dismissed: ["first"],
      },
    ],
    [
      "while it shows, after it was paused on hover",
      {
        run: (again) => {
          const list = document.querySelector("[data-sonner-toaster]")!;
          pass(3_000);
          fireEvent.mouseEnter(list);
          pass(2_000);
          fireEvent.mouseLeave(list);
          pass(1_000);
          act(again);
        },
        dismissed: [],
      },
    ],
    // Sonner hands a raise to the screen a tick later; the earlier notice
    // begins to leave in between.
    [
      "closed by the person with the raise on its way",
      {
        run: (again) => {
          act(again);
          fireEvent.click(screen.getByRole("button", { name: "Close notification" }));
        },
        dismissed: ["first"],
      },
    ],
    [
      "whose time ran out with the raise on its way",
      {
        run: (again) => {
          // From a timer, the raise's tick comes after the notice's own timer.
          setTimeout(again, ERROR_DURATION - 1);
          pass(ERROR_DURATION - 1);
        },
        dismissed: [],
      },
    ],
  ])("%s", (_name, { action, run, dismissed }) => {
    const closed: string[] = [];
    const raise = (description: string) =>
      showError("Failed", { id: "again", description, action, onDismiss: () => closed.push(description) });
    render(wrap(null));
    act(() => void raise("first"));
    pass(0);
    expect(showing()).toEqual(["first"]);

    run(() => void raise("second"));
    pass(16);
    expect(showing()).toEqual(["second"]);
    pass((action ? ACTION_MIN_DURATION : ERROR_DURATION) - 200);
    expect(showing()).toEqual(["second"]);
    expect(closed).toEqual(dismissed);

    act(() => void toast.dismiss("again"));
    pass(50);
    pass(500);
    expect(document.querySelector("[data-sonner-toast]")).toBeNull();
    expect(closed).toEqual([...dismissed, "second"]);
  });

  it.each<[string, () => void]>([
    ["while it shows", () => pass(4_000)],
    ["withdrawn within the same frame", () => act(() => void toast.dismiss("again"))],
  ])("%s, it is updated in place, with none leaving beside it", (_name, before) => {
    const closed: string[] = [];
    const raise = (description: string) =>
      showError("Failed", { id: "again", description, onDismiss: () => closed.push(description) });
    render(wrap(null));
    act(() => void raise("first"));
    pass(0);
    before();
    act(() => void raise("second"));
    pass(16);
    expect(document.querySelectorAll("[data-sonner-toast]")).toHaveLength(1);
    expect(showing()).toEqual(["second"]);
    pass(ERROR_DURATION - 200);
    expect(showing()).toEqual(["second"]);
    expect(closed).toEqual([]);
  });
});

describe("toast host", () => {
  it("fails outside its provider", () => {
    function Bare() {
      useToastHost();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Bare />)).toThrow(TOAST_HOST_MISSING);
  });

  it("draws notifications inside an open modal dialog and returns when it closes", async () => {
    function HostedDialog() {
      const host = useToastHost();
      const [open, setOpen] = useState(true);
      return (
        <Dialog open={open} onOpenChange={setOpen}>
          <DialogContent aria-describedby={undefined}>
            <div ref={host} />
            <DialogTitle>Modal</DialogTitle>
            <button type="button" onClick={() => toast({ title: "Inside", id: "inside" })}>
              notify
            </button>
            <button type="button" onClick={() => setOpen(false)}>
              shut
            </button>
          </DialogContent>
        </Dialog>
      );
    }
    render(wrap(<HostedDialog />));
    const dialog = await screen.findByRole("dialog");
    await userEvent.click(screen.getByRole("button", { name: "notify" }));
    const shown = await screen.findByText("Inside");
    expect(dialog.contains(shown)).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "shut" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(document.querySelector("[data-sonner-toaster]")).not.toBeNull();
    act(() => void toast.dismiss());
  });
});

// A page whose toaster is drawn in a slot of its own or not at all (`setHosted`), on fake timers (`pass`); each
// test ends with its notices withdrawn and their exits run.
function toasterThatMoves() {
  let setter: (hosted: boolean) => void = () => {};
  function Page() {
    const [hosted, set] = useState(false);
    setter = set;
    return hosted ? <ToastHostSlot /> : null;
  }
  const pass = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    act(() => void toast.dismiss());
    pass(1_000);
    vi.useRealTimers();
  });
  return { Page, setHosted: (hosted: boolean) => setter(hosted), pass };
}

// The toaster is drawn anew where it moves. Sonner drops a leaving notice only once its toaster ends the exit;
// each case moves the toaster while the first notice leaves, and again once the exit would have ended.
describe("a notice leaving as the toaster moves", () => {
  const { Page, setHosted, pass } = toasterThatMoves();
  const showing = () =>
    [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map(
      (notice) => notice.querySelector("[data-title]")?.textContent,
    );
  const inSlot = () => document.querySelector('[data-slot="toast-host"] [data-sonner-toaster]') !== null;
  const within = (title: string) => screen.getByText(title).closest<HTMLElement>("[data-sonner-toast]")!;

  it.each<[string, { id?: string; action?: ToastAction; leave: () => void }]>([
    ["closed by the person", { leave: () => fireEvent.click(within("Leaving").querySelector("[data-close-button]")!) }],
    [
      "closed by the person, raised with an id",
      { id: "leaving", leave: () => fireEvent.click(within("Leaving").querySelector("[data-close-button]")!) },
    ],
    [
      "its action used",
      {
        action: { label: "Undo", onClick() {} },
        leave: () => fireEvent.click(screen.getByRole("button", { name: "Undo" })),
      },
    ],
    ["its time ran out", { leave: () => pass(4_000) }],
  ])("%s, stays gone; the running one carries over", (_name, { id, action, leave }) => {
    render(wrap(<Page />));
    act(() => void toast({ title: "Leaving", id, action, duration: action ? undefined : 4_000 }));
    act(() => void toast({ title: "Running", duration: 60_000 }));
    pass(20);
    expect(showing().sort()).toEqual(["Leaving", "Running"]);

    leave();
    pass(50);
    act(() => setHosted(true));
    pass(1_000);
    expect(inSlot()).toBe(true);
    expect(showing()).toEqual(["Running"]);

    act(() => setHosted(false));
    pass(1_000);
    expect(inSlot()).toBe(false);
    expect(showing()).toEqual(["Running"]);
  });
});

describe("global banner", () => {
  const limited: AccountSummary = {
    id: "acct-1",
    platform: "threads",
    username: "amy",
    displayName: null,
    avatarUrl: null,
    connectedAt: "2026-01-01T00:00:00.000Z",
    permissions: [],
    status: "limited",
  };
  const health = { getTokenHealth: () => Promise.resolve([] as AccountTokenHealth[]) };

  const banner = (accounts: AccountSummary[], onOpenAccounts = () => {}) =>
    wrap(
      <GlobalBanner
        accounts={accounts}
        syncJobs={[]}
        accountHealth={health}
        onReconnectAccount={() => {}}
        onOpenAccounts={onOpenAccounts}
      />,
    );
  const stored = () => JSON.parse(localStorage.getItem("zadodad.global-banner.dismissed.v1") ?? "[]");

  it("its action opens the accounts section", async () => {
    const onOpenAccounts = vi.fn();
    render(banner([limited], onOpenAccounts));
    await screen.findByText("Threads @amy has limited Meta permission");
    await userEvent.click(screen.getByRole("button", { name: "Open Integrations" }));
    expect(onOpenAccounts).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual([]);
    act(() => void toast.dismiss());
  });

  it("closing the notice remembers its key; a new connectedAt raises it again; withdrawing records nothing", async () => {
    const view = render(banner([limited]));
    await screen.findByText("Threads @amy has limited Meta permission");
    await userEvent.click(screen.getByRole("button", { name: "Close notification" }));
    await waitFor(() => expect(stored()).toEqual(["account-limited:acct-1:2026-01-01T00:00:00.000Z"]));

    view.rerender(banner([{ ...limited, connectedAt: "2026-12-01T00:00:00.000Z" }]));
    await screen.findByText("Threads @amy has limited Meta permission");
    view.rerender(banner([]));
    await waitFor(() => expect(screen.queryByText("Threads @amy has limited Meta permission")).toBeNull());
    expect(stored()).toHaveLength(1);
  });
});

// Opening or closing a dialog that hosts the toaster draws it anew; a notice's time runs once all the same.
describe("a notice's time across the toaster's moves", () => {
  const { Page, setHosted, pass } = toasterThatMoves();
  const showing = () =>
    [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map(
      (notice) => notice.querySelector("[data-description]")?.textContent,
    );

  it.each<[string, { action?: FeedbackAction; time: number }]>([
    ["an error", { time: ERROR_DURATION }],
    ["an error with an action", { action: { label: "Retry", onSelect() {} }, time: ACTION_MIN_DURATION }],
  ])("%s leaves when its time ran out, however often the toaster moved", (_name, { action, time }) => {
    render(wrap(<Page />));
    act(() => void showError("Failed", { id: "moves", description: "Refused", action }));
    pass(0);
    // In and out of a dialog every 2.6 s, as a person opening and closing Create folder.
    let moved = 0;
    for (let at = 2_600; at < time - 100; at += 2_600) {
      pass(2_600);
      act(() => setHosted(moved % 2 === 0));
      moved += 1;
    }
    expect(moved).toBeGreaterThanOrEqual(3);
    pass(time - 100 - 2_600 * moved);
    expect(showing()).toEqual(["Refused"]);
    pass(200);
    expect(showing()).toEqual([]);
  });

  it("is held while the pointer rests on it, and counts on from there after a move", () => {
    render(wrap(<Page />));
    act(() => void showError("Failed", { id: "held", description: "Refused" }));
    pass(3_000);
    const list = document.querySelector("[data-sonner-toaster]")!;
    fireEvent.mouseEnter(list);
    pass(20_000);
    fireEvent.mouseLeave(list);
    // Let go by the pointer leaving, not by the move: the time runs on before the toaster moves.
    pass(2_000);
    act(() => setHosted(true));
    pass(ERROR_DURATION - 3_000 - 2_000 - 100);
    expect(showing()).toEqual(["Refused"]);
    pass(200);
    expect(showing()).toEqual([]);
  });
});

// A notice that leaves takes the element under the pointer or holding the focus with it, and no mouseout or
// focusout comes: the toaster stays where it is throughout, so only the leaving itself can let the hold go.
describe("a notice's time after one under the pointer or the focus left", () => {
  const { Page, pass } = toasterThatMoves();
  const showing = () =>
    [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map(
      (notice) => notice.querySelector("[data-description]")?.textContent,
    );
  const notice = (text: string) => screen.getByText(text).closest<HTMLElement>("[data-sonner-toast]")!;
  const closeOf = (text: string) => notice(text).querySelector<HTMLElement>("[data-close-button]")!;
  // What lies under the pointer once the notice went: the page's field, or the other notice.
  let under: () => Element | null = () => null;
  beforeEach(() => {
    document.elementFromPoint = () => under();
  });
  afterEach(() => {
    // jsdom has none of its own.
    delete (document as { elementFromPoint?: unknown }).elementFromPoint;
  });
  const field = () => screen.getByRole("textbox", { name: "Collection name" });
  const Form = () => (
    <>
      <input aria-label="Collection name" />
      <Page />
    </>
  );
  const pointAt = (element: Element) => fireEvent.mouseOver(element, { clientX: 10, clientY: 10 });
  // What the page observes of its own changes comes in a microtask, after the fake timers' work.
  const observed = () => act(async () => {});

  const click = (close: HTMLElement) => void fireEvent.click(close);
  const enter = (close: HTMLElement) => (fireEvent.keyDown(close, { key: "Enter" }), fireEvent.click(close));

  it.each<
    [
      string,
      { raised: string[]; close: string; reach: (close: HTMLElement) => void; press: (close: HTMLElement) => void },
    ]
  >([
    [
      "closed with the pointer, which stays still",
      { raised: ["Refused"], close: "Refused", reach: pointAt, press: click },
    ],
    ["closed with the keyboard", { raised: ["Refused"], close: "Refused", reach: tabTo, press: enter }],
    [
      "the upper of two closed with the pointer",
      { raised: ["Upper", "Lower"], close: "Upper", reach: pointAt, press: click },
    ],
  ])("%s: the notices raised next go in their time", async (_name, { raised, close, reach, press }) => {
    render(wrap(<Form />));
    under = () => field();
    for (const text of raised) act(() => void showError("Failed", { id: text, description: text }));
    pass(1_000);
    reach(closeOf(close));
    // The hold the closing must let go: without it, the notices below would go in their time whatever the closing did.
    pass(ERROR_DURATION * 2);
    expect(showing()).toContain(close);
    press(closeOf(close));
    // Sonner takes the closed notice out of the page once its exit ran.
    pass(1_000);
    await observed();
    expect(showing()).not.toContain(close);
    act(() => void showError("Failed", { id: "next", description: "Next" }));
    pass(ERROR_DURATION - 100);
    expect(showing()).toContain("Next");
    pass(200);
    expect(showing()).toEqual([]);
  });

  it("stays held while the pointer rests on the notice that moved under it", async () => {
    render(wrap(<Form />));
    for (const text of ["Upper", "Lower"]) act(() => void showError("Failed", { id: text, description: text }));
    pass(1_000);
    under = () => notice("Lower");
    pointAt(closeOf("Upper"));
    fireEvent.click(closeOf("Upper"));
    pass(1_000);
    await observed();
    pass(ERROR_DURATION * 3);
    expect(showing()).toEqual(["Lower"]);
    // The pointer goes on to the field: the engine may send no mouseout from a notice that moved under it.
    fireEvent.mouseMove(field(), { clientX: 10, clientY: 300 });
    pass(ERROR_DURATION - 1_000 - 100);
    expect(showing()).toEqual(["Lower"]);
    pass(200);
    expect(showing()).toEqual([]);
  });
});

// The focus a click leaves on a notice's button holds nothing once the pointer has gone; the keyboard's holds the
// time until it moves on. The notice's button is one of its own that a click leaves in place, with the focus on it;
// how the page judges that focus is checked before its time is.
describe("only the keyboard's focus holds the notices' time", () => {
  const { Page, pass } = toasterThatMoves();
  const time = ACTION_MIN_DURATION;
  const showing = () =>
    [...document.querySelectorAll('[data-sonner-toast]:not([data-removed="true"])')].map(
      (notice) => notice.querySelector("[data-description]")?.textContent,
    );
  const field = () => screen.getByRole("textbox", { name: "Collection name" });
  const details = () => screen.getByRole("button", { name: "Details" });

  it.each<[string, { reach: (button: HTMLElement) => void; keyboards: boolean }]>([
    ["reached with Tab holds its time", { reach: tabTo, keyboards: true }],
    [
      "reached with Tab from the page's field the pointer pressed in holds its time",
      { reach: (button) => (pressWithPointer(field()), tabTo(button)), keyboards: true },
    ],
    [
      "pressed with the pointer, which went on to the page, holds nothing",
      {
        reach: (button) => (pressWithPointer(button), fireEvent.mouseMove(field(), { clientX: 10, clientY: 300 })),
        keyboards: false,
      },
    ],
  ])("the focus on a notice's button %s", (_name, { reach, keyboards }) => {
    render(
      wrap(
        <>
          <input aria-label="Collection name" />
          <Page />
        </>,
      ),
    );
    act(() => void toast({ title: "Failed", description: "Refused", action: <button type="button">Details</button> }));
    pass(1_000);
    reach(details());
    expect(document.activeElement).toBe(details());
    expect(details().matches(":focus-visible")).toBe(keyboards);
    const kept = keyboards ? ["Refused"] : [];

    pass(time - 1_000 - 100);
    expect(showing()).toEqual(["Refused"]);
    pass(time * 2);
    expect(showing()).toEqual(kept);
    // Tab on to the page's field: the time held counts on from where it stood.
    tabTo(field());
    pass(time - 1_000 - 100);
    expect(showing()).toEqual(kept);
    pass(200);
    expect(showing()).toEqual([]);
  });
});

describe("a notice's button pressed by keyboard", () => {
  type InNotice = { notice: string; control: "Close notification" | "Retry" };
  type Place = InNotice | "origin" | "after";
  const noticeOf = (text: string) => screen.getByText(text).closest<HTMLElement>("[data-sonner-toast]")!;
  const control = (place: Place) =>
    place === "origin" || place === "after"
      ? screen.getByRole("button", { name: place })
      : place.control === "Retry"
        ? [...noticeOf(place.notice).querySelectorAll("button")].find((button) => button.textContent === "Retry")!
        : noticeOf(place.notice).querySelector<HTMLElement>("[data-close-button]")!;
  function Page({ hosted }: { hosted: boolean }) {
    const page = (
      <>
        <button type="button">origin</button>
        <button type="button">after</button>
      </>
    );
    if (!hosted) return page;
    return (
      <Dialog open>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Modal</DialogTitle>
          {page}
          <ToastHostSlot />
        </DialogContent>
      </Dialog>
    );
  }
  afterEach(() => act(() => void toast.dismiss()));

  it.each<[string, boolean, string[], InNotice, Place, Place]>([
    [
      "the close of the upper of two",
      false,
      ["Older", "Newer"],
      { notice: "Newer", control: "Close notification" },
      { notice: "Older", control: "Close notification" },
      { notice: "Older", control: "Retry" },
    ],
    [
      "the close of the lower of two",
      false,
      ["Older", "Newer"],
      { notice: "Older", control: "Close notification" },
      { notice: "Newer", control: "Close notification" },
      { notice: "Newer", control: "Retry" },
    ],
    [
      "the close of the upper of two in a dialog",
      true,
      ["Older", "Newer"],
      { notice: "Newer", control: "Close notification" },
      { notice: "Older", control: "Close notification" },
      { notice: "Older", control: "Retry" },
    ],
    [
      "the close of the only one",
      false,
      ["Only"],
      { notice: "Only", control: "Close notification" },
      "origin",
      "after",
    ],
    ["the action of one of two", false, ["Older", "Newer"], { notice: "Newer", control: "Retry" }, "origin", "after"],
  ])(
    "%s: the focus lands where the table says, and Tab goes on",
    async (_case, hosted, raised, pressed, lands, then) => {
      render(wrap(<Page hosted={hosted} />));
      for (const text of raised)
        act(() => void showError("Failed", { id: text, description: text, action: { label: "Retry", onSelect() {} } }));
      await screen.findByText(raised.at(-1)!);
      control("origin").focus();
      // Into the notices as a keyboard reaches them: their hotkey.
      await userEvent.keyboard("{Alt>}t{/Alt}");
      control(pressed).focus();
      await userEvent.keyboard("{Enter}");
      const gone = typeof pressed === "string" ? "" : pressed.notice;
      await waitFor(() => expect(screen.queryByText(gone)).toBeNull());
      await waitFor(() => expect(control(lands)).toHaveFocus());
      await userEvent.tab();
      expect(control(then)).toHaveFocus();
    },
  );
});
