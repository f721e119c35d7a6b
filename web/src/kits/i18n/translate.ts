export type Table = Readonly<Record<string, string>>;
export type Values = Readonly<Record<string, unknown>>;

const PLACEHOLDER = /\{([^{}]+)\}/g;

/** Fills "{name}" with own properties of `values`; other placeholders stay as they are. */
export function fillTemplate(template: string, values?: Values | null): string {
  if (!values) return template;
  return template.replace(PLACEHOLDER, (whole, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}
