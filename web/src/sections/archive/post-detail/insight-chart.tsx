// The recorded insight history as a line chart (hidden from assistive
// technology) and the same figures as a visually hidden table.
import { useMemo } from "react";
import { CartesianGrid, Legend, Line, LineChart, Tooltip, XAxis, YAxis } from "recharts";
import { useLocale, useTranslation } from "@/i18n";
import { type ChartConfig, ChartContainer, ChartLegendContent, ChartTooltipContent, seriesColor } from "@/kits/chart";
import { metricLabel } from "../results/columns";
import { CHART_HEIGHT, chartPoints, insightSeries, type Snapshot, usesTwoAxes } from "./model";

export function InsightChart({ history, timeZone }: { history: readonly Snapshot[]; timeZone: string }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const series = useMemo(() => insightSeries(history), [history]);
  const points = useMemo(() => chartPoints(history, series), [history, series]);
  const formats = useMemo(
    () => ({
      tick: new Intl.DateTimeFormat(locale, { timeZone, month: "numeric", day: "numeric", hour: "numeric" }),
      full: new Intl.DateTimeFormat(locale, { timeZone, dateStyle: "medium", timeStyle: "short" }),
      number: new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }),
      value: new Intl.NumberFormat(locale),
    }),
    [locale, timeZone],
  );
  if (series.length === 0) return <p className="text-sm text-muted-foreground">{t("post.insightHistoryEmpty")}</p>;
  const twoAxes = usesTwoAxes(series.map((entry) => entry.key));
  const config: ChartConfig = Object.fromEntries(
    series.map((entry) => [
      entry.key,
      { label: metricLabel(entry.key, entry.label, t), color: `var(--chart-${entry.colour})` },
    ]),
  );
  const when = (value: unknown) => {
    const ms = typeof value === "string" ? Date.parse(value) : Number.NaN;
    return Number.isFinite(ms) ? ms : undefined;
  };
  const order = series.map((entry) => entry.key);
  return (
    <div data-slot="insight-chart" className="flex flex-col gap-2">
      <div aria-hidden data-slot="insight-chart-figure">
        <ChartContainer config={config} height={CHART_HEIGHT}>
          <LineChart data={points} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
            <CartesianGrid vertical={false} strokeDasharray="3 3" />
            <XAxis
              dataKey="observedAt"
              axisLine={false}
              tickLine={false}
              tick={{ fontSize: 11 }}
              interval="preserveStartEnd"
              tickFormatter={(value: unknown) => {
                const ms = when(value);
                return ms === undefined ? "" : formats.tick.format(ms);
              }}
            />
            <YAxis
              yAxisId="left"
              width={44}
              allowDecimals={false}
              axisLine={false}
              tickLine={false}
              tickFormatter={(value: number) => formats.number.format(value)}
            />
            {twoAxes ? (
              <YAxis
                yAxisId="right"
                orientation="right"
                width={36}
                allowDecimals={false}
                axisLine={false}
                tickLine={false}
                tickFormatter={(value: number) => formats.number.format(value)}
              />
            ) : null}
            <Tooltip
              content={
                <ChartTooltipContent
                  order={order}
                  labelFormatter={(label) => {
                    const ms = when(label);
                    return ms === undefined ? "" : formats.full.format(ms);
                  }}
                  valueFormatter={(value) => formats.value.format(value)}
                />
              }
            />
            <Legend content={<ChartLegendContent />} />
            {series.map((entry) => (
              <Line
                key={entry.key}
                dataKey={entry.key}
                yAxisId={entry.axis}
                type="monotone"
                stroke={seriesColor(entry.key)}
                strokeWidth={2}
                dot={{ r: 3, fill: seriesColor(entry.key) }}
                connectNulls={false}
                isAnimationActive={false}
              />
            ))}
          </LineChart>
        </ChartContainer>
      </div>
      {twoAxes ? (
        <p data-slot="insight-chart-axes" className="text-xs text-muted-foreground">
          {t("post.insightChartAxes")}
        </p>
      ) : null}
      {/* Hidden by a box around it: a table is never narrower than its columns, so one hidden itself would
          reach past the sheet's edge. */}
      <div className="sr-only">
        <table data-slot="insight-chart-table">
          <caption>{t("post.insightChartTitle")}</caption>
          <thead>
            <tr>
              <th scope="col">{t("post.insightObservedAt")}</th>
              {series.map((entry) => (
                <th key={entry.key} scope="col">
                  {config[entry.key]!.label}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {points.map((point) => (
              <tr key={point.observedAt}>
                <th scope="row">
                  {when(point.observedAt) === undefined
                    ? point.observedAt
                    : formats.full.format(when(point.observedAt))}
                </th>
                {series.map((entry) => {
                  const value = point[entry.key];
                  return (
                    <td key={entry.key}>
                      {typeof value === "number" ? formats.value.format(value) : t("post.metricUnavailable")}
                    </td>
                  );
                })}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
