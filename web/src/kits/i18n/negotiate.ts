// Picks the first interface locale from a stored choice or the browser's
// language list (an Accept-Language style text).

const WEIGHT = /^(?:0(?:\.\d{0,3})?|1(?:\.0{0,3})?)$/;

interface WeightedTag {
  tag: string;
  weight: number;
}

export function parseAcceptList(accept: string): string[] {
  const entries: WeightedTag[] = [];
  for (const raw of accept.split(",")) {
    const [head, ...parameters] = raw.split(";");
    const tag = (head ?? "").trim();
    if (tag === "" || tag === "*") continue;
    let weight = 1;
    for (const parameter of parameters) {
      const parts = parameter.split("=");
      if (parts.length !== 2) continue;
      const name = parts[0]!.trim();
      const value = parts[1]!.trim();
      if (name === "q" && WEIGHT.test(value)) weight = Number(value);
    }
    if (weight === 0) continue;
    entries.push({ tag, weight });
  }
  // Array.prototype.sort is stable, so equal weights keep the list's order.
  return entries.sort((a, b) => b.weight - a.weight).map((entry) => entry.tag);
}

function maximize(tag: string): Intl.Locale | null {
  try {
    return new Intl.Locale(tag).maximize();
  } catch {
    return null;
  }
}

function matchTag<L extends string>(tag: string, supported: readonly L[]): L | undefined {
  const lower = tag.toLowerCase();
  const exact = supported.find((locale) => locale.toLowerCase() === lower);
  if (exact) return exact;
  const primary = lower.split("-")[0]!;
  const byPrimary = supported.find((locale) => locale.toLowerCase() === primary);
  if (byPrimary) return byPrimary;
  const expanded = maximize(tag);
  if (!expanded) return supported.find((locale) => locale.toLowerCase().startsWith(`${primary}-`));
  const sameScript = supported.filter((locale) => {
    const other = maximize(locale);
    return other !== null && other.language === expanded.language && other.script === expanded.script;
  });
  return sameScript.find((locale) => maximize(locale)?.region === expanded.region) ?? sameScript[0];
}

export function negotiateLocale<L extends string>(
  candidate: string | null | undefined,
  accept: string,
  supported: readonly L[],
  defaultLocale: L,
): L {
  if (typeof candidate === "string") {
    const lower = candidate.toLowerCase();
    const direct = supported.find((locale) => locale.toLowerCase() === lower);
    if (direct) return direct;
  }
  for (const tag of parseAcceptList(accept)) {
    const found = matchTag(tag, supported);
    if (found) return found;
  }
  return defaultLocale;
}
