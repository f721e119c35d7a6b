// The interface's chart wrapper over the charting library: a container that
// holds the series configuration (label and colour per key) and styles the
// library's axes, grid and cursor with the theme, and the tooltip and legend
// contents that read that configuration.
import { createContext, type HTMLAttributes, type ReactNode, useContext, useId } from "react";
import { ResponsiveContainer } from "recharts";
import { cn } from "@/kits/components";

export interface ChartSeriesConfig {
  label: ReactNode;
  /** Any CSS colour, usually a theme variable such as var(--chart-1). */
  color: string;
}

export type ChartConfig = Record<string, ChartSeriesConfig>;

export const USE_CHART_ERROR = "useChart must be used within a <ChartContainer />";

const ChartContext = createContext<{ config: ChartConfig } | null>(null);

export function useChart(): { config: ChartConfig } {
  const context = useContext(ChartContext);
  if (!context) throw new Error(USE_CHART_ERROR);
  return context;
}

const cssKey = (key: string) => key.replace(/[^a-zA-Z0-9_-]/g, "_");

/** The colour variable a series' elements use: var(--color-<key>). */
export function seriesColor(key: string): string {
  return `var(--color-${cssKey(key)})`;
}

export interface ChartContainerProps extends HTMLAttributes<HTMLDivElement> {
  config: ChartConfig;
  /** The chart's height in pixels. */
  height: number;
  children: ReactNode;
}

export function ChartContainer({ config, height, className, style, children, ...rest }: ChartContainerProps) {
  const id = useId();
  const colours = Object.fromEntries(
    Object.entries(config).map(([key, series]) => [`--color-${cssKey(key)}`, series.color]),
  );
  return (
    <ChartContext.Provider value={{ config }}>
      <div
        data-slot="chart"
        data-chart={id}
        style={{ ...colours, height, ...style }}
        className={cn(
          "w-full text-xs",
          "[&_.recharts-cartesian-axis-tick_text]:fill-muted-foreground",
          "[&_.recharts-cartesian-grid_line]:stroke-border",
          "[&_.recharts-curve.recharts-tooltip-cursor]:stroke-border",
          "[&_.recharts-dot]:stroke-background [&_.recharts-surface]:outline-none",
          className,
        )}
        {...rest}
      >
        <ResponsiveContainer width="100%" height="100%">
          {children as React.ReactElement}
        </ResponsiveContainer>
      </div>
    </ChartContext.Provider>
  );
}

interface TooltipEntry {
  dataKey?: unknown;
  value?: unknown;
  color?: string;
}

export interface ChartTooltipContentProps {
  active?: boolean;
  payload?: readonly TooltipEntry[];
  label?: unknown;
  labelFormatter?: (label: unknown) => ReactNode;
  valueFormatter?: (value: number) => ReactNode;
  /** Order of the series listed; the default is the configuration's order. */
  order?: readonly string[];
}

export function ChartTooltipContent({
  active,
  payload,
  label,
  labelFormatter,
  valueFormatter = (value) => value.toLocaleString(),
  order,
}: ChartTooltipContentProps) {
  const { config } = useChart();
  if (!active || !payload || payload.length === 0) return null;
  const keys = order ?? Object.keys(config);
  const entries = payload
    .filter((entry) => typeof entry.dataKey === "string" && typeof entry.value === "number")
    .sort((a, b) => keys.indexOf(a.dataKey as string) - keys.indexOf(b.dataKey as string));
  return (
    <div
      data-slot="chart-tooltip"
      className="grid min-w-32 gap-1.5 rounded-md border border-border bg-background px-2.5 py-1.5 text-xs shadow-elevated"
    >
      {label !== undefined ? (
        <div className="font-medium">
          {labelFormatter
            ? labelFormatter(label)
            : typeof label === "string" || typeof label === "number"
              ? label
              : null}
        </div>
      ) : null}
      {entries.map((entry) => {
        const key = entry.dataKey as string;
        return (
          <div key={key} className="flex items-center gap-2">
            <span
              aria-hidden
              className="size-2 shrink-0 rounded-full"
              style={{ backgroundColor: config[key]?.color ?? entry.color }}
            />
            <span className="text-muted-foreground">{config[key]?.label ?? key}</span>
            <span className="ml-auto font-medium tabular-nums">{valueFormatter(entry.value as number)}</span>
          </div>
        );
      })}
    </div>
  );
}

export interface ChartLegendContentProps {
  payload?: readonly { dataKey?: unknown; value?: unknown; color?: string }[];
  className?: string;
}

export function ChartLegendContent({ payload, className }: ChartLegendContentProps) {
  const { config } = useChart();
  // The configuration's order, whatever order the library hands the entries in.
  const shown = payload?.map((entry) => entry.dataKey).filter((key): key is string => typeof key === "string");
  const keys = shown ? Object.keys(config).filter((key) => shown.includes(key)) : Object.keys(config);
  return (
    <ul data-slot="chart-legend" className={cn("flex flex-wrap items-center justify-center gap-3 pt-2", className)}>
      {keys.map((key) => (
        <li key={key} className="flex items-center gap-1.5">
          <span
            aria-hidden
            className="size-2.5 shrink-0 rounded-[2px]"
            style={{ backgroundColor: config[key]?.color }}
          />
          {config[key]?.label ?? key}
        </li>
      ))}
    </ul>
  );
}
