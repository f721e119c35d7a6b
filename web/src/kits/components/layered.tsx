// Shared plumbing of the kit's overlays: open state that may be controlled,
// the trigger as the layer's reference, and the overlay layer around it.
import { createContext, type ReactNode, type Ref, useCallback, useContext, useState } from "react";
import {
  EnclosingLayerContext,
  type LayerHandle,
  LayerProvider,
  type LayerProviderProps,
  type LayerRole,
  useEnclosingLayer,
  useLayer,
} from "@/kits/overlay";

/**
 * A layer for content that never takes the keyboard (tooltips): it encloses
 * its subtree like a layer provider but does not compete for Escape.
 */
function PassiveLayerProvider({ children, ...options }: LayerProviderProps) {
  const layer = useLayer({ ...options, keyboardOwner: false });
  return <EnclosingLayerContext.Provider value={layer}>{children}</EnclosingLayerContext.Provider>;
}

export function useControllableOpen(
  open: boolean | undefined,
  defaultOpen: boolean | undefined,
  onOpenChange: ((open: boolean) => void) | undefined,
) {
  const [internal, setInternal] = useState(defaultOpen ?? false);
  const controlled = open !== undefined;
  const value = controlled ? open : internal;
  const setValue = useCallback(
    (next: boolean) => {
      if (!controlled) setInternal(next);
      onOpenChange?.(next);
    },
    [controlled, onOpenChange],
  );
  return [value, setValue] as const;
}

export interface OverlayState {
  /** What the caller asked for. */
  requestedOpen: boolean;
  /** Requested and allowed by the layer manager. */
  open: boolean;
  setOpen: (open: boolean) => void;
  trigger: Element | null;
  setTrigger: (node: Element | null) => void;
  layer: LayerHandle;
}

/** Creates the context of one overlay family, whose parts fail outside their root with `missing`. */
export function createOverlayContext(missing: string) {
  const Context = createContext<OverlayState | null>(null);
  function useOverlay(): OverlayState {
    const state = useContext(Context);
    if (!state) throw new Error(missing);
    return state;
  }
  function Bridge({
    requestedOpen,
    setOpen,
    trigger,
    setTrigger,
    children,
  }: Omit<OverlayState, "layer" | "open"> & { children: (state: OverlayState) => ReactNode }) {
    const layer = useEnclosingLayer()!;
    const state: OverlayState = {
      requestedOpen,
      open: requestedOpen && layer.activeOpen,
      setOpen,
      trigger,
      setTrigger,
      layer,
    };
    return <Context.Provider value={state}>{children(state)}</Context.Provider>;
  }
  function Root({
    role,
    open,
    defaultOpen,
    onOpenChange,
    handlesEscape = true,
    passive = false,
    children,
  }: {
    role: LayerRole;
    open?: boolean | undefined;
    defaultOpen?: boolean | undefined;
    onOpenChange?: ((open: boolean) => void) | undefined;
    handlesEscape?: boolean;
    /** Content that never owns the keyboard, such as a tooltip. */
    passive?: boolean;
    children: (state: OverlayState) => ReactNode;
  }) {
    const [value, setValue] = useControllableOpen(open, defaultOpen, onOpenChange);
    const [trigger, setTrigger] = useState<Element | null>(null);
    const Provider = passive ? PassiveLayerProvider : LayerProvider;
    return (
      <Provider layerRole={role} open={value} reference={trigger} handlesEscape={handlesEscape}>
        <Bridge requestedOpen={value} setOpen={setValue} trigger={trigger} setTrigger={setTrigger}>
          {children}
        </Bridge>
      </Provider>
    );
  }
  return { Root, useOverlay, Context };
}

/**
 * The ref a trigger part hands its primitive: the overlay learns its trigger, and a ref the caller gave (a tooltip's
 * trigger around it, through `asChild`) still gets the element; one ref must not replace the other.
 */
export function useTriggerRef<T extends Element>(
  setTrigger: (node: Element | null) => void,
  given: Ref<T> | undefined,
): (node: T | null) => void {
  return useCallback(
    (node: T | null) => {
      setTrigger(node);
      if (typeof given === "function") given(node);
      else if (given) given.current = node;
    },
    [setTrigger, given],
  );
}
