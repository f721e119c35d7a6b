import { Search } from "lucide-react";
import { type KeyboardEvent, useRef, useState } from "react";
import { Button, isComposing } from "@/kits/components";
import { fieldVariants } from "@/kits/components/field-styles";
import { useI18n } from "@/i18n";

export interface CaptionSearchProps {
  /** The caption search the archive applied. */
  value: string;
  /** Each text the user settles on; the archive applies it after its own pause. */
  onReport(text: string): void;
  /** Enter and the button: apply now. */
  onApply(text: string): void;
  className?: string;
}

/** How many of the box's own texts are remembered while the archive catches up. */
const MAX_SENT = 64;

/**
 * The toolbar's caption search. While an input method composes, the text
 * shows but is not reported; the composed text is reported once at its end.
 */
export function CaptionSearch({ value, onReport, onApply, className }: CaptionSearchProps) {
  const { t } = useI18n();
  const [text, setText] = useState(value);
  const [applied, setApplied] = useState(value);
  const composing = useRef(false);
  // The texts this box reported or applied that the archive has not shown back yet, oldest first.
  const sent = useRef<string[]>([]);
  const send = (report: (text: string) => void, next: string) => {
    sent.current.push(next.trim());
    if (sent.current.length > MAX_SENT) sent.current.shift();
    report(next);
  };
  // The box's own text coming back (the pause ended while more was typed) keeps what is typed now; a
  // caption search applied from elsewhere (a saved view, clearing the filters) replaces the box's text,
  // unless the box already says the same.
  if (applied !== value) {
    setApplied(value);
    const own = sent.current.lastIndexOf(value);
    if (own >= 0) sent.current.splice(0, own + 1);
    else {
      sent.current = [];
      if (text.trim() !== value) setText(value);
    }
  }
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter" || composing.current || isComposing(event)) return;
    event.preventDefault();
    send(onApply, event.currentTarget.value);
  };
  return (
    <div data-zadodad-tour="archive-search" className={className}>
      <div className="relative flex items-center gap-1">
        <Search aria-hidden className="pointer-events-none absolute left-2.5 size-4 text-muted-foreground" />
        <input
          type="search"
          aria-label={t("archive.searchLabel")}
          placeholder={t("archive.searchPlaceholder")}
          value={text}
          autoComplete="off"
          className={fieldVariants({ size: "sm", className: "pl-8" })}
          onChange={(event) => {
            setText(event.target.value);
            if (!composing.current) send(onReport, event.target.value);
          }}
          onCompositionStart={() => {
            composing.current = true;
          }}
          onCompositionEnd={(event) => {
            composing.current = false;
            const final = event.currentTarget.value;
            setText(final);
            send(onReport, final);
          }}
          onKeyDown={onKeyDown}
        />
        <Button type="button" size="sm" variant="outline" onClick={() => send(onApply, text)}>
          {t("common.search")}
        </Button>
      </div>
    </div>
  );
}
