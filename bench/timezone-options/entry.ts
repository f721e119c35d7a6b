// What the benchmark page needs of the interface: the zone list, the plain
// four-formatter build and the application's own build.
export { SUPPORTED_TIMEZONES } from "@/kits/i18n/timezones";
export {
  buildZoneOptions,
  cachedZoneOptions,
  clearZoneOptionCache,
  zoneOption,
  zoneOptionBuilder,
  zoneOptionDirect,
} from "@/sections/settings/display/zone-options";
