// The editor a cell shows while its value is edited.
import { useLayoutEffect, useRef } from "react";

/** The text box of a cell being edited: Enter commits, Escape cancels, leaving it commits. */
export function CellEditor(props: {
  label: string;
  initial: string;
  onCommit: (text: string) => void;
  onCancel: () => void;
  onDone: () => void;
}) {
  const done = useRef(false);
  const inputRef = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);
  const end = (commit: boolean, byKey: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) props.onCommit(inputRef.current?.value ?? "");
    else props.onCancel();
    // Focus goes back to the cell only when the keyboard ended the edit, never away from where the user went.
    if (byKey) props.onDone();
  };
  return (
    <input
      ref={inputRef}
      data-grid-editor=""
      aria-label={props.label}
      defaultValue={props.initial}
      className="h-full w-full min-w-0 bg-background px-1 text-sm outline-none ring-2 ring-ring ring-inset"
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          end(event.key === "Enter", true);
        }
      }}
      onBlur={() => end(true, false)}
    />
  );
}
