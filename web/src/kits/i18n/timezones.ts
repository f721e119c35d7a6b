// The time zones the core accepts: "UTC", then the CLDR canonical location
// zones in code-point order. The list lives in one data file that the core
// compiles in too, so the interface can never offer a zone the core refuses.
import zoneRecords from "../../../../data/time-zones.json";

export const SUPPORTED_TIMEZONES: readonly string[] = Object.freeze(
  (zoneRecords as ReadonlyArray<{ name: string }>).map((zone) => zone.name),
);
