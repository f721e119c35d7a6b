import {
  createContext,
  type ReactNode,
  useCallback,
  useContext,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { type LayerRole, LAYERS, ROLE_BANDS } from "./layers";
import { getLayerManager, type LayerManager } from "./manager";

export const MANAGED_OFFSET_ERROR = "Managed overlay offsets must address backdrop, content or local actions";

export interface LayerOptions {
  layerRole?: LayerRole | undefined;
  open?: boolean | undefined;
  /** The enclosing overlay's id; by default the enclosing layer provider's layer. */
  parent?: string | null | undefined;
  /** z-index of an unmanaged layer (one without a role). */
  baseZIndex?: number | undefined;
  handlesEscape?: boolean | undefined;
  keyboardOwner?: boolean | undefined;
  reference?: Element | null | undefined;
}

export interface LayerHandle {
  id: string;
  ownerDocument: Document | undefined;
  baseLayer: number;
  getZIndex: (offset?: number) => number;
  setReference: (node: Element | null) => void;
  setContent: (node: HTMLElement | null) => void;
  /** Escape handler: leaves the key to an open descendant overlay that handles Escape itself. */
  deferEscape: (event: { preventDefault: () => void }) => void;
  activeOpen: boolean;
  isEscapeOwner: boolean;
}

const LayerContext = createContext<LayerHandle | null>(null);
const GateContext = createContext<{ open: boolean; allowed: boolean } | null>(null);

const noSubscribe = () => () => {};
const noRevision = () => 0;

export function useEnclosingLayer(): LayerHandle | null {
  return useContext(LayerContext);
}

export function useLayer(options: LayerOptions = {}): LayerHandle {
  const enclosing = useContext(LayerContext);
  const {
    layerRole,
    open = false,
    parent = enclosing?.id,
    baseZIndex = LAYERS.BASE,
    handlesEscape = false,
    keyboardOwner = false,
  } = options;
  const id = useId();
  const [content, setContent] = useState<HTMLElement | null>(null);
  const [referenceState, setReference] = useState<Element | null>(null);
  const reference = options.reference ?? referenceState;
  const ownerDocument =
    content?.ownerDocument ?? reference?.ownerDocument ?? (typeof document === "undefined" ? undefined : document);
  const manager: LayerManager | undefined = layerRole && ownerDocument ? getLayerManager(ownerDocument) : undefined;
  useSyncExternalStore(manager?.subscribe ?? noSubscribe, manager?.getRevision ?? noRevision, noRevision);

  // Unregister when the content node goes; registration below follows every other change.
  useLayoutEffect(() => {
    if (!manager || !content) return;
    return () => manager.unregister(id, content);
  }, [manager, content, id]);
  useLayoutEffect(() => {
    if (!manager || !content || !layerRole) return;
    manager.register({ id, parentId: parent, role: layerRole, open, content, reference, handlesEscape, keyboardOwner });
  }, [manager, content, id, parent, layerRole, open, reference, handlesEscape, keyboardOwner]);

  // Once allowed while open, an overlay stays open until it closes.
  const latched = useRef(false);
  let activeOpen = open;
  if (open && manager && layerRole && !latched.current) {
    activeOpen = manager.canOpen({ id, parentId: parent, role: layerRole, reference });
  }
  useLayoutEffect(() => {
    latched.current = open && activeOpen;
  }, [open, activeOpen]);

  const registeredZ = manager?.zIndexOf(id);
  const baseLayer = layerRole ? (registeredZ ?? fallbackZ(manager, parent, layerRole)) : baseZIndex;
  const isEscapeOwner = manager ? manager.escapeOwner() === id : false;

  const getZIndex = useCallback(
    (offset = 1) => {
      if (layerRole && offset !== 0 && offset !== 1 && offset !== 2) throw new Error(MANAGED_OFFSET_ERROR);
      return baseLayer + offset;
    },
    [baseLayer, layerRole],
  );
  const deferEscape = useCallback(
    (event: { preventDefault: () => void }) => {
      if (manager?.hasOpenEscapeHandlingDescendant(id)) event.preventDefault();
    },
    [manager, id],
  );

  return useMemo(
    () => ({
      id,
      ownerDocument,
      baseLayer,
      getZIndex,
      setReference,
      setContent,
      deferEscape,
      activeOpen,
      isEscapeOwner,
    }),
    [id, ownerDocument, baseLayer, getZIndex, deferEscape, activeOpen, isEscapeOwner],
  );
}

/** Before its content exists a layer sits just above its parent, or at its band's start. */
function fallbackZ(manager: LayerManager | undefined, parent: string | null | undefined, role: LayerRole): number {
  const parentZ = parent != null ? manager?.zIndexOf(parent) : undefined;
  return parentZ !== undefined ? parentZ + 3 : ROLE_BANDS[role].start;
}

export interface LayerProviderProps extends LayerOptions {
  children?: ReactNode;
}

/** Makes a keyboard-owning layer the enclosing layer of its subtree. */
export function LayerProvider({ children, ...options }: LayerProviderProps) {
  const layer = useLayer({ ...options, keyboardOwner: true });
  const open = options.open ?? false;
  const gate = useMemo(() => ({ open, allowed: layer.activeOpen }), [open, layer.activeOpen]);
  return (
    <LayerContext.Provider value={layer}>
      <GateContext.Provider value={gate}>{children}</GateContext.Provider>
    </LayerContext.Provider>
  );
}

/** Renders its children only while the enclosing layer is closed or allowed to be open. */
export function LayerContentGate({ children }: { children?: ReactNode }) {
  const gate = useContext(GateContext);
  if (gate && gate.open && !gate.allowed) return null;
  return <>{children}</>;
}

export const LAYER_SURFACE_ATTRIBUTE = "data-layer-surface";
const POPPER_WRAPPER = "[data-radix-popper-content-wrapper]";

/**
 * Attaches a content node to a layer: the layer learns its content (and
 * reference), the node is marked as a layer surface, and the positioning
 * wrapper of the primitives library takes the content's z-index.
 */
export function useLayerContent(
  layer: LayerHandle | null | undefined,
  options: { reference?: Element | null; offset?: number } = {},
) {
  const offset = options.offset ?? 1;
  const zIndex = layer ? layer.getZIndex(offset) : LAYERS.BASE + offset;
  const attached = useRef<{ node: HTMLElement; wrapper: HTMLElement | null; wrapperZ: string } | null>(null);
  const latest = useRef({ layer, zIndex });
  latest.current = { layer, zIndex };

  const ref = useCallback((node: HTMLElement | null) => {
    const previous = attached.current;
    if (previous?.node === node) return;
    if (previous) {
      previous.node.removeAttribute(LAYER_SURFACE_ATTRIBUTE);
      if (previous.wrapper) previous.wrapper.style.zIndex = previous.wrapperZ;
      attached.current = null;
    }
    latest.current.layer?.setContent(node);
    if (!node) return;
    node.setAttribute(LAYER_SURFACE_ATTRIBUTE, "");
    const wrapper = node.parentElement?.closest<HTMLElement>(POPPER_WRAPPER) ?? null;
    attached.current = { node, wrapper, wrapperZ: wrapper?.style.zIndex ?? "" };
    if (wrapper) wrapper.style.zIndex = String(latest.current.zIndex);
  }, []);

  const reference = options.reference;
  const setReference = layer?.setReference;
  useLayoutEffect(() => {
    if (reference !== undefined) setReference?.(reference);
  }, [reference, setReference]);
  useLayoutEffect(() => {
    const wrapper = attached.current?.wrapper;
    if (wrapper) wrapper.style.zIndex = String(zIndex);
  }, [zIndex]);

  return { ref, zIndex };
}

export interface FloatingLayer {
  layer: LayerHandle;
  content: { ref: (node: HTMLElement | null) => void; zIndex: number };
  backdropZIndex: number;
  open: boolean;
  isEscapeOwner: boolean;
}

/** A "floating" layer for popovers, selects, menus and tooltips. */
export function useFloatingLayer(options: {
  open: boolean;
  reference?: Element | null;
  handlesEscape?: boolean;
}): FloatingLayer {
  const layer = useLayer({
    layerRole: "floating",
    open: options.open,
    reference: options.reference,
    handlesEscape: options.handlesEscape ?? false,
  });
  const content = useLayerContent(layer, { offset: 1 });
  return {
    layer,
    content,
    backdropZIndex: layer.getZIndex(0),
    open: layer.activeOpen,
    isEscapeOwner: layer.isEscapeOwner,
  };
}

export { LayerContext as EnclosingLayerContext };
