export {
  collisionPaddingWithSafeArea,
  type CollisionPadding,
  INSET_SIDES,
  insetCss,
  insetError,
  type InsetSide,
  type LayoutInsets,
  LayoutInsetsProvider,
  readSafeArea,
  useLayoutInsets,
  useSafeArea,
} from "./insets";
export { LAYER_SLOTS, type LayerRole, LAYERS, ROLE_BANDS, ROLE_ORDER, SLOTS_PER_LAYER } from "./layers";
export {
  type ActivationCandidate,
  bandCapacityError,
  DOCUMENT_MISMATCH,
  getLayerManager,
  type LayerInput,
  LayerManager,
  type LayerRecord,
  OWNERSHIP_CYCLE,
} from "./manager";
export {
  EnclosingLayerContext,
  type FloatingLayer,
  LAYER_SURFACE_ATTRIBUTE,
  LayerContentGate,
  type LayerHandle,
  type LayerOptions,
  LayerProvider,
  type LayerProviderProps,
  MANAGED_OFFSET_ERROR,
  useEnclosingLayer,
  useFloatingLayer,
  useLayer,
  useLayerContent,
} from "./use-layer";
