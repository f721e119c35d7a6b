// The kit's floating overlays: popover, tooltip, select, dropdown menu and
// context menu. Each is a layer of the overlay manager anchored to its trigger.
import { Check, ChevronDown } from "lucide-react";
import {
  ContextMenu as ContextMenuPrimitive,
  DropdownMenu as MenuPrimitive,
  Popover as PopoverPrimitive,
  Select as SelectPrimitive,
  Tooltip as TooltipPrimitive,
} from "radix-ui";
import {
  type ComponentProps,
  createContext,
  type ReactNode,
  useContext,
  useId,
  useLayoutEffect,
  useState,
} from "react";
import { type CollisionPadding, collisionPaddingWithSafeArea, useLayerContent, useSafeArea } from "@/kits/overlay";
import { cn, tv } from "./cn";
import { fieldStateAttributes, type FieldStateProps, fieldVariants } from "./field-styles";
import { createOverlayContext, useTriggerRef } from "./layered";
import { ownsName, useTriggerName, withoutNameKeys } from "./overlay-name";

const surface =
  "overflow-hidden rounded-lg border border-border bg-popover text-foreground shadow-elevated outline-none data-[state=open]:animate-fade-in";

/* ---------------------------------------------------------------- popover */

const PopoverFamily = createOverlayContext("Popover components must be wrapped in <Popover>");

export interface PopoverProps {
  open?: boolean;
  defaultOpen?: boolean;
  onOpenChange?: (open: boolean) => void;
  modal?: boolean;
  children?: ReactNode;
}

const PopoverSettings = createContext({ modal: false, lockScroll: false });

function pageScrollLocked(): boolean {
  return typeof document !== "undefined" && document.body.hasAttribute("data-scroll-locked");
}

/** A floating layer (modal layer when modal) that locks page scrolling only when the page was already locked. */
export function Popover({ modal = false, children, ...rest }: PopoverProps) {
  return (
    <PopoverFamily.Root role={modal ? "modal" : "floating"} {...rest}>
      {(overlay) => (
        <PopoverBody modal={modal} overlay={overlay}>
          {children}
        </PopoverBody>
      )}
    </PopoverFamily.Root>
  );
}

function PopoverBody({
  modal,
  overlay,
  children,
}: {
  modal: boolean;
  overlay: ReturnType<typeof PopoverFamily.useOverlay>;
  children?: ReactNode;
}) {
  const [lockScroll, setLockScroll] = useState(false);
  useLayoutEffect(() => {
    if (overlay.open) setLockScroll(pageScrollLocked());
  }, [overlay.open]);
  return (
    <PopoverSettings.Provider value={{ modal, lockScroll }}>
      <PopoverPrimitive.Root open={overlay.open} onOpenChange={overlay.setOpen} modal={modal && lockScroll}>
        {children}
      </PopoverPrimitive.Root>
    </PopoverSettings.Provider>
  );
}

export function PopoverTrigger({ ref, ...props }: ComponentProps<typeof PopoverPrimitive.Trigger>) {
  const { setTrigger } = PopoverFamily.useOverlay();
  // An id, so that a popover without a name of its own can be labelled by its trigger (a child's own id wins).
  const id = useId();
  return (
    <PopoverPrimitive.Trigger data-slot="popover-trigger" ref={useTriggerRef(setTrigger, ref)} id={id} {...props} />
  );
}

export function PopoverAnchor({ ref, ...props }: ComponentProps<typeof PopoverPrimitive.Anchor>) {
  const { setTrigger } = PopoverFamily.useOverlay();
  return <PopoverPrimitive.Anchor ref={useTriggerRef(setTrigger, ref)} {...props} />;
}

const popoverContent = tv({
  base: `${surface} p-3`,
  variants: {
    size: {
      trigger: "w-(--radix-popover-trigger-width)",
      xs: "w-48",
      sm: "w-60",
      md: "w-72",
      lg: "w-80",
      xl: "w-96",
      "2xl": "w-[28rem]",
    },
  },
  defaultVariants: { size: "md" },
});

export interface PopoverContentProps extends Omit<ComponentProps<typeof PopoverPrimitive.Content>, "collisionPadding"> {
  size?: "trigger" | "xs" | "sm" | "md" | "lg" | "xl" | "2xl";
  collisionPadding?: CollisionPadding;
}

export function PopoverContent({
  size,
  className,
  sideOffset = 4,
  align = "center",
  collisionPadding,
  onEscapeKeyDown,
  onCloseAutoFocus,
  style,
  ...rest
}: PopoverContentProps) {
  const { layer, trigger } = PopoverFamily.useOverlay();
  const attach = useLayerContent(layer);
  const safeArea = useSafeArea();
  // A popover is a dialog to assistive technology: one given no usable name of its own (no key, or one given as
  // undefined or blank) is named as its trigger is, also when the trigger becomes known or is renamed later, so that
  // it never opens as a dialog without a name.
  const named = ownsName(rest);
  const fallback = useTriggerName(trigger, !named);
  const props = named ? rest : withoutNameKeys(rest);
  return (
    <PopoverPrimitive.Portal>
      <PopoverPrimitive.Content
        ref={attach.ref}
        data-slot="popover-content"
        sideOffset={sideOffset}
        align={align}
        collisionPadding={collisionPaddingWithSafeArea(collisionPadding, safeArea)}
        onEscapeKeyDown={(event) => {
          layer.deferEscape(event);
          onEscapeKeyDown?.(event);
        }}
        onCloseAutoFocus={(event) => leaveFocusMovedOn(event, onCloseAutoFocus)}
        className={popoverContent({ size, className })}
        style={{ ...style, zIndex: attach.zIndex }}
        {...props}
        {...(named ? {} : fallback)}
      />
    </PopoverPrimitive.Portal>
  );
}

/**
 * A menu or popover gives the focus back to its trigger once it has gone (after its closing animation), unless the
 * person has meanwhile put the focus on another control: that stays where they put it.
 */
function leaveFocusMovedOn(event: Event, own?: (event: Event) => void) {
  own?.(event);
  if (event.defaultPrevented) return;
  const active = document.activeElement;
  if (active !== null && active !== document.body && active !== document.documentElement) event.preventDefault();
}

export const PopoverClose = PopoverPrimitive.Close;

/* ---------------------------------------------------------------- tooltip */

export function TooltipProvider({ delayDuration = 300, ...rest }: ComponentProps<typeof TooltipPrimitive.Provider>) {
  return <TooltipPrimitive.Provider delayDuration={delayDuration} {...rest} />;
}

const TooltipFamily = createOverlayContext("Tooltip components must be wrapped in <Tooltip>");

export function Tooltip({
  open,
  defaultOpen,
  onOpenChange,
  children,
  ...rest
}: ComponentProps<typeof TooltipPrimitive.Root>) {
  return (
    <TooltipFamily.Root
      role="floating"
      open={open}
      defaultOpen={defaultOpen}
      onOpenChange={onOpenChange}
      handlesEscape={false}
      passive
    >
      {(overlay) => (
        <TooltipPrimitive.Root open={overlay.open} onOpenChange={overlay.setOpen} {...rest}>
          {children}
        </TooltipPrimitive.Root>
      )}
    </TooltipFamily.Root>
  );
}

export function TooltipTrigger({ ref, ...props }: ComponentProps<typeof TooltipPrimitive.Trigger>) {
  const { setTrigger } = TooltipFamily.useOverlay();
  return <TooltipPrimitive.Trigger data-slot="tooltip-trigger" ref={useTriggerRef(setTrigger, ref)} {...props} />;
}

export function TooltipContent({
  className,
  sideOffset = 4,
  style,
  ...rest
}: ComponentProps<typeof TooltipPrimitive.Content>) {
  const { layer } = TooltipFamily.useOverlay();
  const attach = useLayerContent(layer);
  return (
    <TooltipPrimitive.Portal>
      <TooltipPrimitive.Content
        ref={attach.ref}
        data-slot="tooltip-content"
        sideOffset={sideOffset}
        className={cn(
          "rounded-md bg-foreground px-2 py-1 text-xs text-background shadow-soft data-[state=delayed-open]:animate-fade-in",
          className,
        )}
        style={{ ...style, zIndex: attach.zIndex }}
        {...rest}
      />
    </TooltipPrimitive.Portal>
  );
}

/* ---------------------------------------------------------------- select */

const SelectFamily = createOverlayContext("Select components must be wrapped in <Select>");
const SelectSettings = createContext<{
  size: "sm" | "md" | "lg";
  readOnly: boolean;
  renderValue?: ((value: string) => ReactNode) | undefined;
  value: string | undefined;
}>({
  size: "md",
  readOnly: false,
  value: undefined,
});

export interface SelectProps extends Omit<ComponentProps<typeof SelectPrimitive.Root>, "dir"> {
  size?: "sm" | "md" | "lg";
  /** A read-only select shows its value but cannot open or change. */
  readOnly?: boolean;
  /** Renders the chosen value in the trigger. */
  renderValue?: (value: string) => ReactNode;
}

export function Select({
  open,
  defaultOpen,
  onOpenChange,
  size = "md",
  readOnly = false,
  renderValue,
  value,
  defaultValue,
  onValueChange,
  children,
  ...rest
}: SelectProps) {
  const [internalValue, setInternalValue] = useState(defaultValue);
  const current = value ?? internalValue;
  return (
    <SelectFamily.Root role="floating" open={open} defaultOpen={defaultOpen} onOpenChange={onOpenChange}>
      {(overlay) => (
        <SelectSettings.Provider value={{ size, readOnly, renderValue, value: current }}>
          <SelectPrimitive.Root
            open={overlay.open && !readOnly}
            onOpenChange={(next) => {
              if (readOnly && next) return;
              overlay.setOpen(next);
            }}
            value={current ?? ""}
            onValueChange={(next) => {
              if (readOnly) return;
              if (value === undefined) setInternalValue(next);
              onValueChange?.(next);
            }}
            {...rest}
          >
            {children}
          </SelectPrimitive.Root>
        </SelectSettings.Provider>
      )}
    </SelectFamily.Root>
  );
}

export interface SelectTriggerProps
  extends ComponentProps<typeof SelectPrimitive.Trigger>, Omit<FieldStateProps, "size"> {}

export function SelectTrigger({ ref, className, children, variant, error, success, ...rest }: SelectTriggerProps) {
  const { setTrigger } = SelectFamily.useOverlay();
  const triggerRef = useTriggerRef(setTrigger, ref);
  const { size, readOnly } = useContext(SelectSettings);
  return (
    <SelectPrimitive.Trigger
      ref={triggerRef}
      data-slot="select-trigger"
      aria-readonly={readOnly || undefined}
      {...fieldStateAttributes({ error, success, readOnly, disabled: rest.disabled })}
      className={fieldVariants({
        size,
        variant,
        error: Boolean(error),
        success: Boolean(success),
        className: cn(
          "flex items-center justify-between gap-2 text-left data-[placeholder]:text-muted-foreground [&>span]:truncate",
          className,
        ),
      })}
      {...rest}
    >
      {children}
      <SelectPrimitive.Icon asChild>
        <ChevronDown aria-hidden className="size-4 shrink-0 text-muted-foreground" />
      </SelectPrimitive.Icon>
    </SelectPrimitive.Trigger>
  );
}

export function SelectValue({ placeholder, ...rest }: ComponentProps<typeof SelectPrimitive.Value>) {
  const { renderValue, value } = useContext(SelectSettings);
  return (
    <SelectPrimitive.Value data-slot="select-value" placeholder={placeholder} {...rest}>
      {renderValue && value ? renderValue(value) : rest.children}
    </SelectPrimitive.Value>
  );
}

export interface SelectContentProps extends ComponentProps<typeof SelectPrimitive.Content> {
  /** "trigger": exactly the trigger's width; "content": at least the trigger's width, growing with the options. */
  width?: "trigger" | "content";
}

export function SelectContent({
  className,
  children,
  width = "trigger",
  style,
  sideOffset = 4,
  onEscapeKeyDown,
  ...rest
}: SelectContentProps) {
  const { layer } = SelectFamily.useOverlay();
  const attach = useLayerContent(layer);
  return (
    <SelectPrimitive.Portal>
      <SelectPrimitive.Content
        ref={attach.ref}
        data-slot="select-content"
        position="popper"
        sideOffset={sideOffset}
        onEscapeKeyDown={(event) => {
          layer.deferEscape(event);
          onEscapeKeyDown?.(event);
        }}
        className={cn(
          surface,
          "max-h-(--radix-select-content-available-height)",
          width === "trigger" ? "w-(--radix-select-trigger-width)" : "min-w-(--radix-select-trigger-width)",
          className,
        )}
        style={{ ...style, zIndex: attach.zIndex }}
        {...rest}
      >
        <SelectPrimitive.Viewport data-slot="select-viewport" className="p-1">
          {children}
        </SelectPrimitive.Viewport>
      </SelectPrimitive.Content>
    </SelectPrimitive.Portal>
  );
}

const itemBase =
  "relative flex w-full cursor-default items-center gap-2 rounded-md pr-8 pl-2 text-sm outline-none select-none data-[disabled]:pointer-events-none data-[disabled]:opacity-50 data-[highlighted]:bg-tertiary-hover";
const itemSize = { sm: "min-h-8", md: "min-h-9", lg: "min-h-10" } as const;

export function SelectItem({ className, children, ...rest }: ComponentProps<typeof SelectPrimitive.Item>) {
  const { size } = useContext(SelectSettings);
  return (
    <SelectPrimitive.Item data-slot="select-item" className={cn(itemBase, itemSize[size], className)} {...rest}>
      <SelectPrimitive.ItemText>{children}</SelectPrimitive.ItemText>
      <SelectPrimitive.ItemIndicator className="absolute right-2 inline-flex">
        <Check aria-hidden className="size-4" />
      </SelectPrimitive.ItemIndicator>
    </SelectPrimitive.Item>
  );
}

/* ---------------------------------------------------------------- menus */

const MenuFamily = createOverlayContext("DropdownMenu parts must be used within DropdownMenu.");
const MenuSize = createContext<"sm" | "md" | "lg">("md");

export function DropdownMenu({
  open,
  defaultOpen,
  onOpenChange,
  size = "md",
  children,
  ...rest
}: ComponentProps<typeof MenuPrimitive.Root> & { size?: "sm" | "md" | "lg" }) {
  return (
    <MenuFamily.Root role="floating" open={open} defaultOpen={defaultOpen} onOpenChange={onOpenChange}>
      {(overlay) => (
        <MenuSize.Provider value={size}>
          <MenuPrimitive.Root open={overlay.open} onOpenChange={overlay.setOpen} {...rest}>
            {children}
          </MenuPrimitive.Root>
        </MenuSize.Provider>
      )}
    </MenuFamily.Root>
  );
}

export function DropdownMenuTrigger({ ref, ...props }: ComponentProps<typeof MenuPrimitive.Trigger>) {
  const { setTrigger } = MenuFamily.useOverlay();
  return <MenuPrimitive.Trigger data-slot="dropdown-menu-trigger" ref={useTriggerRef(setTrigger, ref)} {...props} />;
}

export function DropdownMenuContent({
  className,
  sideOffset = 4,
  style,
  children,
  onEscapeKeyDown,
  onCloseAutoFocus,
  ...rest
}: ComponentProps<typeof MenuPrimitive.Content>) {
  const { layer } = MenuFamily.useOverlay();
  const attach = useLayerContent(layer);
  return (
    <MenuPrimitive.Portal>
      <MenuPrimitive.Content
        ref={attach.ref}
        data-slot="dropdown-menu-content"
        sideOffset={sideOffset}
        onEscapeKeyDown={(event) => {
          layer.deferEscape(event);
          onEscapeKeyDown?.(event);
        }}
        onCloseAutoFocus={(event) => leaveFocusMovedOn(event, onCloseAutoFocus)}
        className={cn(surface, "min-w-40", className)}
        style={{ ...style, zIndex: attach.zIndex }}
        {...rest}
      >
        <div
          data-slot="dropdown-menu-viewport"
          className="max-h-(--radix-dropdown-menu-content-available-height) overflow-y-auto p-1"
        >
          {children}
        </div>
      </MenuPrimitive.Content>
    </MenuPrimitive.Portal>
  );
}

function useMenuPart() {
  MenuFamily.useOverlay();
  return useContext(MenuSize);
}

export function DropdownMenuItem({ className, ...rest }: ComponentProps<typeof MenuPrimitive.Item>) {
  const size = useMenuPart();
  return (
    <MenuPrimitive.Item
      data-slot="dropdown-menu-item"
      data-size={size}
      className={cn(itemBase, "pr-2", itemSize[size], className)}
      {...rest}
    />
  );
}

export function DropdownMenuCheckboxItem({
  className,
  children,
  ...rest
}: ComponentProps<typeof MenuPrimitive.CheckboxItem>) {
  const size = useMenuPart();
  return (
    <MenuPrimitive.CheckboxItem
      data-slot="dropdown-menu-checkbox-item"
      data-size={size}
      className={cn(itemBase, "pl-8", itemSize[size], className)}
      {...rest}
    >
      <MenuPrimitive.ItemIndicator className="absolute left-2 inline-flex">
        <Check aria-hidden className="size-4" />
      </MenuPrimitive.ItemIndicator>
      {children}
    </MenuPrimitive.CheckboxItem>
  );
}

export const DropdownMenuRadioGroup = MenuPrimitive.RadioGroup;

export function DropdownMenuRadioItem({
  className,
  children,
  ...rest
}: ComponentProps<typeof MenuPrimitive.RadioItem>) {
  const size = useMenuPart();
  return (
    <MenuPrimitive.RadioItem
      data-slot="dropdown-menu-radio-item"
      data-size={size}
      className={cn(itemBase, "pl-8", itemSize[size], className)}
      {...rest}
    >
      <MenuPrimitive.ItemIndicator className="absolute left-3 inline-flex">
        <span data-slot="dropdown-menu-radio-dot" className="size-2 rounded-full bg-current" />
      </MenuPrimitive.ItemIndicator>
      {children}
    </MenuPrimitive.RadioItem>
  );
}

export function DropdownMenuLabel({ className, ...rest }: ComponentProps<typeof MenuPrimitive.Label>) {
  useMenuPart();
  return (
    <MenuPrimitive.Label
      data-slot="dropdown-menu-label"
      className={cn("px-2 py-1.5 text-xs font-medium text-muted-foreground", className)}
      {...rest}
    />
  );
}

export function DropdownMenuSeparator({ className, ...rest }: ComponentProps<typeof MenuPrimitive.Separator>) {
  useMenuPart();
  return (
    <MenuPrimitive.Separator
      data-slot="dropdown-menu-separator"
      className={cn("-mx-1 my-1 h-px bg-border", className)}
      {...rest}
    />
  );
}

const ContextFamily = createOverlayContext("ContextMenu parts must be used within ContextMenu.");

/** Opens at the pointer; the primitive owns its open state and the layer follows it. */
export function ContextMenu({ onOpenChange, children, ...rest }: ComponentProps<typeof ContextMenuPrimitive.Root>) {
  const [open, setOpen] = useState(false);
  return (
    <ContextFamily.Root role="floating" open={open}>
      {() => (
        <ContextMenuPrimitive.Root
          onOpenChange={(next) => {
            setOpen(next);
            onOpenChange?.(next);
          }}
          {...rest}
        >
          {children}
        </ContextMenuPrimitive.Root>
      )}
    </ContextFamily.Root>
  );
}

export function ContextMenuTrigger({ ref, ...props }: ComponentProps<typeof ContextMenuPrimitive.Trigger>) {
  const { setTrigger } = ContextFamily.useOverlay();
  return (
    <ContextMenuPrimitive.Trigger data-slot="context-menu-trigger" ref={useTriggerRef(setTrigger, ref)} {...props} />
  );
}

export function ContextMenuContent({
  className,
  style,
  onEscapeKeyDown,
  ...rest
}: ComponentProps<typeof ContextMenuPrimitive.Content>) {
  const { layer } = ContextFamily.useOverlay();
  const attach = useLayerContent(layer);
  return (
    <ContextMenuPrimitive.Portal>
      <ContextMenuPrimitive.Content
        ref={attach.ref}
        data-slot="context-menu-content"
        onEscapeKeyDown={(event) => {
          layer.deferEscape(event);
          onEscapeKeyDown?.(event);
        }}
        className={cn(surface, "min-w-40 p-1", className)}
        style={{ ...style, zIndex: attach.zIndex }}
        {...rest}
      />
    </ContextMenuPrimitive.Portal>
  );
}

export function ContextMenuItem({ className, ...rest }: ComponentProps<typeof ContextMenuPrimitive.Item>) {
  ContextFamily.useOverlay();
  return (
    <ContextMenuPrimitive.Item
      data-slot="context-menu-item"
      className={cn(itemBase, "min-h-9 pr-2", className)}
      {...rest}
    />
  );
}
