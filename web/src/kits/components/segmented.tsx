import { motion } from "motion/react";
import { RadioGroup as RadioPrimitive } from "radix-ui";
import { type ComponentProps, createContext, useContext, useId, useState } from "react";
import { useReducedMotion } from "./breakpoints";
import { cn } from "./cn";

export const SEGMENT_SPRING = { type: "spring", stiffness: 360, damping: 32, mass: 0.6 } as const;

const SegmentedContext = createContext<{ value: string; group: string } | null>(null);

export interface SegmentedRootProps extends Omit<
  ComponentProps<typeof RadioPrimitive.Root>,
  "value" | "defaultValue" | "onValueChange"
> {
  value?: string;
  defaultValue?: string;
  onValueChange?: (value: string) => void;
}

/** A single choice that cannot be cleared. */
export function SegmentedRoot({ value, defaultValue = "", onValueChange, className, ...rest }: SegmentedRootProps) {
  const [internal, setInternal] = useState(defaultValue);
  const current = value ?? internal;
  const group = useId();
  return (
    <SegmentedContext.Provider value={{ value: current, group }}>
      <RadioPrimitive.Root
        data-slot="segmented"
        orientation="horizontal"
        value={current}
        onValueChange={(next) => {
          if (!next) return;
          if (value === undefined) setInternal(next);
          onValueChange?.(next);
        }}
        className={cn("inline-flex h-9 items-center gap-0.5 rounded-lg bg-muted p-0.5", className)}
        {...rest}
      />
    </SegmentedContext.Provider>
  );
}

export function SegmentedItem({ value, className, children, ...rest }: ComponentProps<typeof RadioPrimitive.Item>) {
  const context = useContext(SegmentedContext);
  if (!context) throw new Error("Segmented components must be wrapped in <SegmentedRoot>");
  const reduced = useReducedMotion();
  const active = context.value === value;
  return (
    <RadioPrimitive.Item
      data-slot="segmented-item"
      value={value}
      className={cn(
        "relative inline-flex h-full min-w-16 items-center justify-center rounded-md px-3 text-sm font-medium text-muted-foreground outline-none focus-visible:ring-2 focus-visible:ring-ring-focus data-[state=checked]:text-foreground",
        className,
      )}
      {...rest}
    >
      {active ? (
        <motion.span
          data-slot="segmented-indicator"
          layoutId={`segmented-${context.group}`}
          transition={reduced ? { duration: 0 } : SEGMENT_SPRING}
          className="absolute inset-0 rounded-md bg-background shadow-rest"
        />
      ) : null}
      <span data-slot="segmented-content" className="relative">
        {children}
      </span>
    </RadioPrimitive.Item>
  );
}
