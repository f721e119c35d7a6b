import { describe, expect, test } from "vitest";
import { cn, tv } from "./cn";

describe("class composition", () => {
  test.each([
    ["shadow-paper shadow-soft-lg", "shadow-soft-lg"],
    ["ease-apple ease-out-expo", "ease-out-expo"],
    ["font-ko font-display", "font-display"],
    ["glass-clear glass-frosted", "glass-frosted"],
    ["press press-sm", "press-sm"],
    ["wrap-long-words wrap-normal", "wrap-normal"],
    ["wrap-anywhere wrap-long-words", "wrap-long-words"],
    ["pt-4 pt-safe", "pt-safe"],
    ["w-sidebar-expanded w-sidebar-collapsed", "w-sidebar-collapsed"],
    ["px-page-gutter px-2", "px-2"],
    ["size-4 size-icon", "size-icon"],
    ["pt-safe pb-safe", "pt-safe pb-safe"],
  ])("%s merges to %s", (input, expected) => {
    expect(cn(input)).toBe(expected);
  });

  test("variant tables merge with the kit's tokens", () => {
    const box = tv({ base: "shadow-rest p-2", variants: { raised: { true: "shadow-glow" } } });
    expect(box({ raised: true, className: "p-4" })).toBe("shadow-glow p-4");
  });
});
