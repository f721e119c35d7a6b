// The number and date formats of the results, built once per locale and time
// zone and shared by the count line, the rows and the cards. Building a format
// is far dearer than using one (the first one of a page loads the locale data),
// so it happens when the results view first renders, while page 1 is still on
// its way, rather than inside the render that shows the first rows.
import { useTranslation } from "@/i18n";

export interface ResultFormats {
  /** A number for the interface locale. */
  number: (value: number) => string;
  /** A date-time with the medium date style and the short time style, in the display time zone. */
  date: (value: string) => string;
}

const shared = new Map<string, ResultFormats>();

export function resultFormats(locale: string, timezone: string): ResultFormats {
  const key = `${locale}\u0000${timezone}`;
  let formats = shared.get(key);
  if (!formats) {
    const number = new Intl.NumberFormat(locale);
    const date = new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short", timeZone: timezone });
    formats = { number: (value) => number.format(value), date: (value) => date.format(new Date(value)) };
    shared.set(key, formats);
  }
  return formats;
}

export function useResultFormats(): ResultFormats {
  const { locale, timezone } = useTranslation();
  return resultFormats(locale, timezone);
}
