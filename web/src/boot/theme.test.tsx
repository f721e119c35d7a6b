import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { hydratePresentation, resetPresentation } from "./presentation";
import { applyStoredTheme, normalizeColorTheme, normalizeThemePreference } from "./theme";
import { type ThemeInput, type ThemeState, useTheme } from "./use-theme";

type Listener = (event: MediaQueryListEvent) => void;
let systemDark = false;
let listeners: Listener[] = [];

function setSystemDark(dark: boolean) {
  systemDark = dark;
  for (const listener of listeners) listener({ matches: dark } as MediaQueryListEvent);
}

beforeEach(() => {
  resetPresentation();
  systemDark = false;
  listeners = [];
  vi.stubGlobal(
    "matchMedia",
    vi.fn(() => ({
      get matches() {
        return systemDark;
      },
      addEventListener: (_: string, fn: Listener) => listeners.push(fn),
      removeEventListener: (_: string, fn: Listener) => {
        listeners = listeners.filter((l) => l !== fn);
      },
    })),
  );
});
afterEach(() => vi.unstubAllGlobals());

const root = () => document.documentElement;

describe("normalising stored values", () => {
  test.each([
    ["dark", "dark"],
    ["light", "light"],
    ["Dark", "system"],
    [null, "system"],
    ["sepia", "system"],
  ])("theme preference %s reads as %s", (stored, expected) => {
    expect(normalizeThemePreference(stored)).toBe(expected);
  });

  test.each([
    ["teal", "teal"],
    ["Teal", "paper"],
    ["espresso", "espresso"],
    [undefined, "paper"],
  ])("colour theme %s reads as %s", (stored, expected) => {
    expect(normalizeColorTheme(stored)).toBe(expected);
  });
});

describe("applying the stored theme", () => {
  test("system preference follows the system scheme", () => {
    localStorage.setItem("vaultnest:color-theme", "plum");
    setSystemDark(true);
    applyStoredTheme();
    expect(root().dataset.theme).toBe("dark");
    expect(root().dataset.colorTheme).toBe("plum");
    expect(root().classList.contains("dark")).toBe(true);
  });

  test("after hydration without theme keys the theme falls back to system", () => {
    localStorage.setItem("vaultnest:theme", "dark");
    window.__ZADODAD_NATIVE__ = true;
    try {
      hydratePresentation([]);
      applyStoredTheme();
      expect(root().dataset.theme).toBe("light");
      expect(root().classList.contains("dark")).toBe(false);
    } finally {
      delete window.__ZADODAD_NATIVE__;
    }
  });
});

function Probe({ input, onState }: { input?: ThemeInput; onState: (state: ThemeState) => void }) {
  onState(useTheme(input));
  return null;
}

describe("theme hook", () => {
  test("uncontrolled: seeds from storage, persists changes and re-applies on a system change", () => {
    localStorage.setItem("vaultnest:theme", "system");
    localStorage.setItem("vaultnest:color-theme", "matcha");
    let state!: ThemeState;
    render(<Probe onState={(s) => (state = s)} />);
    expect(state.resolvedTheme).toBe("light");
    expect(root().dataset.colorTheme).toBe("matcha");

    act(() => setSystemDark(true));
    expect(state.resolvedTheme).toBe("dark");
    expect(root().classList.contains("dark")).toBe(true);

    act(() => state.setColorTheme("cobalt"));
    expect(localStorage.getItem("vaultnest:color-theme")).toBe("cobalt");
    expect(root().dataset.colorTheme).toBe("cobalt");
    act(() => state.setPreference("light"));
    expect(localStorage.getItem("vaultnest:theme")).toBe("light");
    expect(root().dataset.theme).toBe("light");
  });

  test("controlled: values come from the input, setters call back, storage is left alone", () => {
    const onPreferenceChange = vi.fn();
    let state!: ThemeState;
    const { rerender } = render(
      <Probe input={{ preference: "dark", colorTheme: "sakura", onPreferenceChange }} onState={(s) => (state = s)} />,
    );
    expect(root().dataset.theme).toBe("dark");
    expect(root().dataset.colorTheme).toBe("sakura");
    act(() => state.setPreference("light"));
    expect(onPreferenceChange).toHaveBeenCalledWith("light");
    expect(root().dataset.theme).toBe("dark");
    expect(localStorage.getItem("vaultnest:theme")).toBeNull();
    rerender(<Probe input={{ preference: "light", colorTheme: "sakura" }} onState={(s) => (state = s)} />);
    expect(root().dataset.theme).toBe("light");
  });
});
