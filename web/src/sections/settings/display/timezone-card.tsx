// The time-zone card: a searchable list of every supported zone with the
// device's zone ("Automatic") first. The 419 options are built only when the
// chooser is first used, and kept per language and day.
import { useEffect, useMemo, useState } from "react";
import { Card, CardContent, CardDescription, CardHeader, CardTitle, VirtualInfiniteSelect } from "@/kits/components";
import { useI18n } from "@/i18n";
import {
  buildZoneOptions,
  cachedZoneOptions,
  DEVICE_KEY,
  entryText,
  filterZoneEntries,
  type ZoneEntry,
  type ZoneOption,
  zoneOption,
  zoneTitle,
} from "./zone-options";

export interface TimezoneChoice {
  timezone: string;
  followsDeviceTimezone: boolean;
}

export interface TimezoneCardProps {
  timezone: string;
  followsDeviceTimezone: boolean;
  deviceTimezone: string;
  onTimezoneChange: (choice: TimezoneChoice) => void;
  /** The moment whose offsets are shown; now unless a test fixes it. */
  now?: () => Date;
}

const systemNow = () => new Date();

/**
 * What choosing an entry sends: the device entry keeps the stored zone and
 * only starts following the device; a zone stops following it.
 */
export function choiceFor(key: string, storedZone: string): TimezoneChoice {
  return key === DEVICE_KEY
    ? { timezone: storedZone, followsDeviceTimezone: true }
    : { timezone: key, followsDeviceTimezone: false };
}

export function TimezoneCard({
  timezone,
  followsDeviceTimezone,
  deviceTimezone,
  onTimezoneChange,
  now = systemNow,
}: TimezoneCardProps) {
  const { t, locale } = useI18n();
  const [wanted, setWanted] = useState(false);
  const [query, setQuery] = useState("");
  const at = now();
  const day = at.toISOString().slice(0, 10);
  const [built, setBuilt] = useState<{ key: string; options: readonly ZoneOption[] } | null>(null);
  const buildKey = `${locale}:${day}`;
  const options = wanted ? (built?.key === buildKey ? built.options : cachedZoneOptions(locale, at)) : null;

  useEffect(() => {
    if (!wanted || built?.key === buildKey) return;
    const controller = new AbortController();
    buildZoneOptions(locale, now(), { signal: controller.signal }).then(
      (list) => setBuilt({ key: buildKey, options: list }),
      () => undefined,
    );
    return () => controller.abort();
    // The key names the language and the day; `now` is only read when a build starts.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wanted, buildKey]);

  // The device entry and the selection are computed on the spot, before and apart from the list.
  const device = useMemo(() => zoneOption(deviceTimezone, locale, at), [deviceTimezone, locale, day]); // eslint-disable-line react-hooks/exhaustive-deps
  const deviceLabel = t("settings.timezoneFollowDevice");
  const selectedKey = followsDeviceTimezone ? DEVICE_KEY : timezone;
  const selectedLabel = useMemo(() => {
    if (followsDeviceTimezone) return entryText({ kind: "device", key: DEVICE_KEY, option: device }, deviceLabel);
    return entryText({ kind: "zone", key: timezone, option: zoneOption(timezone, locale, at) }, deviceLabel);
  }, [followsDeviceTimezone, device, deviceLabel, timezone, locale, day]); // eslint-disable-line react-hooks/exhaustive-deps
  const entries = useMemo(
    () => (options ? filterZoneEntries(options, device, deviceLabel, query, locale) : []),
    [options, device, deviceLabel, query, locale],
  );

  return (
    <Card aria-labelledby="timezone-title" data-slot="timezone-card">
      <CardHeader>
        <CardTitle id="timezone-title">{t("settings.timezoneLabel")}</CardTitle>
        <CardDescription>{t("settings.timezoneHelp")}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-2">
        <div onFocusCapture={() => setWanted(true)} onPointerDownCapture={() => setWanted(true)}>
          <VirtualInfiniteSelect<ZoneEntry>
            items={entries}
            getKey={(entry) => entry.key}
            getLabel={(entry) => entryText(entry, deviceLabel)}
            value={selectedKey}
            selectedLabel={selectedLabel}
            onChange={(key) => {
              if (key !== null) onTimezoneChange(choiceFor(key, timezone));
            }}
            query={query}
            onQueryChange={setQuery}
            renderItem={(entry) => <ZoneRow entry={entry} deviceLabel={deviceLabel} />}
            placeholder={t("settings.timezoneLabel")}
            searchPlaceholder={t("settings.timezoneSearch")}
            emptyText={options ? t("settings.timezoneEmpty") : t("common.loading")}
            aria-label={t("settings.timezoneLabel")}
            className="max-w-xl"
          />
        </div>
        <p className="text-sm text-muted-foreground" data-slot="timezone-device-note">
          {t("settings.timezoneDeviceNote", { timezone: `${zoneTitle(device)} (${device.offset})` })}
        </p>
      </CardContent>
    </Card>
  );
}

function ZoneRow({ entry, deviceLabel }: { entry: ZoneEntry; deviceLabel: string }) {
  return (
    <span className="flex w-full items-center gap-3" title={entryText(entry, deviceLabel)}>
      <span className="min-w-0 flex-1 truncate">{entry.kind === "device" ? deviceLabel : zoneTitle(entry.option)}</span>
      <span className="shrink-0 text-xs text-muted-foreground tabular-nums">{entry.option.offset}</span>
    </span>
  );
}
