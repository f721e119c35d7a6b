export {
  type ChartConfig,
  ChartContainer,
  type ChartContainerProps,
  ChartLegendContent,
  type ChartLegendContentProps,
  type ChartSeriesConfig,
  ChartTooltipContent,
  type ChartTooltipContentProps,
  seriesColor,
  USE_CHART_ERROR,
  useChart,
} from "./chart";
