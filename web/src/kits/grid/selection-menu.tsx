// The selection column's base menu: a button in the header that opens three
// choices (all matching rows, loaded rows, none). Positioning, dismissal and
// focus handling come from Floating UI; the overlay manager gives the menu its
// stacking order so it sits above the grid and any surface the grid is in.
import {
  autoUpdate,
  flip,
  FloatingFocusManager,
  FloatingList,
  FloatingPortal,
  offset,
  shift,
  size,
  useClick,
  useDismiss,
  useFloating,
  useInteractions,
  useListItem,
  useListNavigation,
  useRole,
  useTypeahead,
} from "@floating-ui/react";
import { ChevronDown } from "lucide-react";
import { createContext, type ReactNode, useContext, useRef, useState } from "react";
import { useFloatingLayer } from "@/kits/overlay";

export interface SelectionMenuChoice {
  label: string;
  description: string;
  onSelect: () => void;
}

interface ItemContext {
  activeIndex: number | null;
  getItemProps: ReturnType<typeof useInteractions>["getItemProps"];
  choose: (choice: SelectionMenuChoice) => void;
}

const MenuItems = createContext<ItemContext | null>(null);

export function SelectionMenu({
  label,
  choices,
  attributes,
}: {
  label: string;
  choices: SelectionMenuChoice[];
  /** Extra attributes of the menu surface (the grid's colour theme). */
  attributes?: Record<string, string>;
}) {
  const [open, setOpen] = useState(false);
  const [activeIndex, setActiveIndex] = useState<number | null>(null);
  const [maxHeight, setMaxHeight] = useState<number | null>(null);
  const elements = useRef<Array<HTMLElement | null>>([]);
  const labels = useRef<Array<string | null>>(choices.map((choice) => choice.label));
  labels.current = choices.map((choice) => choice.label);

  const {
    refs,
    floatingStyles,
    context,
    elements: nodes,
  } = useFloating({
    open,
    onOpenChange: setOpen,
    placement: "bottom-start",
    whileElementsMounted: autoUpdate,
    middleware: [
      offset(4),
      flip({ padding: 8 }),
      shift({ padding: 8 }),
      size({
        padding: 8,
        apply: ({ availableHeight }) => setMaxHeight(Math.max(0, availableHeight)),
      }),
    ],
  });
  const floating = useFloatingLayer({ open, reference: nodes.reference as Element | null, handlesEscape: true });
  const shown = open && floating.open;

  const { getReferenceProps, getFloatingProps, getItemProps } = useInteractions([
    useClick(context),
    useDismiss(context),
    useRole(context, { role: "menu" }),
    useListNavigation(context, { listRef: elements, activeIndex, onNavigate: setActiveIndex, loop: true }),
    useTypeahead(context, { listRef: labels, activeIndex, onMatch: (index) => open && setActiveIndex(index) }),
  ]);

  const choose = (choice: SelectionMenuChoice) => {
    choice.onSelect();
    setOpen(false);
  };

  return (
    <>
      <button
        ref={refs.setReference}
        type="button"
        aria-label={label}
        className="rounded p-0.5 hover:bg-muted"
        data-state={shown ? "open" : "closed"}
        {...getReferenceProps()}
      >
        <ChevronDown aria-hidden className="size-3.5" />
      </button>
      {shown && (
        <FloatingPortal>
          <FloatingFocusManager context={context} modal={false}>
            <div
              ref={(node) => {
                refs.setFloating(node);
                floating.content.ref(node);
              }}
              aria-label={label}
              data-slot="grid-selection-menu"
              {...attributes}
              className="min-w-40 overflow-y-auto rounded-lg border border-border bg-popover p-1 text-foreground shadow-elevated outline-none"
              style={{
                ...floatingStyles,
                zIndex: floating.content.zIndex,
                ...(maxHeight === null ? {} : { maxHeight }),
              }}
              {...getFloatingProps()}
            >
              <MenuItems.Provider value={{ activeIndex, getItemProps, choose }}>
                <FloatingList elementsRef={elements} labelsRef={labels}>
                  {choices.map((choice) => (
                    <SelectionMenuItem key={choice.label} choice={choice} />
                  ))}
                </FloatingList>
              </MenuItems.Provider>
            </div>
          </FloatingFocusManager>
        </FloatingPortal>
      )}
    </>
  );
}

function SelectionMenuItem({ choice }: { choice: SelectionMenuChoice }): ReactNode {
  const menu = useContext(MenuItems)!;
  const { ref, index } = useListItem({ label: choice.label });
  const active = menu.activeIndex === index;
  return (
    <button
      ref={ref}
      type="button"
      role="menuitem"
      tabIndex={active ? 0 : -1}
      data-highlighted={active ? "" : undefined}
      className="relative flex min-h-9 w-full cursor-default items-center gap-2 rounded-md px-2 text-left text-sm outline-none select-none data-[highlighted]:bg-tertiary-hover"
      {...menu.getItemProps({ onClick: () => menu.choose(choice) })}
    >
      <span className="flex flex-col">
        <span>{choice.label}</span>
        <span className="text-xs text-muted-foreground">{choice.description}</span>
      </span>
    </button>
  );
}
