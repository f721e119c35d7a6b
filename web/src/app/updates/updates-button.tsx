// The updates button of the shell's rail and header: an icon with a dot while
// an update waits, opening the update panel in a popover.
import { CircleArrowUp } from "lucide-react";
import { useState } from "react";
import {
  Button,
  Popover,
  PopoverContent,
  PopoverTrigger,
  Tooltip,
  TooltipContent,
  TooltipTrigger,
} from "@/kits/components";
import { updatesCatalogue } from "./catalogue";
import { UpdatePanel } from "./update-panel";
import { useUpdates } from "./updates-provider";

export function UpdatesButton({
  side,
  className,
  open: openProp,
  onOpenChange,
}: {
  side: "right" | "bottom";
  className?: string;
  /** The popover's open state, when its owner keeps it. */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}) {
  const { t } = updatesCatalogue.useI18n();
  const { controller, snapshot } = useUpdates();
  const [ownOpen, setOwnOpen] = useState(false);
  const open = openProp ?? ownOpen;
  const setOpen = (next: boolean) => {
    if (openProp === undefined) setOwnOpen(next);
    onOpenChange?.(next);
  };
  const offered = snapshot.notifyAvailable && snapshot.update.status === "available" ? snapshot.update.update : null;
  const label = t("appUpdates.label");
  const tooltip = offered ? t("appUpdates.available", { version: offered.version }) : label;
  return (
    <Popover
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (next) void controller.loadVersion();
      }}
    >
      <Tooltip>
        <TooltipTrigger asChild>
          <PopoverTrigger asChild>
            <Button
              variant="ghost"
              size="icon"
              aria-label={label}
              data-slot="updates-button"
              data-update-available={offered ? "" : undefined}
              className={className}
            >
              <span className="relative inline-flex">
                <CircleArrowUp aria-hidden className="size-4" />
                {offered ? (
                  <span
                    data-slot="updates-dot"
                    aria-hidden
                    className="absolute -top-0.5 -right-0.5 size-2 rounded-full bg-primary"
                  />
                ) : null}
              </span>
            </Button>
          </PopoverTrigger>
        </TooltipTrigger>
        <TooltipContent side={side}>{tooltip}</TooltipContent>
      </Tooltip>
      <PopoverContent side={side} align={side === "right" ? "end" : "end"} size="xl">
        <div role="group" aria-label={t("appUpdates.title")} className="flex flex-col gap-3">
          <h2 className="text-base font-semibold">{t("appUpdates.title")}</h2>
          <UpdatePanel onOpened={() => setOpen(false)} />
        </div>
      </PopoverContent>
    </Popover>
  );
}
