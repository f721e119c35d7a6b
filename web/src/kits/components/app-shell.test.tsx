import { render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, test, vi } from "vitest";
import { LayoutInsetsProvider, useLayoutInsets } from "@/kits/overlay";
import { AppShell, AppShellHeader, AppShellMain } from "./index";
import { installDomShims } from "./test-support";

beforeAll(installDomShims);

function TopInset() {
  return <output>{useLayoutInsets()?.top ?? "none"}</output>;
}

describe("app shell", () => {
  test.each([
    // The header shown (below the sidebar's breakpoint) sticks at the window's top: what the main area holds sticks
    // below it.
    ["a header shown", 37, true, undefined, "37"],
    // Hidden (on wide windows), it measures nothing and takes nothing.
    ["a header hidden", 0, true, undefined, "0"],
    ["no header", 37, false, undefined, "0"],
    // Below an inset given around the shell the header sticks there, and the main area's inset adds it.
    ["a header below an inset around the shell", 37, true, 10, "47"],
  ])("the main area's top inset with %s", (_name, height, withHeader, around, expected) => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      return { height: this.dataset.slot === "app-shell-header" ? height : 0 } as DOMRect;
    });
    const shell = (
      <AppShell>
        <AppShellMain>
          {withHeader ? <AppShellHeader>header</AppShellHeader> : null}
          <TopInset />
        </AppShellMain>
      </AppShell>
    );
    render(
      around === undefined ? shell : <LayoutInsetsProvider insets={{ top: around }}>{shell}</LayoutInsetsProvider>,
    );
    expect(screen.getByRole("status")).toHaveTextContent(expected);
    if (withHeader) expect(screen.getByText("header").style.top).toBe(`${around ?? 0}px`);
  });
});
