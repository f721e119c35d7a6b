import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createMockCore, DEFAULT_PREFERENCES, type MockCore } from "../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../tests/mock-core/install";
import { usePreferences, ZadodadPreferencesProvider } from "./provider";
import { environmentPreferences, readPreferences } from "./record";

let uninstall: (() => void) | null = null;
afterEach(() => {
  uninstall?.();
  uninstall = null;
});

function native(core: MockCore) {
  uninstall = installMockCore(core);
  return core;
}

const wrapper = ({ children }: { children: ReactNode }) => (
  <ZadodadPreferencesProvider>{children}</ZadodadPreferencesProvider>
);

const deferred = <T,>() => {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
};

describe("reading a record", () => {
  it("drops extra keys and stores a zone alias under its canonical name", () => {
    const read = readPreferences({ ...DEFAULT_PREFERENCES, timezone: "US/Pacific", extra: true });
    expect(read).toEqual({ ok: true, record: { ...DEFAULT_PREFERENCES, timezone: "America/Los_Angeles" } });
    expect(Object.keys(read.ok ? read.record : {})).toEqual(Object.keys(DEFAULT_PREFERENCES));
  });

  it.each([
    ["an unknown zone", { timezone: "Mars/Olympus" }, "Expected a supported IANA time zone."],
    ["another schema", { schemaVersion: 2 }, "Expected schemaVersion 1."],
    ["an unknown locale", { locale: "fr" }, "Expected a supported locale."],
    ["a text flag", { updateNotifications: "yes" }, "Expected updateNotifications to be a boolean."],
  ])("refuses %s", (_name, patch, issue) => {
    expect(readPreferences({ ...DEFAULT_PREFERENCES, ...patch })).toEqual({ ok: false, issue });
  });
});

describe("the environment record", () => {
  it.each([
    ["follows the device unless told otherwise", {}, true, null],
    ["keeps a stored zone when not following", { follows: "false", zone: "Asia/Tokyo" }, false, "Asia/Tokyo"],
    ["falls back to the device for a rejected zone", { follows: "false", zone: "Mars/Olympus" }, true, null],
    ["follows when only the zone is stored", { zone: "Asia/Tokyo" }, true, null],
  ])("%s", (_name, seed: { follows?: string; zone?: string }, follows, zone) => {
    if (seed.follows) localStorage.setItem("vaultnest:timezone-follows-device", seed.follows);
    if (seed.zone) localStorage.setItem("vaultnest:timezone", seed.zone);
    const record = environmentPreferences();
    expect(record.followsDeviceTimezone).toBe(follows);
    if (zone) expect(record.timezone).toBe(zone);
    else expect(record.timezone).toBe(new Intl.DateTimeFormat().resolvedOptions().timeZone);
  });

  it("takes the stored theme and colour theme, normalising unknown values", () => {
    localStorage.setItem("vaultnest:theme", "dark");
    localStorage.setItem("vaultnest:color-theme", "neon");
    expect(environmentPreferences()).toMatchObject({ theme: "dark", colorTheme: "paper" });
  });
});

describe("ZadodadPreferencesProvider", () => {
  it("fails outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => usePreferences())).toThrow("ZadodadPreferencesProvider is required.");
  });

  it("outside the window it is ready at once and never calls the core", async () => {
    const { result } = renderHook(() => usePreferences(), { wrapper });
    expect(result.current).toMatchObject({ status: "ready", hydrationComplete: true });
    await act(() => result.current.updatePreferences({ theme: "dark" }));
    expect(localStorage.getItem("vaultnest:theme")).toBe("dark");
  });

  it("first start with no file and Japanese first writes the environment's record at once", async () => {
    vi.spyOn(navigator, "languages", "get").mockReturnValue(["ja-JP", "en-US"]);
    const core = native(createMockCore({ presentation: { initialized: true, entries: [] } }));
    const { result } = renderHook(() => usePreferences(), { wrapper });
    await waitFor(() => expect(result.current.status).toBe("ready"));
    const expected = {
      schemaVersion: 1,
      locale: "ja",
      theme: "system",
      colorTheme: "paper",
      timezone: new Intl.DateTimeFormat().resolvedOptions().timeZone,
      followsDeviceTimezone: true,
      automaticallyCheckUpdates: true,
      updateNotifications: true,
    };
    expect(core.callsOf("set_app_preferences").map((c) => c.args.preferences)).toEqual([expected]);
    expect(core.state.preferences).toEqual(expected);
    expect(core.state.presentation?.get("vaultnest:locale")).toBe("ja");
    expect(result.current.hydrationComplete).toBe(true);
  });

  it("hydrates from the core; a reply with an extra key is valid without it", async () => {
    const core = native(createMockCore({ preferences: { ...DEFAULT_PREFERENCES, locale: "ko", surplus: 1 } }));
    const { result } = renderHook(() => usePreferences(), { wrapper });
    await waitFor(() => expect(result.current.status).toBe("ready"));
    expect(result.current.preferences).toEqual({ ...DEFAULT_PREFERENCES, locale: "ko" });
    expect(core.callsOf("set_app_preferences")).toHaveLength(0);
    expect(localStorage.getItem("vaultnest:locale")).toBe("ko");
  });

  it("an update during hydration is ignored", async () => {
    const core = native(createMockCore({ preferences: DEFAULT_PREFERENCES }));
    const reply = deferred<unknown>();
    core.on("get_app_preferences", () => reply.promise);
    const { result } = renderHook(() => usePreferences(), { wrapper });
    expect(result.current.status).toBe("hydrating");
    await act(() => result.current.updatePreferences({ theme: "dark" }));
    reply.resolve({ ...DEFAULT_PREFERENCES });
    await waitFor(() => expect(result.current.status).toBe("ready"));
    expect(result.current.preferences.theme).toBe("system");
    expect(core.callsOf("set_app_preferences")).toHaveLength(0);
  });

  it("an invalid reply is a load failure; retry hydrates again", async () => {
    const core = native(createMockCore({ preferences: { ...DEFAULT_PREFERENCES, timezone: "Mars/Olympus" } }));
    const { result } = renderHook(() => usePreferences(), { wrapper });
    await waitFor(() => expect(result.current.status).toBe("error"));
    expect(result.current).toMatchObject({
      persistenceError: "settings.error.preferencesInvalid",
      hydrationComplete: false,
    });
    // Refused while the load failed.
    await act(() => result.current.updatePreferences({ theme: "dark" }));
    expect(core.callsOf("set_app_preferences")).toHaveLength(0);
    core.state.preferences = { ...DEFAULT_PREFERENCES };
    await act(() => result.current.retry());
    expect(result.current).toMatchObject({ status: "ready", hydrationComplete: true, persistenceError: null });
  });

  it("two quick updates reach the core in order; a failed first and a good second end ready", async () => {
    const core = native(createMockCore({ preferences: DEFAULT_PREFERENCES }));
    const { result } = renderHook(() => usePreferences(), { wrapper });
    await waitFor(() => expect(result.current.status).toBe("ready"));
    const first = deferred<null>();
    let calls = 0;
    core.on("set_app_preferences", (args) => {
      calls += 1;
      if (calls === 1) return first.promise;
      core.state.preferences = args.preferences;
      return null;
    });
    let both!: Promise<unknown>;
    act(() => {
      both = Promise.all([
        result.current.updatePreferences({ theme: "dark" }),
        result.current.updatePreferences({ colorTheme: "teal" }),
      ]);
    });
    // The choice shows before it is stored; the second write waits for the first.
    expect(result.current.preferences).toMatchObject({ theme: "dark", colorTheme: "teal" });
    expect(result.current.status).toBe("saving");
    await waitFor(() => expect(core.callsOf("set_app_preferences")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(core.callsOf("set_app_preferences")).toHaveLength(1);
    first.reject("settings.error.preferencesUnavailable");
    await act(() => both);
    const sent = core.callsOf("set_app_preferences").map((c) => c.args.preferences);
    expect(sent.map((p) => [p.theme, p.colorTheme])).toEqual([
      ["dark", "paper"],
      ["dark", "teal"],
    ]);
    expect(result.current).toMatchObject({ status: "ready", persistenceError: null });
  });

  it("a failed save keeps the choice, reports the key and retry rewrites the current record", async () => {
    const core = native(createMockCore({ preferences: DEFAULT_PREFERENCES }));
    const { result } = renderHook(() => usePreferences(), { wrapper });
    await waitFor(() => expect(result.current.status).toBe("ready"));
    core.fail("set_app_preferences", "some.other.failure");
    await act(() => result.current.updatePreferences({ locale: "ja" }));
    expect(result.current).toMatchObject({
      status: "error",
      persistenceError: "settings.error.preferencesUnavailable",
      preferences: { locale: "ja" },
    });
    await act(() => result.current.retry());
    expect(result.current.status).toBe("ready");
    expect(core.state.preferences.locale).toBe("ja");
    expect(core.callsOf("get_app_preferences")).toHaveLength(1);
  });

  it("an update that does not read as a record is refused with the invalid key", async () => {
    native(createMockCore({ preferences: DEFAULT_PREFERENCES }));
    const { result } = renderHook(() => usePreferences(), { wrapper });
    await waitFor(() => expect(result.current.status).toBe("ready"));
    await act(() => result.current.updatePreferences({ timezone: "Mars/Olympus" }));
    expect(result.current).toMatchObject({
      status: "error",
      persistenceError: "settings.error.preferencesInvalid",
      preferences: { timezone: "UTC" },
    });
  });
});
