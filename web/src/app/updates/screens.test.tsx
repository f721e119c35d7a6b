import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { toast } from "sonner";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { createMockCore, type MockCore } from "../../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../../tests/mock-core/install";
import { I18nProvider } from "@/i18n";
import { TooltipProvider } from "@/kits/components";
import { installFocusKeeper } from "@/kits/components/focus-return";
import { installDomShims } from "@/kits/components/test-support";
import { ZadodadToastHostProvider } from "@/notifications";
import { ZadodadPreferencesProvider } from "@/preferences";
import type { UpdateInputs } from "./controller";
import { UpdatesButton } from "./updates-button";
import { UpdatesCard } from "./updates-card";
import { UpdatesProvider } from "./updates-provider";

beforeAll(installDomShims);

let uninstall: (() => void) | null = null;
afterEach(() => {
  uninstall?.();
  uninstall = null;
  toast.dismiss();
});

const UPDATE = { version: "1.3.1", notes: "Faster search", publishedAt: "2026-01-01T00:00:00Z" };
const QUIET: UpdateInputs = { automaticallyCheck: false, notifications: true, maintenanceBusy: false };

function nativeCore(options: Parameters<typeof createMockCore>[0] = {}): MockCore {
  const core = createMockCore(options);
  uninstall = installMockCore(core);
  return core;
}

function renderCard(inputs: UpdateInputs = QUIET) {
  const Shell = ({ children }: { children: ReactNode }) => (
    <I18nProvider locale="en" timezone="UTC">
      <ZadodadToastHostProvider>
        <ZadodadPreferencesProvider>
          <UpdatesProvider inputs={inputs}>{children}</UpdatesProvider>
        </ZadodadPreferencesProvider>
      </ZadodadToastHostProvider>
    </I18nProvider>
  );
  return render(<UpdatesCard />, { wrapper: Shell });
}

const card = () => {
  const found = document.querySelector<HTMLElement>('[data-slot="updates-card"]');
  if (!found) throw new Error("no updates card");
  return found;
};

describe("the App updates card", () => {
  it("shows the version, offers the update and sends its version with Install and restart", async () => {
    const core = nativeCore({ update: UPDATE });
    renderCard();
    expect(await within(card()).findByText("Version 1.3.0")).toBeTruthy();
    await userEvent.click(within(card()).getByRole("button", { name: "Check for updates" }));
    expect(await within(card()).findByText("Version 1.3.1 is ready to install.")).toBeTruthy();
    expect(within(card()).getByText("Release notes")).toBeTruthy();
    expect(within(card()).getByRole("button", { name: "Check again" })).toBeTruthy();
    await userEvent.click(within(card()).getByRole("button", { name: "Install and restart" }));
    await waitFor(() =>
      expect(core.callsOf("install_app_update").map((c) => c.args)).toEqual([{ expectedVersion: "1.3.1" }]),
    );
    expect(await within(card()).findByText("Installing and restarting…")).toBeTruthy();
  });

  it.each([
    ["an import running", "native.error.busy", "The update couldn't be installed. Try again or use the download page."],
    [
      "an unverifiable update",
      "updates.error.unavailable",
      "The signed update could not be verified. Try again later.",
    ],
  ])("an install refused for %s shows its notice and offers the install again", async (_name, key, text) => {
    const core = nativeCore({ update: UPDATE });
    core.fail("install_app_update", key);
    renderCard();
    await userEvent.click(await within(card()).findByRole("button", { name: "Check for updates" }));
    await userEvent.click(await within(card()).findByRole("button", { name: "Install and restart" }));
    expect(await screen.findByText(text)).toBeTruthy();
    expect(within(card()).getByRole("button", { name: "Install and restart" })).toBeTruthy();
  });

  it.each([
    ["updates.error.unavailable", "The signed update could not be verified. Try again later."],
    ["updates.error.notConfigured", "App updates are not configured for this build."],
    ["something else", "Something unexpected happened. Try again."],
  ])("a check failing with %s shows %s", async (key, text) => {
    const core = nativeCore();
    core.fail("check_for_updates", key);
    renderCard();
    await userEvent.click(await within(card()).findByRole("button", { name: "Check for updates" }));
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("while busy, says so and offers no install", async () => {
    nativeCore({ update: UPDATE });
    renderCard({ ...QUIET, maintenanceBusy: true });
    await userEvent.click(await within(card()).findByRole("button", { name: "Check for updates" }));
    await within(card()).findByText("Version 1.3.1 is ready to install.");
    expect(
      within(card()).getByText("Wait for the current import, export or backup to finish before installing an update."),
    ).toBeTruthy();
    expect(within(card()).queryByRole("button", { name: "Install and restart" })).toBeNull();
  });

  it("a download page the core cannot open names its address", async () => {
    const core = nativeCore();
    core.fail("open_download_page", "native.error.openFailed");
    renderCard();
    await userEvent.click(await within(card()).findByRole("button", { name: "Open download page" }));
    expect(
      await screen.findByText(
        "Couldn't open the download page. Visit catalogue.zadodad.app/quendal/download in your browser",
      ),
    ).toBeTruthy();
  });

  it("the switches save the preferences; a failed save shows the shared notice whose Retry saves again", async () => {
    const core = nativeCore();
    renderCard();
    const automatic = await within(card()).findByRole("switch", { name: "Check for updates automatically" });
    await waitFor(() => expect(automatic.hasAttribute("disabled")).toBe(false));
    const earlier = core.callsOf("set_app_preferences").length;
    core.fail("set_app_preferences", "settings.error.preferencesUnavailable");
    const before = automatic.getAttribute("aria-checked");
    await userEvent.click(automatic);
    await userEvent.click(await screen.findByRole("button", { name: "Retry" }));
    await waitFor(() => expect(core.callsOf("set_app_preferences")).toHaveLength(earlier + 2));
    const last = core.callsOf("set_app_preferences").at(-1)?.args as { preferences: Record<string, unknown> };
    expect(last.preferences.automaticallyCheckUpdates).toBe(before !== "true");
  });
});

describe("Install and restart pressed by keyboard", () => {
  // The page's keeper under the panel, as the shell has it.
  function renderWhere(where: "card" | "popover") {
    const Shell = ({ children }: { children: ReactNode }) => (
      <I18nProvider locale="en" timezone="UTC">
        <ZadodadToastHostProvider>
          <ZadodadPreferencesProvider>
            <UpdatesProvider inputs={QUIET}>
              <TooltipProvider>
                <div ref={(node) => (node ? installFocusKeeper(node) : undefined)}>{children}</div>
              </TooltipProvider>
            </UpdatesProvider>
          </ZadodadPreferencesProvider>
        </ZadodadToastHostProvider>
      </I18nProvider>
    );
    return render(where === "card" ? <UpdatesCard /> : <UpdatesButton side="bottom" />, { wrapper: Shell });
  }

  it.each<[string, "card" | "popover", string | null]>([
    ["in the card, installing", "card", null],
    ["in the popover, installing", "popover", null],
    ["in the card, refused while an import runs", "card", "native.error.busy"],
  ])(
    "%s: the focus goes to Open download page beside it, and Shift+Tab back to what stands before it",
    async (_case, where, refusal) => {
      const core = nativeCore({ update: UPDATE });
      if (refusal) core.fail("install_app_update", refusal);
      renderWhere(where);
      if (where === "popover") {
        screen.getByRole("button", { name: "Version and updates" }).focus();
        await userEvent.keyboard("{Enter}");
      }
      const panel = await waitFor(() => {
        const found = document.querySelector<HTMLElement>('[data-slot="update-panel"]');
        expect(found).not.toBeNull();
        return found!;
      });
      within(panel).getByRole("button", { name: "Check for updates" }).focus();
      await userEvent.keyboard("{Enter}");
      const install = await within(panel).findByRole("button", { name: "Install and restart" });
      install.focus();
      await userEvent.keyboard("{Enter}");
      await waitFor(() => expect(core.callsOf("install_app_update")).toHaveLength(1));
      if (refusal) await screen.findByText("The update couldn't be installed. Try again or use the download page.");
      else await within(panel).findByText("Installing and restarting…");
      await act(() => new Promise((settled) => requestAnimationFrame(() => setTimeout(settled, 0))));
      // Gone while it installs (and back once refused); the focus went on to the download page's button.
      const download = within(panel).getByRole("button", { name: "Open download page" });
      expect(download).toHaveFocus();
      if (refusal) expect(within(panel).getByRole("button", { name: "Install and restart" })).toBeInTheDocument();
      else expect(within(panel).queryByRole("button", { name: "Install and restart" })).toBeNull();
      await userEvent.tab({ shift: true });
      expect(within(panel).getByRole("button", { name: refusal ? "Install and restart" : /Check/ })).toHaveFocus();
    },
  );
});
