import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "@/i18n";
import { SUPPORTED_TIMEZONES } from "@/kits/i18n";
import { installDomShims } from "@/kits/components/test-support";
import type { ColorTheme } from "@/boot/theme";
import { DisplayCard, languageOptions } from "./display-card";
import { ISO_639_1, languageRecord } from "./iso-639-1";
import { choiceFor, TimezoneCard } from "./timezone-card";
import {
  buildZoneOptions,
  cachedZoneOptions,
  clearZoneOptionCache,
  filterZoneEntries,
  zoneOption,
  zoneOptionBuilder,
  zoneOptionDirect,
} from "./zone-options";

beforeAll(installDomShims);

// Mid-June, so northern zones are on summer time and their names say so.
const JUNE = new Date("2026-06-15T03:00:00Z");

describe("zone options", () => {
  it.each([
    ["en", "Asia/Tokyo", { place: "Asia/Tokyo", zoneName: "Japan Standard Time", offset: "GMT+9" }],
    ["ja", "Asia/Tokyo", { place: "Asia/Tokyo", zoneName: "日本標準時", offset: "GMT+9" }],
    ["en", "America/New_York", { place: "America/New York", zoneName: "Eastern Daylight Time", offset: "GMT-4" }],
    ["en", "Asia/Kolkata", { place: "Asia/Kolkata", zoneName: "India Standard Time", offset: "GMT+5:30" }],
    ["en", "Mars/Olympus_Mons", { place: "Mars/Olympus Mons", zoneName: "", offset: "Mars/Olympus_Mons" }],
  ])("%s %s", (locale, zone, expected) => {
    expect(zoneOption(zone, locale, JUNE)).toEqual({ zone, ...expected });
  });

  it("a zone whose long name is only its offset is named by its generic name", () => {
    // Find a zone the platform names only by offset; its option must not repeat the offset form.
    for (const zone of SUPPORTED_TIMEZONES) {
      const long = new Intl.DateTimeFormat("en", { timeZone: zone, timeZoneName: "long" })
        .formatToParts(JUNE)
        .find((part) => part.type === "timeZoneName")!.value;
      const longOffset = new Intl.DateTimeFormat("en", { timeZone: zone, timeZoneName: "longOffset" })
        .formatToParts(JUNE)
        .find((part) => part.type === "timeZoneName")!.value;
      if (long !== longOffset) continue;
      const generic = new Intl.DateTimeFormat("en", { timeZone: zone, timeZoneName: "longGeneric" })
        .formatToParts(JUNE)
        .find((part) => part.type === "timeZoneName")!.value;
      expect(zoneOption(zone, "en", JUNE).zoneName).toBe(generic);
      return;
    }
  });

  // The fast build reads offsets from the wall clock's day, hour and minute and shares offset texts
  // between zones; it must give exactly what four formatters per zone give, also where zones are a
  // day (and a month, a year) ahead of or behind UTC.
  it.each([
    ["en", JUNE.toISOString()],
    ["ko", JUNE.toISOString()],
    ["ja", JUNE.toISOString()],
    ["en", "2026-01-31T20:45:10Z"],
    ["ja", "2026-12-31T23:30:00Z"],
    ["en", "2027-01-01T02:15:00Z"],
    // A language with its own calendar and digits: the day is asked for in Gregorian ASCII.
    ["fa", "2026-03-20T22:10:00Z"],
  ])("the fast build equals the plain one for every zone in %s at %s", (locale, moment) => {
    const at = new Date(moment);
    clearZoneOptionCache();
    const build = zoneOptionBuilder(locale, at);
    expect(SUPPORTED_TIMEZONES.map(build)).toEqual(
      SUPPORTED_TIMEZONES.map((zone) => zoneOptionDirect(zone, locale, at)),
    );
  });

  it("options are kept per language and day", async () => {
    clearZoneOptionCache();
    expect(cachedZoneOptions("en", JUNE)).toBeNull();
    const first = await buildZoneOptions("en", JUNE);
    expect(first).toHaveLength(SUPPORTED_TIMEZONES.length);
    expect(await buildZoneOptions("en", new Date("2026-06-15T22:00:00Z"))).toBe(first);
    expect(cachedZoneOptions("ja", JUNE)).toBeNull();
    expect(cachedZoneOptions("en", new Date("2026-06-16T00:00:00Z"))).toBeNull();
  });
});

describe("zone filter", () => {
  const options = ["UTC", "Asia/Tokyo", "Asia/Seoul", "Asia/Jayapura", "Europe/Paris", "America/New_York"].map((zone) =>
    zoneOption(zone, "en", JUNE),
  );
  const device = zoneOption("Europe/Paris", "en", JUNE);
  it.each([
    ["", ["device", "UTC", "Asia/Tokyo", "Asia/Seoul", "Asia/Jayapura", "Europe/Paris", "America/New_York"]],
    ["GMT+9", ["Asia/Tokyo", "Asia/Seoul", "Asia/Jayapura"]],
    ["  tokyo ", ["Asia/Tokyo"]],
    ["japan standard", ["Asia/Tokyo"]],
    ["new york", ["America/New_York"]],
    ["Automatic", ["device"]],
    ["central european", ["device", "Europe/Paris"]],
    ["Atlantis", []],
  ])("%j", (query, keys) => {
    expect(filterZoneEntries(options, device, "Automatic", query, "en").map((entry) => entry.key)).toEqual(keys);
  });
});

function Zones({
  initial,
  device = "Europe/Paris",
  onChange = () => {},
}: {
  initial: { timezone: string; followsDeviceTimezone: boolean };
  device?: string;
  onChange?: (choice: { timezone: string; followsDeviceTimezone: boolean }) => void;
}) {
  const [choice, setChoice] = useState(initial);
  return (
    <I18nProvider locale="en" timezone="UTC">
      <TimezoneCard
        {...choice}
        deviceTimezone={device}
        now={() => JUNE}
        onTimezoneChange={(next) => {
          onChange(next);
          setChoice(next);
        }}
      />
    </I18nProvider>
  );
}

describe("time-zone card", () => {
  it.each([
    ["device", "Asia/Tokyo", { timezone: "Asia/Tokyo", followsDeviceTimezone: true }],
    ["Asia/Seoul", "Asia/Tokyo", { timezone: "Asia/Seoul", followsDeviceTimezone: false }],
  ] as const)("choosing %s with %s stored sends %j", (key, stored, expected) => {
    expect(choiceFor(key, stored)).toEqual(expected);
  });

  it("an unknown stored zone is still shown as chosen, and nothing is built before first use", () => {
    clearZoneOptionCache();
    render(<Zones initial={{ timezone: "Mars/Olympus_Mons", followsDeviceTimezone: false }} />);
    expect(screen.getByRole("combobox", { name: "Time zone" })).toHaveTextContent(
      "Mars/Olympus Mons (Mars/Olympus_Mons)",
    );
    expect(screen.getByText("This computer: Europe/Paris · Central European Summer Time (GMT+2)")).toBeInTheDocument();
    expect(cachedZoneOptions("en", JUNE)).toBeNull();
  });

  it("the device entry keeps the stored zone; a searched zone replaces it", async () => {
    clearZoneOptionCache();
    const onChange = vi.fn();
    const user = userEvent.setup({ delay: null });
    render(<Zones initial={{ timezone: "Asia/Seoul", followsDeviceTimezone: false }} onChange={onChange} />);
    const chooser = screen.getByRole("combobox", { name: "Time zone" });
    expect(chooser).toHaveTextContent("Asia/Seoul · Korean Standard Time (GMT+9)");
    chooser.focus();
    await waitFor(() => expect(cachedZoneOptions("en", JUNE)).not.toBeNull());
    await user.keyboard("{ArrowDown}");
    expect(await screen.findByPlaceholderText("Search Tokyo, Japan Standard Time or GMT+9")).toHaveFocus();
    await user.keyboard("{Enter}");
    expect(onChange).toHaveBeenLastCalledWith({ timezone: "Asia/Seoul", followsDeviceTimezone: true });
    expect(chooser).toHaveTextContent("Automatic · Europe/Paris");

    chooser.focus();
    await user.keyboard("{ArrowDown}");
    await user.keyboard("Atlantis");
    expect(await screen.findByText("No matching time zones.")).toBeInTheDocument();
    await user.clear(screen.getByRole("searchbox"));
    await user.keyboard("tokyo{Enter}");
    expect(onChange).toHaveBeenLastCalledWith({ timezone: "Asia/Tokyo", followsDeviceTimezone: false });
    expect(chooser).toHaveTextContent("Asia/Tokyo · Japan Standard Time (GMT+9)");
  });
});

describe("language and appearance", () => {
  it.each(["ko", "en", "ja"] as const)("in %s the languages are listed under their own names, in order", (locale) => {
    render(
      <I18nProvider locale={locale} timezone="UTC">
        <DisplayCard
          locale={locale}
          themePreference="system"
          colorTheme="paper"
          onLocaleChange={() => {}}
          onThemePreferenceChange={() => {}}
          onColorThemeChange={() => {}}
        />
      </I18nProvider>,
    );
    const select = document.querySelector("select")!;
    expect([...select.options].map((option) => option.textContent)).toEqual(["한국어", "English", "日本語"]);
    expect(select).toHaveValue(locale);
    expect(languageOptions().map((option) => option.code)).toEqual(["ko", "en", "ja"]);
  });

  it("the language table holds the 184 codes and refuses any other by name", () => {
    expect(ISO_639_1).toHaveLength(184);
    expect(new Set(ISO_639_1.map((record) => record.code)).size).toBe(184);
    expect(languageRecord("bo")).toMatchObject({ code3: "tib", name: "Tibetan" });
    expect(languageRecord("he").rtl).toBe(true);
    expect(() => languageRecord("xx")).toThrow(/ISO 639-1.*"xx"/);
  });

  it("choices are reported; the tiles carry their theme for the miniature's colours", async () => {
    const onLocale = vi.fn();
    const onTheme = vi.fn();
    function Card() {
      const [colorTheme, setColorTheme] = useState<ColorTheme>("paper");
      return (
        <I18nProvider locale={"en"} timezone="UTC">
          <DisplayCard
            locale="en"
            themePreference="system"
            colorTheme={colorTheme}
            onLocaleChange={onLocale}
            onThemePreferenceChange={onTheme}
            onColorThemeChange={setColorTheme}
          />
        </I18nProvider>
      );
    }
    render(<Card />);
    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Language" }), "ja");
    expect(onLocale).toHaveBeenCalledWith("ja");
    const group = screen.getByRole("radiogroup", { name: "Color theme" });
    expect(
      [...group.querySelectorAll("[data-color-theme]")].map((node) => node.getAttribute("data-color-theme")),
    ).toEqual(["paper", "ink", "teal", "indigo", "plum", "matcha", "mustard", "sakura", "cobalt", "espresso"]);
    await userEvent.click(within(group).getByText("Sakura"));
    expect(within(group).getByRole("radio", { name: "Sakura" })).toBeChecked();
    await userEvent.click(screen.getByRole("button", { name: "Appearance: System" }));
    await userEvent.click(await screen.findByRole("menuitemradio", { name: "Dark" }));
    expect(onTheme).toHaveBeenCalledWith("dark");
  });
});
