// The toaster and where it is drawn. An open modal dialog registers its
// content node as the host, so notifications raised while it is open appear
// inside it (above its backdrop, reachable by keyboard) and return when it
// closes. Sonner applies the narrow-screen offset itself below 600 px.
import { Loader2 } from "lucide-react";
import { createContext, type ReactNode, useCallback, useContext, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { Toaster } from "sonner";
import { useTranslation } from "@/i18n";
import { INSET_SIDES, insetCss, LAYERS, useLayoutInsets } from "@/kits/overlay";

export const TOAST_HOST_MISSING = "ZadodadToastHostProvider is required.";

type Register = (owner: object, node: HTMLElement | null) => void;

const ToastHostContext = createContext<Register | null>(null);

interface Registration {
  owner: object;
  node: HTMLElement;
}

/** Registering a node for an owner drops that owner's earlier node; null withdraws it. */
export function nextRegistrations(
  list: readonly Registration[],
  owner: object,
  node: HTMLElement | null,
): Registration[] {
  const kept = list.filter((entry) => entry.owner !== owner);
  return node ? [...kept, { owner, node }] : kept;
}

const TOAST_CLASSES = {
  toast:
    "!bg-popover !text-foreground !border-border !rounded-lg !shadow-lg data-[type=error]:!border-destructive-border data-[type=warning]:!border-cautionary-border data-[type=info]:!border-informative-border data-[type=success]:!border-positive-border",
  icon: "text-muted-foreground",
  content: "gap-0.5",
  title: "text-sm font-medium",
  description: "!text-muted-foreground text-sm",
  actionButton: "!bg-primary !text-primary-foreground !rounded-md !px-3 !h-7 !text-xs !font-medium",
  cancelButton: "!bg-secondary !text-secondary-foreground !rounded-md",
  closeButton: "!bg-popover !text-muted-foreground !border-border hover:!text-foreground",
};

// Inside a dialog the toast stacks its content in a column, with the close button in the top end corner.
const HOSTED_TOAST_CLASSES = {
  ...TOAST_CLASSES,
  toast: `${TOAST_CLASSES.toast} !flex-col !items-start`,
  closeButton: `${TOAST_CLASSES.closeButton} ![inset-inline-end:0.5rem] ![inset-inline-start:auto] !top-2 !transform-none`,
};

function useToasterOffsets() {
  const insets = useLayoutInsets();
  const offset = (margin: string) =>
    insets
      ? Object.fromEntries(INSET_SIDES.map((side) => [side, insetCss(side, insets[side], margin)]))
      : { top: `calc(var(--safe-area-top) + ${margin})` };
  return { offset: offset("1rem"), mobileOffset: offset("0.75rem") };
}

function ZadodadToaster({ hosted }: { hosted: boolean }) {
  const { t } = useTranslation();
  const { offset, mobileOffset } = useToasterOffsets();
  return (
    <Toaster
      position="top-center"
      expand
      richColors={false}
      closeButton
      duration={5_000}
      gap={8}
      offset={offset}
      mobileOffset={mobileOffset}
      containerAriaLabel={t("toast.notifications")}
      style={{ zIndex: LAYERS.TOAST, pointerEvents: "auto" }}
      icons={{
        success: null,
        info: null,
        warning: null,
        error: null,
        loading: <Loader2 aria-hidden className="size-4 animate-spin" />,
      }}
      toastOptions={{
        closeButtonAriaLabel: t("toast.close"),
        classNames: hosted ? HOSTED_TOAST_CLASSES : TOAST_CLASSES,
      }}
    />
  );
}

/** Renders the toaster and lets modal dialogs host it while they are open. */
export function ZadodadToastHostProvider({ children }: { children?: ReactNode }) {
  const [registrations, setRegistrations] = useState<Registration[]>([]);
  const register = useCallback<Register>((owner, node) => {
    setRegistrations((list) => {
      const next = nextRegistrations(list, owner, node);
      const same = next.length === list.length && next.every((entry, index) => entry === list[index]);
      return same ? list : next;
    });
  }, []);
  const host = registrations.at(-1)?.node ?? null;
  return (
    <ToastHostContext.Provider value={register}>
      {children}
      {host ? createPortal(<ZadodadToaster hosted />, host) : <ZadodadToaster hosted={false} />}
    </ToastHostContext.Provider>
  );
}

/**
 * A callback reference that makes the element the toaster's host while it is
 * mounted. Each component that calls this hook is its own owner.
 */
export function useToastHost(): (node: HTMLElement | null) => void {
  const register = useContext(ToastHostContext);
  if (!register) throw new Error(TOAST_HOST_MISSING);
  const owner = useRef<object>({});
  return useMemo(() => (node: HTMLElement | null) => register(owner.current, node), [register]);
}
