export { APP_SHELL_MISSING, AppShell, AppShellHeader, AppShellMain, type AppShellProps } from "./app-shell";
export { Badge, BadgeDismiss, type BadgeProps, badgeVariants, type Intent, INTENTS } from "./badge";
export {
  type Breakpoint,
  breakpointQuery,
  BREAKPOINTS,
  REDUCED_MOTION_QUERY,
  useBreakpoint,
  useMediaQuery,
  useReducedMotion,
} from "./breakpoints";
export { Button, type ButtonProps, buttonVariants, useDisabledKeepingFocus } from "./button";
export { Calendar, type CalendarProps } from "./calendar";
export { Card, CardContent, CardDescription, CardHeader, type CardProps, CardTitle, cardVariants } from "./card";
export { buildClassTables, cn, KIT_TOKENS, kitMerge, tv, type VariantProps } from "./cn";
export * from "./date-input";
export * from "./status-line";
export {
  canHoldFocus,
  editKeepingFocus,
  focusFirstShown,
  focusIsLost,
  type FocusPlace,
  type FocusTarget,
  lastFocusPlace,
  nearestTo,
  NO_FOCUS_FALLBACK,
  placeOf,
  returnFocus,
  sameControlInList,
} from "./focus-return";
export { type FocusNote, takeFocusNote, useFocusNote, useFocusNotedOnLeaving } from "./focus-note";
export {
  DateBoundaryField,
  DatePicker,
  DatePickerContent,
  type DatePickerProps,
  DatePickerRoot,
  type DatePickerRootProps,
  DatePickerToolbar,
  DatePickerTrigger,
  DateRangePicker,
  DateRangePickerContent,
  type DateRangePickerProps,
  DateRangePickerRoot,
  DateRangePickerTrigger,
} from "./date-picker";
export {
  Dialog,
  DialogBody,
  DialogClose,
  DialogContent,
  type DialogContentProps,
  DialogDescription,
  DialogFooter,
  DialogFullScreenButton,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
  Sheet,
  SheetBody,
  SheetClose,
  SheetContent,
  type SheetContentProps,
  SheetDescription,
  SheetFullScreenButton,
  SheetTitle,
  SheetTrigger,
  SURFACE_SIZES,
  type SurfaceSize,
} from "./dialog";
export { FeedbackArtwork, type FeedbackArtworkIcon } from "./feedback-artwork";
export { Field, FieldControl, FieldDescription, FieldError, FieldLabel, FieldLegend, FieldSet } from "./field";
export { fieldStateAttributes, type FieldStateProps, fieldVariants } from "./field-styles";
export {
  ContextMenu,
  ContextMenuContent,
  ContextMenuItem,
  ContextMenuTrigger,
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Popover,
  PopoverAnchor,
  PopoverClose,
  PopoverContent,
  type PopoverContentProps,
  PopoverTrigger,
  Select,
  SelectContent,
  SelectItem,
  type SelectProps,
  SelectTrigger,
  SelectValue,
  Tooltip,
  TooltipContent,
  TooltipProvider,
  TooltipTrigger,
} from "./floating";
export {
  Form,
  FormControl,
  FormDescription,
  FormField,
  FormItem,
  FormLabel,
  FormMessage,
  FormRequired,
  useFormField,
} from "./form";
export { Icon, type IconMotion, type IconProps } from "./icon";
export { PlatformIcon } from "./platform-icon";
export { imeSafe, imeSafeSelective, isComposing } from "./ime";
export { Input, type InputProps } from "./input";
export { EDGE_LIGHT, HOVERED_GLOW, PRESSED_GLOW } from "./glass-light";
export {
  GLASS_PARAMETERS,
  GLASS_PRESETS,
  type GlassParameter,
  type GlassParameters,
  LiquidGlass,
  type LiquidGlassProps,
  resolveGlassParameters,
} from "./liquid-glass";
export { MemoryDecoration } from "./memory-decoration";
export { MultiSelect, type MultiSelectOption, type MultiSelectProps } from "./multi-select";
export { keyboardInset, useOnScreenKeyboard } from "./on-screen-keyboard";
export {
  Checkbox,
  Label,
  labelVariants,
  NativeSelect,
  type NativeSelectProps,
  useFollowedSelect,
  RadioGroup,
  RadioGroupItem,
  Separator,
  Switch,
} from "./primitives";
export { SEGMENT_SPRING, SegmentedItem, SegmentedRoot, type SegmentedRootProps } from "./segmented";
export {
  DEFAULT_WIDTH_ERROR,
  isTextEntryTarget,
  RESIZABLE_RANGE_ERROR,
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarMobileDrawer,
  SIDEBAR_PROVIDER_MISSING,
  SidebarProvider,
  type SidebarState,
  SidebarTrigger,
  useSidebar,
  WIDTH_ERROR,
} from "./sidebar";
export { MediaImage, type MediaImageProps } from "./media-image";
export { Spinner, type SpinnerProps } from "./spinner";
export { StickyHeader, type StickyHeaderProps } from "./sticky-header";
export { DEFAULT_INVALID_TAG, splitOnSeparators, TagTextField, type TagTextFieldProps } from "./tag-text-field";
export { TextField, TextFieldInput, type TextFieldProps, TextFieldSlot } from "./text-field";
export { Textarea } from "./textarea";
export {
  TruncatedText,
  type TruncatedTextProps,
  useWholeTextShown,
  WHOLE_TEXT_HOVER_DELAY_MS,
  WholeTextTooltip,
} from "./truncated-text";
export {
  TreeNode,
  type TreeNodeProps,
  TreeProvider,
  type TreeProviderProps,
  TreeView,
  TYPEAHEAD_WINDOW_MS,
  useTreeNodeIsTabStop,
} from "./tree-view";
export { UnreadList, type UnreadListProps } from "./unread-list";
export { pageStep, VirtualInfiniteSelect, type VirtualInfiniteSelectProps } from "./virtual-infinite-select";
