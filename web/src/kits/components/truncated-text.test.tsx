import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type ReactNode, useState } from "react";
import { afterAll, beforeAll, describe, expect, onTestFinished, test, vi } from "vitest";
import { NativeSelect, TruncatedText } from "./index";
import { WHOLE_TEXT_HOVER_DELAY_MS } from "./truncated-text";
import { installDomShims } from "./test-support";

// jsdom lays nothing out: a text is as wide as 10 px a character, and a box as wide as the nearest `data-width`
// around it (unbounded without one).
const widths = {
  scrollWidth(this: HTMLElement) {
    return (this.textContent ?? "").length * 10;
  },
  clientWidth(this: HTMLElement) {
    const box = this.closest<HTMLElement>("[data-width]");
    return box ? Number(box.dataset.width) : 100_000;
  },
};
const originals = Object.keys(widths).map(
  (name) => [name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name)] as const,
);
beforeAll(() => {
  installDomShims();
  for (const [name, get] of Object.entries(widths))
    Object.defineProperty(HTMLElement.prototype, name, { get, configurable: true });
});
afterAll(() => {
  for (const [name, descriptor] of originals)
    if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor);
});

const NAME = "Summer holidays, all of them, by the harbour";
const whole = () => document.querySelector('[data-slot="whole-text"]');
const wholeText = () =>
  [...(whole()?.childNodes ?? [])]
    .filter((node) => node.nodeType === Node.TEXT_NODE)
    .map((node) => node.textContent)
    .join("");

function Box({ width, children }: { width: number; children: ReactNode }) {
  return <div data-width={width}>{children}</div>;
}

/** One text in a button, one in no control, in a box of that width. */
function TwoTexts({ width }: { width: number }) {
  return (
    <Box width={width}>
      <button type="button">
        <TruncatedText>{NAME}</TruncatedText>
      </button>
      <p>
        <TruncatedText>{`${NAME} again`}</TruncatedText>
      </p>
    </Box>
  );
}

describe("TruncatedText", () => {
  test.each([
    ["in a button", true],
    ["in no control", false],
  ])(
    "a cut text %s shows whole on keyboard focus and on hover, and its name stays the whole text",
    async (_, inButton) => {
      const user = userEvent.setup();
      render(
        <Box width={120}>
          {inButton ? (
            <button type="button">
              <TruncatedText>{NAME}</TruncatedText>
            </button>
          ) : (
            <h2>
              <TruncatedText>{NAME}</TruncatedText>
            </h2>
          )}
          <button type="button">After</button>
        </Box>,
      );
      const text = screen.getByText(NAME);
      await waitFor(() => expect(text).toHaveAttribute("data-cut"));
      const control = inButton ? screen.getByRole("button", { name: NAME }) : text;
      // Only a text that no control holds is a stop of its own.
      expect(text.tabIndex).toBe(inButton ? -1 : 0);

      await user.tab();
      expect(control).toHaveFocus();
      await waitFor(() => expect(wholeText()).toBe(NAME));
      // Read once: the tooltip is hidden from assistive technology and describes nothing.
      expect(whole()).toHaveAttribute("aria-hidden", "true");
      expect(control).not.toHaveAttribute("aria-describedby");
      if (inButton) expect(screen.getByRole("button", { name: NAME })).toBe(control);
      else expect(screen.getByRole("heading", { name: NAME })).toContainElement(text);

      await user.tab();
      await waitFor(() => expect(whole()).toBeNull());

      await user.hover(text);
      await waitFor(() => expect(wholeText()).toBe(NAME));
      await user.unhover(text);
      await waitFor(() => expect(whole()).toBeNull());
    },
  );

  test("a text that fits shows nothing more and is no stop of its own", async () => {
    // The page's timers are the test's: the hover delay passes when the test says so.
    vi.useFakeTimers({ shouldAdvanceTime: true });
    onTestFinished(() => void vi.useRealTimers());
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    render(<TwoTexts width={1000} />);
    const inParagraph = screen.getByText(`${NAME} again`);
    expect(inParagraph).not.toHaveAttribute("tabindex");
    expect(screen.getByText(NAME)).not.toHaveAttribute("data-cut");
    await user.tab();
    expect(screen.getByRole("button", { name: NAME })).toHaveFocus();
    await user.hover(inParagraph);
    // The pointer rests past the hover delay: still nothing.
    act(() => void vi.advanceTimersByTime(2 * WHOLE_TEXT_HOVER_DELAY_MS));
    expect(whole()).toBeNull();
  });

  test("Escape hides it while the focus stays; another shown on hover replaces it", async () => {
    const user = userEvent.setup();
    render(<TwoTexts width={120} />);
    await waitFor(() => expect(screen.getByText(NAME)).toHaveAttribute("data-cut"));
    await user.tab();
    await waitFor(() => expect(wholeText()).toBe(NAME));
    await user.keyboard("{Escape}");
    await waitFor(() => expect(whole()).toBeNull());
    expect(screen.getByRole("button", { name: NAME })).toHaveFocus();

    // Shown again on the next focus, then replaced by the one the pointer rests on.
    await user.tab();
    await user.tab({ shift: true });
    await waitFor(() => expect(wholeText()).toBe(NAME));
    await user.hover(screen.getByText(`${NAME} again`));
    await waitFor(() => expect(wholeText()).toBe(`${NAME} again`));
    expect(document.querySelectorAll('[data-slot="whole-text"]')).toHaveLength(1);
  });
});

describe("NativeSelect", () => {
  const PATH = `${NAME} / Photographs by the harbour`;
  function Chooser() {
    const [value, setValue] = useState("short");
    return (
      <Box width={150}>
        <NativeSelect aria-label="Folder" value={value} onChange={(event) => setValue(event.target.value)}>
          <option value="short">Top</option>
          <option value="long">{PATH}</option>
        </NativeSelect>
      </Box>
    );
  }

  test("a chosen option longer than the box is cut, and shows whole on focus and hover", async () => {
    const user = userEvent.setup();
    render(<Chooser />);
    const select = screen.getByRole("combobox", { name: "Folder" });
    expect(select).not.toHaveAttribute("data-cut");
    await user.tab();
    expect(select).toHaveFocus();
    // Focus shows a cut text at once: once the page has settled, nothing shows for this one.
    await act(async () => {});
    expect(whole()).toBeNull();

    await user.selectOptions(select, "long");
    // The choice was the pointer's: it leaves before the keyboard comes.
    await user.unhover(select);
    await waitFor(() => expect(select).toHaveAttribute("data-cut", "true"));
    // Focus comes back to it from the keyboard.
    await user.tab();
    await user.tab({ shift: true });
    await waitFor(() => expect(wholeText()).toBe(PATH));
    expect(select).not.toHaveAttribute("aria-describedby");
    await user.tab();
    await waitFor(() => expect(whole()).toBeNull());

    await user.hover(select);
    await waitFor(() => expect(wholeText()).toBe(PATH));
    await user.unhover(select);
    await waitFor(() => expect(whole()).toBeNull());
  });
});
