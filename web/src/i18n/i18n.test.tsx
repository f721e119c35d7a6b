import { describe, expect, test } from "vitest";
import { render } from "@testing-library/react";
import {
  countKey,
  createFeatureCatalogue,
  createInstance,
  I18nProvider,
  MAIN_CATALOGUE,
  MESSAGE_KEYS,
  messageText,
} from "./index";

const placeholders = (text: string) => [...text.matchAll(/\{([^{}]+)\}/g)].map((m) => m[1]).sort();

describe("main catalogue", () => {
  test("every locale has the same keys in the same order and keeps every placeholder", () => {
    const english = Object.keys(MAIN_CATALOGUE.en);
    for (const locale of ["ko", "ja"] as const) {
      expect(Object.keys(MAIN_CATALOGUE[locale])).toEqual(english);
      for (const key of english) {
        expect(placeholders(MAIN_CATALOGUE[locale][key]!), `${locale} ${key}`).toEqual(
          placeholders(MAIN_CATALOGUE.en[key]!),
        );
      }
    }
  });

  test("every listed message key has a text", () => {
    for (const key of MESSAGE_KEYS) expect(Object.hasOwn(MAIN_CATALOGUE.en, key), key).toBe(true);
  });

  test("the settings label that the desktop menu shows", () => {
    expect(["en", "ko", "ja"].map((l) => createInstance(l).t("nav.settings"))).toEqual(["Settings", "설정", "設定"]);
  });
});

describe("plural forms", () => {
  test.each([
    ["en", 1, "archive.resultsCountOne", "1 post"],
    ["en", 0, "archive.resultsCount", "0 posts"],
    ["en", 2, "archive.resultsCount", "2 posts"],
    ["ko", 1, "archive.resultsCount", "게시물 1개"],
    ["ja", 1, "archive.resultsCount", null],
  ])("%s with %i takes %s", (locale, count, key, text) => {
    const instance = createInstance(locale);
    expect(countKey(instance, count, "archive.resultsCount")).toBe(key);
    if (text !== null) expect(instance.t(key, { count })).toBe(text);
  });

  test("the section heading and the navigation name the archive alike in every language", () => {
    for (const locale of ["en", "ko", "ja"]) {
      const { t } = createInstance(locale);
      expect(t("archive.title"), locale).toBe(t("nav.archive"));
    }
  });
});

describe("message-key rule", () => {
  const t = createInstance("en").t;
  test.each([
    ["a listed key", "native.error.busy", "Another task is running. Wait for it to finish, then try again."],
    ["a catalogue key that is not a message key", "settings.error.preferencesInvalid", "X"],
    ["a key outside the catalogue", "agreement.error.unavailable", "X"],
    ["an Error", new Error("native.error.busy"), "X"],
    ["an abort", new DOMException("The operation was aborted", "AbortError"), "X"],
    ["nothing", undefined, "X"],
  ])("%s", (_name, value, expected) => {
    expect(messageText(value, t, "X")).toBe(expected);
  });

  test("follows the locale", () => {
    expect(messageText("native.error.sidecarCancelled", createInstance("ja").t, "X")).toBe(
      "アーカイブリクエストはキャンセルされました。",
    );
  });
});

describe("feature catalogues", () => {
  test("follow the main provider's locale and zone", () => {
    const feature = createFeatureCatalogue({
      en: { "banner.title": "Heads up" },
      ko: { "banner.title": "알림" },
    });
    function Probe() {
      const { t, timezone } = feature.useI18n();
      return (
        <p>
          {t("banner.title")} {timezone}
        </p>
      );
    }
    const { container, rerender } = render(
      <I18nProvider locale="ko" timezone="Asia/Seoul">
        <feature.Provider>
          <Probe />
        </feature.Provider>
      </I18nProvider>,
    );
    expect(container.textContent).toBe("알림 Asia/Seoul");
    rerender(
      <I18nProvider locale="ja" timezone="Asia/Seoul">
        <feature.Provider>
          <Probe />
        </feature.Provider>
      </I18nProvider>,
    );
    expect(container.textContent).toBe("Heads up Asia/Seoul");
  });
});
