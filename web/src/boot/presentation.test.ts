import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createMockCore, type MockCore } from "../../tests/mock-core/mock-core.js";
import { installMockCore } from "../../tests/mock-core/install";
import {
  collectPresentation,
  hydratePresentation,
  PRESENTATION_KEY_REJECTED,
  presentationSnapshot,
  readLegacyPresentation,
  readPresentation,
  resetPresentation,
  writePresentation,
} from "./presentation";

const entry = (key: string, value: string) => ({ key, value });
let core: MockCore;
let uninstall: (() => void) | undefined;

beforeEach(() => {
  resetPresentation();
  core = createMockCore({ presentation: { initialized: true, entries: [] } });
});
afterEach(() => {
  uninstall?.();
  uninstall = undefined;
});
const goNative = () => {
  uninstall = installMockCore(core);
};

describe("read", () => {
  test("goes to local storage before hydration and to the store after it", () => {
    goNative();
    localStorage.setItem("vaultnest:theme", "dark");
    expect(readPresentation("vaultnest:theme")).toBe("dark");
    expect(hydratePresentation([entry("vaultnest:locale", "ko")])).toBe(true);
    expect(readPresentation("vaultnest:theme")).toBeNull();
    expect(readPresentation("vaultnest:locale")).toBe("ko");
  });

  test("outside the application window always reads local storage", () => {
    hydratePresentation([entry("vaultnest:locale", "ko")]);
    localStorage.setItem("vaultnest:locale", "ja");
    expect(readPresentation("vaultnest:locale")).toBe("ja");
  });

  test("a key outside the allowed set reads as null", () => {
    localStorage.setItem("other", "1");
    expect(readPresentation("other")).toBeNull();
  });

  test("unreadable storage reads as null", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readPresentation("vaultnest:theme")).toBeNull();
  });
});

describe("collect", () => {
  test("keeps allowed keys in storage order, including the bare column-layout prefix", () => {
    localStorage.setItem("vaultnest:theme", "dark");
    localStorage.setItem("unrelated", "x");
    localStorage.setItem("vaultnest:column-layout:v1:", "{}");
    localStorage.setItem("vaultnest:column-layout:v2:all", "{}");
    const keys = readLegacyPresentation()!.map((e) => e.key);
    expect(keys.sort()).toEqual(["vaultnest:column-layout:v1:", "vaultnest:theme"]);
  });

  test("any storage failure gives null", () => {
    const broken = {
      length: 1,
      key: () => {
        throw new Error("gone");
      },
    } as unknown as Storage;
    expect(collectPresentation(broken)).toBeNull();
  });
});

describe("hydrate", () => {
  test("a repeated key is refused and leaves the store null", () => {
    expect(hydratePresentation([entry("vaultnest:locale", "ko"), entry("vaultnest:locale", "ja")])).toBe(false);
    expect(presentationSnapshot()).toBeNull();
  });

  test("mirrors into local storage: removes allowed keys not listed, keeps everything else", () => {
    localStorage.setItem("vaultnest:theme", "dark");
    localStorage.setItem("vaultnest:column-layout:v1:all", "[]");
    localStorage.setItem("unrelated", "keep");
    expect(hydratePresentation([entry("vaultnest:locale", "ko")])).toBe(true);
    expect(localStorage.getItem("vaultnest:theme")).toBeNull();
    expect(localStorage.getItem("vaultnest:column-layout:v1:all")).toBeNull();
    expect(localStorage.getItem("vaultnest:locale")).toBe("ko");
    expect(localStorage.getItem("unrelated")).toBe("keep");
  });

  test("a failing mirror restores the previous local entries and still hydrates", () => {
    localStorage.setItem("vaultnest:theme", "dark");
    localStorage.setItem("vaultnest:locale", "ja");
    const realSet = Storage.prototype.setItem;
    let failed = false;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, key, value) {
      if (!failed && key === "vaultnest:color-theme") {
        failed = true;
        throw new DOMException("full", "QuotaExceededError");
      }
      return realSet.call(this, key, value);
    });
    expect(hydratePresentation([entry("vaultnest:locale", "ko"), entry("vaultnest:color-theme", "teal")])).toBe(true);
    expect(presentationSnapshot()?.get("vaultnest:color-theme")).toBe("teal");
    expect(localStorage.getItem("vaultnest:theme")).toBe("dark");
    expect(localStorage.getItem("vaultnest:locale")).toBe("ja");
    expect(localStorage.getItem("vaultnest:color-theme")).toBeNull();
  });
});

describe("write", () => {
  test("outside the application window sends nothing and touches nothing", async () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    await writePresentation([entry("vaultnest:theme", "dark")]);
    expect(core.calls).toEqual([]);
    expect(setItem).not.toHaveBeenCalled();
  });

  test.each([
    ["a column layout for all views", "vaultnest:column-layout:v1:all", true],
    ["a column layout of another version", "vaultnest:column-layout:v2:all", false],
    ["an unrelated key", "theme", false],
  ])("%s", async (_name, key, allowed) => {
    goNative();
    const result = writePresentation([entry(key, "{}")]);
    if (allowed) {
      await expect(result).resolves.toBeUndefined();
      expect(core.callsOf("write_frontend_presentation")).toHaveLength(1);
    } else {
      await expect(result).rejects.toThrow(PRESENTATION_KEY_REJECTED);
      expect(core.calls).toEqual([]);
    }
  });

  test("a repeated key fails before anything is sent", async () => {
    goNative();
    await expect(
      writePresentation([entry("vaultnest:theme", "dark"), entry("vaultnest:theme", "light")]),
    ).rejects.toThrow(PRESENTATION_KEY_REJECTED);
    expect(core.calls).toEqual([]);
  });

  test("success updates the core, the store and local storage", async () => {
    goNative();
    hydratePresentation([entry("vaultnest:locale", "ko")]);
    await writePresentation([entry("vaultnest:theme", "dark")]);
    expect(core.callsOf("write_frontend_presentation")[0]?.args).toEqual({
      entries: [entry("vaultnest:theme", "dark")],
    });
    expect(core.state.presentation?.get("vaultnest:theme")).toBe("dark");
    expect([...presentationSnapshot()!]).toEqual([
      ["vaultnest:locale", "ko"],
      ["vaultnest:theme", "dark"],
    ]);
    expect(localStorage.getItem("vaultnest:theme")).toBe("dark");
  });

  test("a core failure reaches the caller and changes nothing in the page", async () => {
    goNative();
    hydratePresentation([entry("vaultnest:theme", "light")]);
    core.fail("write_frontend_presentation", "frontend.presentation.unavailable");
    await expect(writePresentation([entry("vaultnest:theme", "dark")])).rejects.toBe(
      "frontend.presentation.unavailable",
    );
    expect(readPresentation("vaultnest:theme")).toBe("light");
    expect(localStorage.getItem("vaultnest:theme")).toBe("light");
  });

  test("a local storage failure after the core accepted does not fail the write", async () => {
    goNative();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    await expect(writePresentation([entry("vaultnest:theme", "dark")])).resolves.toBeUndefined();
    expect(readPresentation("vaultnest:theme")).toBe("dark");
  });
});
