// An "archive.search" reply carries each metric label once, in `metricLabels`
// (key → label), rather than on every post's metric entries: a page of 100
// posts otherwise repeats the same labels a thousand times. The interface
// reads post summaries with each metric's label on it; this puts them back.

type Entry = Record<string, unknown>;

const isEntry = (value: unknown): value is Entry =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The reply with every item's metrics labelled from its `metricLabels`; anything else is left as it is. */
export function withMetricLabels(reply: unknown): unknown {
  if (!isEntry(reply) || !Array.isArray(reply.items)) return reply;
  const { metricLabels, ...rest } = reply;
  if (!isEntry(metricLabels)) return reply;
  const labelOf = (metric: Entry) => {
    const key = metric.key;
    return typeof key === "string" && Object.hasOwn(metricLabels, key) ? metricLabels[key] : metric.label;
  };
  const items = reply.items.map((item: unknown) =>
    isEntry(item) && Array.isArray(item.metrics)
      ? {
          ...item,
          metrics: item.metrics.map((metric: unknown) =>
            isEntry(metric) ? { ...metric, label: labelOf(metric) } : metric,
          ),
        }
      : item,
  );
  return { ...rest, items };
}
