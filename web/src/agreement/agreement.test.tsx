import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { AGREEMENT_HASH, createMockCore, type MockCore } from "../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../tests/mock-core/install";
import { I18nProvider, type Locale } from "@/i18n";
import { AgreementGate } from "./agreement-gate";
import { parseAgreementState } from "./state";

let uninstall: (() => void) | null = null;
afterEach(() => {
  uninstall?.();
  uninstall = null;
});

function App({ initial = "en" as Locale }) {
  const [locale, setLocale] = useState<Locale>(initial);
  return (
    <I18nProvider locale={locale} timezone="UTC">
      <AgreementGate onLocaleChange={setLocale}>
        <p>Workspace</p>
      </AgreementGate>
    </I18nProvider>
  );
}

function nativeCore(options: Parameters<typeof createMockCore>[0] = {}): MockCore {
  const core = createMockCore({ agreementAccepted: false, ...options });
  uninstall = installMockCore(core);
  return core;
}

const documentFor = (locale: string, extra: Record<string, unknown> = {}) => ({
  document: { version: "2026-10-16", locale, title: `Terms ${locale}`, sections: [{ title: "Data", body: "Local." }] },
  documentHash: AGREEMENT_HASH,
  accepted: false,
  ...extra,
});

const deferred = <T,>() => {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => {
    resolve = res;
  });
  return { promise, resolve };
};

describe("reading the agreement state", () => {
  it.each([
    ["a valid state", documentFor("en"), true],
    ["an upper-case hash", documentFor("en", { documentHash: "A".repeat(64) }), false],
    ["a short hash", documentFor("en", { documentHash: "a".repeat(63) }), false],
    ["no sections", { ...documentFor("en"), document: { ...documentFor("en").document, sections: [] } }, false],
    [
      "an empty section body",
      { ...documentFor("en"), document: { ...documentFor("en").document, sections: [{ title: "x", body: "" }] } },
      false,
    ],
    ["an unknown locale", documentFor("fr"), false],
    ["accepted as text", documentFor("en", { accepted: "true" }), false],
  ])("%s", (_name, value, valid) => {
    expect(parseAgreementState(value) !== null).toBe(valid);
  });
});

describe("agreement gate", () => {
  it("outside the window renders the application and calls nothing", () => {
    render(<App />);
    expect(screen.getByText("Workspace")).toBeInTheDocument();
  });

  it("an accepted agreement lets the application through", async () => {
    nativeCore({ agreementAccepted: true });
    render(<App />);
    expect(await screen.findByText("Workspace")).toBeInTheDocument();
  });

  it("accepting runs once, is confirmed by reading the state again, then shows the application", async () => {
    const core = nativeCore();
    render(<App />);
    const accept = await screen.findByRole("button", { name: "Agree and start" });
    expect(screen.getByRole("heading", { name: "Zadodad terms" })).toBeInTheDocument();
    expect(screen.getByText("Document version 2026-10-16")).toBeInTheDocument();
    expect(accept).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox"));
    const gate = deferred<void>();
    core.on("accept_agreement", async (args) => {
      await gate.promise;
      core.on("accept_agreement", () => null);
      core.state.agreementAccepted = true;
      return { echoed: args };
    });
    await userEvent.click(accept);
    await screen.findByText("Saving your acceptance…");
    await userEvent.click(accept);
    gate.resolve();
    expect(await screen.findByText("Workspace")).toBeInTheDocument();
    expect(core.callsOf("accept_agreement").map((c) => c.args)).toEqual([
      { locale: "en", version: "2026-10-16", documentHash: AGREEMENT_HASH },
    ]);
    expect(core.callsOf("get_agreement_state").map((c) => c.args.locale)).toEqual(["en", "en"]);
  });

  it("an acceptance the state does not confirm is a save failure; the box stays ticked", async () => {
    const core = nativeCore();
    core.on("accept_agreement", () => null);
    render(<App />);
    await userEvent.click(await screen.findByRole("checkbox"));
    await userEvent.click(screen.getByRole("button", { name: "Agree and start" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("We could not save your acceptance.");
    expect(screen.getByRole("checkbox")).toBeChecked();
    expect(screen.getByRole("button", { name: "Agree and start" })).toBeEnabled();
    expect(screen.queryByText("Workspace")).toBeNull();
  });

  it.each([
    ["a reply in another language", (locale: string) => documentFor(locale === "en" ? "ko" : locale)],
    ["an upper-case hash", (locale: string) => documentFor(locale, { documentHash: "F".repeat(64) })],
  ])("%s is a load failure, and retry loads again", async (_name, reply) => {
    const core = nativeCore();
    core.on("get_agreement_state", ({ locale }) => reply(locale));
    render(<App />);
    expect(await screen.findByRole("alert")).toHaveTextContent("We could not read your acceptance record.");
    expect(screen.getByRole("button", { name: "Back up existing archive" })).toBeEnabled();
    core.on("get_agreement_state", ({ locale }) => documentFor(locale));
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByRole("heading", { name: "Terms en" })).toBeInTheDocument();
  });

  it.each<[string, (locale: string) => unknown, string, string]>([
    ["the document", (locale) => documentFor(locale), "Detailed license", "Privacy policy"],
    [
      "a failure again",
      (locale) => documentFor(locale === "en" ? "ko" : locale),
      "Try again",
      "Back up existing archive",
    ],
  ])(
    "Try again pressed by keyboard, answered with %s: the focus goes to what came in its place",
    async (_case, answer, lands, next) => {
      const core = nativeCore();
      core.on("get_agreement_state", () => documentFor("ko"));
      render(<App />);
      expect(await screen.findByRole("alert")).toHaveTextContent("We could not read your acceptance record.");
      // The reading answers once the page has settled without the button.
      const reading = deferred<unknown>();
      core.on("get_agreement_state", ({ locale }) => reading.promise.then(() => answer(locale)));
      screen.getByRole("button", { name: "Try again" }).focus();
      await userEvent.keyboard("{Enter}");
      await screen.findByRole("status");
      await act(() => new Promise((settled) => requestAnimationFrame(() => setTimeout(settled, 0))));
      reading.resolve(null);
      await waitFor(() => expect(screen.getByRole("button", { name: lands })).toHaveFocus());
      await userEvent.tab();
      expect(screen.getByRole("button", { name: next })).toHaveFocus();
    },
  );

  it("switching the language during a load shows only the newest document", async () => {
    const core = nativeCore();
    const slowEnglish = deferred<unknown>();
    core.on("get_agreement_state", ({ locale }) => (locale === "en" ? slowEnglish.promise : documentFor(locale)));
    render(<App />);
    await screen.findByText("Loading the agreement…");
    await userEvent.click(screen.getByRole("button", { name: "日本語" }));
    expect(await screen.findByRole("heading", { name: "Terms ja" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "日本語" })).toHaveAttribute("aria-pressed", "true");
    slowEnglish.resolve(documentFor("en"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.getByRole("heading", { name: "Terms ja" })).toBeInTheDocument();
    expect(screen.getByText("同意して始める")).toBeInTheDocument();
  });

  it("backing up: cancelled shows nothing, saved shows so, failed shows the action error", async () => {
    const core = nativeCore();
    const replies: unknown[] = [null, { path: "/tmp/zadodad.backup.json" }];
    core.on("export_archive_backup", (args) => {
      expect(args.cloudWarning.title).toBe("This folder syncs to the cloud");
      if (replies.length === 0) throw "archive.error.exportFailed";
      return replies.shift();
    });
    render(<App />);
    const exportButton = await screen.findByRole("button", { name: "Back up existing archive" });
    await userEvent.click(exportButton);
    await waitFor(() => expect(exportButton).toBeEnabled());
    expect(screen.queryByText("Backup saved.")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    await userEvent.click(exportButton);
    expect(await screen.findByText("Backup saved.")).toBeInTheDocument();
    await userEvent.click(exportButton);
    expect(await screen.findByRole("alert")).toHaveTextContent("We could not finish this action.");
  });

  it("links open in the shown language; quitting asks the core to close", async () => {
    const core = nativeCore();
    core.on("open_agreement_link", () => null).on("close_application", () => null);
    render(<App initial="ko" />);
    await userEvent.click(await screen.findByRole("button", { name: "개인정보처리방침" }));
    await userEvent.click(screen.getByRole("button", { name: "앱 종료" }));
    expect(core.callsOf("open_agreement_link").map((c) => c.args)).toEqual([{ kind: "privacy", locale: "ko" }]);
    expect(core.callsOf("close_application")).toHaveLength(1);
  });
});
