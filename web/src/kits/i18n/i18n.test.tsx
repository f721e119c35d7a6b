import { act, render, renderHook, screen } from "@testing-library/react";
import { canonicalTimezone, useDeviceTimezone } from "./timezone";
import { describe, expect, test, vi } from "vitest";
import { createI18n, OUTSIDE_PROVIDER_WARNING } from "./create-i18n";
import { negotiateLocale, parseAcceptList } from "./negotiate";
import { renderRichText } from "./rich-text";

const kit = createI18n({
  translations: {
    en: {
      hello: "Hello {name}",
      page: "Page {page} of {pages}",
      onlyEn: "English only",
      rich: "<0>Bold</0> then <1/> end",
    },
    ko: { hello: "안녕하세요 {name}" },
    ja: { hello: "こんにちは {name}" },
  },
  defaultLocale: "en",
  supported: ["ko", "en", "ja"],
});

describe("translation", () => {
  test.each([
    ["ja", "hello", { name: "Mina" }, "こんにちは Mina"],
    ["ja", "onlyEn", undefined, "English only"],
    ["ja", "missing.key", undefined, "missing.key"],
    ["fr", "hello", { name: "Léa" }, "Hello Léa"],
    ["en", "page", { page: 2 }, "Page 2 of {pages}"],
    ["en", "page", Object.create({ pages: 9 }, { page: { value: 1, enumerable: true } }), "Page 1 of {pages}"],
    ["en", "hello", undefined, "Hello {name}"],
  ])("%s %s", (locale, key, values, expected) => {
    expect(kit.createInstance(locale).t(key, values)).toBe(expected);
  });

  test("an unsupported locale and an unknown time zone fall back to the defaults", () => {
    const instance = kit.createInstance("fr", "Mars/Olympus");
    expect([instance.locale, instance.timezone, instance.isDefault]).toEqual(["en", "UTC", true]);
    expect(kit.createInstance("ko", "Asia/Seoul").timezone).toBe("Asia/Seoul");
  });

  test("pick follows the locale, then the fallbacks", () => {
    const instance = kit.createInstance("ja");
    expect(instance.pick({ en: "e", ja: "j" })).toBe("j");
    expect(instance.pick({ en: "e", ko: "k" })).toBe("e");
    expect(instance.pick({ ko: "k" })).toBeUndefined();
  });

  test("overrides lay entries over a table and may add a locale", () => {
    const instance = kit.createInstance("fr", "UTC", { fr: { hello: "Bonjour {name}" }, ko: null });
    expect(instance.locale).toBe("fr");
    expect(instance.supported).toEqual(["ko", "en", "ja", "fr"]);
    expect(instance.t("hello", { name: "A" })).toBe("Bonjour A");
    expect(instance.t("onlyEn")).toBe("English only");
  });

  test("formatters use the instance's zone and plural rules", () => {
    const instance = kit.createInstance("en", "Asia/Tokyo");
    expect(instance.formatDate("2026-01-01T00:30:00Z", { hour: "numeric", hourCycle: "h23" })).toBe("09");
    expect(instance.formatPlural(1, { one: "{count} post", other: "{count} posts" })).toBe("1 post");
    expect(instance.formatPlural(3, { one: "{count} post", other: "{count} posts" })).toBe("3 posts");
    expect(instance.formatDisplayName("ko")).toBe("Korean");
  });
});

describe("provider and Trans", () => {
  test("hooks outside a provider warn and use the default locale", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { result } = renderHook(() => kit.useI18n());
    expect(result.current.locale).toBe("en");
    expect(warn).toHaveBeenCalledWith(OUTSIDE_PROVIDER_WARNING);
  });

  test("a provider gives its locale and zone to the hooks", () => {
    const { result } = renderHook(() => kit.useInternationalization(), {
      wrapper: ({ children }) => (
        <kit.I18nProvider locale="ko" timezone="Asia/Seoul">
          {children}
        </kit.I18nProvider>
      ),
    });
    expect(result.current).toEqual({ language: "ko", timezone: "Asia/Seoul" });
  });

  test("paired and self-closing tags use the components by index; a missing one renders nothing", () => {
    const { container } = render(
      <kit.I18nProvider locale="en">
        <kit.Trans i18nKey="rich" components={[<strong key="b" />]} />
      </kit.I18nProvider>,
    );
    expect(container.innerHTML).toBe("<strong>Bold</strong> then  end");
  });

  test("a paired tag without its component keeps its inner text; nested tags are scanned", () => {
    const nested = createI18n({
      translations: { en: { k: "<1>a <0>b</0></1> and <2>c</2>" } },
      defaultLocale: "en",
      supported: ["en"],
    });
    render(
      <nested.I18nProvider locale="en">
        <nested.Trans i18nKey="k" components={[<em key="e" />, <span key="s" data-testid="outer" />]} />
      </nested.I18nProvider>,
    );
    expect(screen.getByTestId("outer").innerHTML).toBe("a <em>b</em>");
    expect(document.body.textContent).toContain(" and c");
  });
});

describe("rich text", () => {
  test("copies are keyed in order; a pair's text replaces the component's children, a self-closing tag keeps them", () => {
    const nodes = renderRichText("<0>x <1>y</1></0><2></2><3/>", [
      <b key="b" />,
      <i key="i" />,
      <a key="a">own</a>,
      <u key="u">own</u>,
    ]);
    expect(nodes.map((node) => (node as { key: string }).key)).toEqual(["trans-0", "trans-2", "trans-3"]);
    const { container } = render(<>{nodes}</>);
    expect(container.innerHTML).toBe("<b>x <i>y</i></b><a></a><u>own</u>");
  });
});

describe("locale negotiation", () => {
  const supported = ["ko", "en", "ja"] as const;
  test.each([
    ["stored locale, any case", "JA", "ko", "ja"],
    ["stored locale not supported, accept list decides", "fr", "ko-KR", "ko"],
    ["weights order the list", null, "fr-CA, ja;q=0.8, ko;q=0.9", "ko"],
    ["British English", null, "en-GB", "en"],
    ["traditional Chinese has no match", null, "zh-TW", "en"],
    ["weight zero drops the entry", null, "ja;q=0, ko;q=0.1", "ko"],
    ["an invalid weight counts as one", null, "ko;q=0.5, ja;q=1.5", "ja"],
    ["the last valid weight wins", null, "ja;q=0.5;q=0.9, ko;q=0.8", "ja"],
    ["a wildcard is ignored", null, "*, ja;q=0.2", "ja"],
    ["script subtags match by language", null, "ja-Jpan-JP", "ja"],
    ["nothing at all", undefined, "", "en"],
  ])("%s", (_name, candidate, accept, expected) => {
    expect(negotiateLocale(candidate, accept, supported, "en")).toBe(expected);
  });

  test("equal weights keep the list's order", () => {
    expect(parseAcceptList("ja;q=0.5, ko;q=0.5, en")).toEqual(["en", "ja", "ko"]);
  });
});

describe("time zones", () => {
  test.each([
    ["UTC", "UTC"],
    ["Asia/Seoul", "Asia/Seoul"],
    ["Etc/GMT+5", null],
    ["Not/AZone", null],
  ])("canonical form of %s", (name, expected) => {
    expect(canonicalTimezone(name)).toBe(expected);
  });

  test("the device zone is read again when the window gains focus", () => {
    const resolved = vi.spyOn(Intl.DateTimeFormat.prototype, "resolvedOptions");
    resolved.mockReturnValue({ timeZone: "Asia/Tokyo" } as Intl.ResolvedDateTimeFormatOptions);
    const { result } = renderHook(() => useDeviceTimezone());
    expect(result.current).toBe("Asia/Tokyo");
    resolved.mockReturnValue({ timeZone: "" } as Intl.ResolvedDateTimeFormatOptions);
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    expect(result.current).toBe("UTC");
  });
});
