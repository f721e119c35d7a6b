// What a list shows while it could not be read: why, in its own words, beside the Try again that reads it again.
// Never an empty list, and never a count of what is not shown: a notice fades, this stays until the list reads.
import { useId } from "react";
import { Button } from "./button";
import { cn } from "./cn";

export interface UnreadListProps {
  /** The failure's own text (the worker's or the core's message, else the list's fallback). */
  reason: string;
  /**
   * "Try again", in the catalogue of the list's section, and what it does. Left out where another list read by
   * the same request offers it (one Try again for one read).
   */
  retryLabel?: string;
  onRetry?: () => void;
  className?: string;
}

export function UnreadList({ reason, retryLabel, onRetry, className }: UnreadListProps) {
  const reasonId = useId();
  return (
    <div data-list-unread="" className={cn("flex flex-wrap items-center gap-2", className)}>
      <p id={reasonId} role="status" className="wrap-long-words min-w-0 text-sm text-destructive-foreground">
        {reason}
      </p>
      {/* Described by the reason, so a screen reader that reaches the button hears why it is there. */}
      {retryLabel !== undefined && onRetry ? (
        <Button
          type="button"
          size="sm"
          variant="outline"
          intent="tertiary"
          aria-describedby={reasonId}
          onClick={onRetry}
        >
          {retryLabel}
        </Button>
      ) : null}
    </div>
  );
}
