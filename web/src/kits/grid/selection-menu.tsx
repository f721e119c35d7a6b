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
import {
  createContext,
  type ReactNode,
  type RefObject,
  type SyntheticEvent,
  useContext,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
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

// The button's handlers that the menu's interactions use; the button passes each to the menu once it is set up.
const BUTTON_HANDLERS = [
  "onPointerDown",
  "onPointerEnter",
  "onMouseDown",
  "onClick",
  "onKeyDown",
  "onKeyUp",
  "onFocus",
] as const;
type ButtonHandler = (event: SyntheticEvent) => void;
type ButtonHandlers = Record<(typeof BUTTON_HANDLERS)[number], ButtonHandler>;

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
  // The menu's positioning, dismissal and keyboard handling are set up when the button is first approached (the
  // pointer over it, focus on it): a grid draws its header without them, and most grids never open this menu.
  const [engaged, setEngaged] = useState(false);
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const buttonId = useId();
  const menuId = useId();
  const menuHandlers = useRef<Partial<ButtonHandlers>>({});
  const handlers = useMemo(() => {
    let approached = false;
    const forward = {} as ButtonHandlers;
    for (const name of BUTTON_HANDLERS)
      forward[name] = (event) => {
        if (!approached) {
          approached = true;
          setEngaged(true);
        }
        const handler = menuHandlers.current[name];
        if (handler) handler(event);
        // A press before the menu was set up (one not preceded by the pointer or focus) opens it.
        else if (name === "onClick") setOpen(true);
      };
    return forward;
  }, []);

  return (
    <>
      <button
        ref={button}
        type="button"
        id={buttonId}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open ? "true" : "false"}
        aria-controls={open ? menuId : undefined}
        className="rounded p-0.5 hover:bg-muted"
        data-state={shown ? "open" : "closed"}
        {...handlers}
      >
        <ChevronDown aria-hidden className="size-3.5" />
      </button>
      {engaged && (
        <MenuSurface
          button={button}
          menuId={menuId}
          menuHandlers={menuHandlers}
          open={open}
          onOpenChange={setOpen}
          onShownChange={setShown}
          label={label}
          choices={choices}
          attributes={attributes}
        />
      )}
    </>
  );
}

function MenuSurface({
  button,
  menuId,
  menuHandlers,
  open,
  onOpenChange,
  onShownChange,
  label,
  choices,
  attributes,
}: {
  button: RefObject<HTMLButtonElement | null>;
  menuId: string;
  menuHandlers: RefObject<Partial<ButtonHandlers>>;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onShownChange: (shown: boolean) => void;
  label: string;
  choices: SelectionMenuChoice[];
  attributes?: Record<string, string>;
}) {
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
    onOpenChange,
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
  useLayoutEffect(() => refs.setReference(button.current), [refs, button]);
  const floating = useFloatingLayer({ open, reference: nodes.reference as Element | null, handlesEscape: true });
  const shown = open && floating.open;
  useLayoutEffect(() => onShownChange(shown), [onShownChange, shown]);

  const { getReferenceProps, getFloatingProps, getItemProps } = useInteractions([
    useClick(context),
    useDismiss(context),
    useRole(context, { role: "menu" }),
    useListNavigation(context, { listRef: elements, activeIndex, onNavigate: setActiveIndex, loop: true }),
    useTypeahead(context, { listRef: labels, activeIndex, onMatch: (index) => open && setActiveIndex(index) }),
  ]);
  const referenceProps = getReferenceProps();
  useLayoutEffect(() => {
    const next: Partial<ButtonHandlers> = {};
    for (const name of BUTTON_HANDLERS)
      if (typeof referenceProps[name] === "function") next[name] = referenceProps[name] as ButtonHandler;
    menuHandlers.current = next;
  });

  const choose = (choice: SelectionMenuChoice) => {
    choice.onSelect();
    onOpenChange(false);
  };

  if (!shown) return null;
  return (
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
          id={menuId}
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
