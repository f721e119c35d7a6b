// The saved views in the archive's side panel (the list and its menu) and the
// toolbar's save form. Neither holds any state of the views themselves: the
// archive section owns the list, the selection and the requests.
import { Bookmark, MoreHorizontal } from "lucide-react";
import { type FormEvent, type ReactNode, useId, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "@/i18n";
import {
  Button,
  cn,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  type FocusPlace,
  focusFirstShown,
  focusIsLost,
  Input,
  Label,
  nearestTo,
  placeOf,
  Popover,
  PopoverContent,
  PopoverTrigger,
  TruncatedText,
  UnreadList,
  useDisabledKeepingFocus,
} from "@/kits/components";
import { ToastHostSlot } from "@/notifications";
import { PANEL_NAME_LIMIT, type SavedView, TOOLBAR_NAME_LIMIT } from "./model";

export interface SavedViewsActions {
  views: readonly SavedView[];
  /** The selected view's id; it may name no listed view (an address naming a deleted one). */
  selectedId: string | null;
  /** The start requests have not finished. */
  loading: boolean;
  /** A save, rename, duplicate or delete is running. */
  busy: boolean;
  /** Saving a new view, saving changes and duplicating are possible. */
  canSave: boolean;
  /** The selected view differs from the current state. */
  changed: boolean;
  /** Why the list could not be read (null: it was), said beside `onRetryLoad`. */
  loadError?: string | null;
  onRetryLoad?: () => void;
  onSelect: (viewId: string | null) => void;
  /**
   * Saves the selected view's changes under this name, or a new view (none selected, or `asNew`).
   */
  onSave: (name: string, asNew?: boolean) => Promise<boolean>;
  onRename: (name: string) => Promise<boolean>;
  onDuplicate: () => Promise<boolean>;
  onDelete: () => Promise<boolean>;
}

const selectedViewOf = (props: SavedViewsActions) => props.views.find((view) => view.id === props.selectedId) ?? null;

/** The panel as the archive places it: its list with the "…" menu, and its confirmation dialog. */
export interface SavedViewsPanelParts {
  /** The list and its menu, shown in one place at a time (the side panel, or the Folders dialog). */
  panel: ReactNode;
  /** The delete confirmation: it stays open while the list moves from one place to the other. */
  dialogs: ReactNode;
  menuOpen: boolean;
  /** Opens or closes the menu keeping the name typed in it. */
  setMenuOpen: (open: boolean) => void;
}

export function SavedViewsPanel(props: SavedViewsActions) {
  const { panel, dialogs } = useSavedViewsPanel(props);
  return (
    <>
      {panel}
      {dialogs}
    </>
  );
}

/** The panel's state and its parts, kept by the archive above the switch between its layouts. */
export function useSavedViewsPanel(props: SavedViewsActions): SavedViewsPanelParts {
  const { t } = useTranslation();
  const selected = selectedViewOf(props);
  const [menuOpen, setMenuOpen] = useState(false);
  const [name, setName] = useState("");
  const [confirming, setConfirming] = useState(false);
  const nameId = useId();
  const disabled = props.loading || props.busy;
  const trimmed = name.trim();
  // The menu acts on the selected view, and says which; with none selected it saves a new one.
  const menuName = selected ? t("savedViews.actions", { name: selected.name }) : t("savedViews.saveAs");

  const openMenu = (open: boolean) => {
    if (open) setName(selected?.name ?? "");
    setMenuOpen(open);
  };
  const closeAfter = async (action: Promise<boolean>) => {
    if (await action) setMenuOpen(false);
  };

  // Try again goes with the failure once the list is read. The focus goes to the control nearest where it stood (the
  // first view read, else the default view), as the page's keeper would put it: in the Folders dialog the dialog
  // would take it to its own box first, so it is placed as the list is drawn.
  const panelRef = useRef<HTMLElement>(null);
  const retryPlace = useRef<FocusPlace | null>(null);
  const { onRetryLoad, loadError } = props;
  const retryLoad = onRetryLoad
    ? () => {
        const active = document.activeElement;
        const panel = panelRef.current;
        retryPlace.current = active instanceof HTMLElement && panel?.contains(active) ? placeOf(active, panel) : null;
        onRetryLoad();
      }
    : undefined;
  useLayoutEffect(() => {
    const place = retryPlace.current;
    if (loadError || !place) return;
    retryPlace.current = null;
    if (!place.element.isConnected && focusIsLost()) focusFirstShown([nearestTo(place, panelRef.current ?? undefined)]);
  }, [loadError]);

  const entry = (viewId: string | null, label: string) => (
    <ViewEntry
      key={viewId ?? ""}
      label={label}
      pressed={viewId === null ? props.selectedId === null : viewId === selected?.id}
      disabled={disabled}
      onSelect={() => props.onSelect(viewId)}
    />
  );

  const panel = (
    <section ref={panelRef} data-slot="saved-views-panel" className="flex flex-col gap-2">
      <header className="flex items-center justify-between gap-2">
        <h2 className="inline-flex items-center gap-1.5 text-sm font-semibold">
          <Bookmark aria-hidden className="size-4" />
          {t("savedViews.title")}
        </h2>
        <Popover open={menuOpen} onOpenChange={openMenu}>
          <PopoverTrigger asChild>
            <Button variant="ghost" intent="tertiary" size="icon-sm" aria-label={menuName} disabled={props.loading}>
              <MoreHorizontal aria-hidden />
            </Button>
          </PopoverTrigger>
          <PopoverContent
            align="end"
            className="flex w-64 flex-col gap-2"
            data-saved-views-menu=""
            aria-label={menuName}
          >
            <ViewNameField id={nameId} value={name} limit={PANEL_NAME_LIMIT} onChange={setName} />
            <div className="flex flex-wrap gap-1">
              {selected && props.changed ? (
                <Button
                  size="sm"
                  disabled={!props.canSave || props.busy || trimmed === ""}
                  onClick={() => void closeAfter(props.onSave(trimmed))}
                >
                  {t("savedViews.saveChanges")}
                </Button>
              ) : null}
              {selected === null ? (
                <Button
                  size="sm"
                  disabled={!props.canSave || props.busy || trimmed === ""}
                  onClick={() => void closeAfter(props.onSave(trimmed))}
                >
                  {t("savedViews.saveAs")}
                </Button>
              ) : null}
              {selected && !props.changed && trimmed !== "" && trimmed !== selected.name ? (
                <Button
                  size="sm"
                  variant="outline"
                  disabled={props.busy}
                  onClick={() => void closeAfter(props.onRename(trimmed))}
                >
                  {t("savedViews.rename")}
                </Button>
              ) : null}
              {selected ? (
                <Button
                  size="sm"
                  variant="outline"
                  disabled={!props.canSave || props.busy}
                  onClick={() => void closeAfter(props.onDuplicate())}
                >
                  {t("savedViews.duplicate")}
                </Button>
              ) : null}
              {selected ? (
                <Button
                  size="sm"
                  variant="outline"
                  intent="destructive"
                  disabled={props.busy}
                  onClick={() => {
                    setMenuOpen(false);
                    setConfirming(true);
                  }}
                >
                  {t("savedViews.remove")}
                </Button>
              ) : null}
            </div>
          </PopoverContent>
        </Popover>
      </header>
      <nav aria-label={t("savedViews.label")} className="flex flex-col gap-0.5" aria-busy={props.loading || undefined}>
        {entry(null, t("savedViews.defaultView"))}
        {props.loadError ? (
          <UnreadList
            reason={props.loadError}
            retryLabel={t("common.retry")}
            {...(retryLoad ? { onRetry: retryLoad } : {})}
            className="px-2"
          />
        ) : null}
        {props.views.map((view) => entry(view.id, view.name))}
      </nav>
    </section>
  );
  const dialogs = (
    <RemoveDialog
      name={confirming ? (selected?.name ?? null) : null}
      busy={props.busy}
      onCancel={() => setConfirming(false)}
      onConfirm={async () => {
        if (await props.onDelete()) setConfirming(false);
      }}
    />
  );
  return { panel, dialogs, menuOpen, setMenuOpen };
}

/** A view of the list; chosen by keyboard, it keeps the focus while the choice is applied. */
function ViewEntry(props: { label: string; pressed: boolean; disabled: boolean; onSelect: () => void }) {
  const { inactive, props: inactiveProps } = useDisabledKeepingFocus(props.disabled);
  return (
    <button
      type="button"
      {...inactiveProps}
      aria-pressed={props.pressed}
      onClick={() => !inactive && props.onSelect()}
      className={cn(
        "flex h-8 w-full items-center rounded-md px-2 text-left text-sm outline-none hover:bg-tertiary-hover",
        "focus-visible:ring-2 focus-visible:ring-ring-focus disabled:opacity-55 aria-disabled:opacity-55",
        props.pressed && "bg-primary/12 text-primary-on-surface",
      )}
    >
      <TruncatedText>{props.label}</TruncatedText>
    </button>
  );
}

function RemoveDialog(props: { name: string | null; busy: boolean; onCancel: () => void; onConfirm: () => void }) {
  const { t } = useTranslation();
  return (
    <Dialog
      open={props.name !== null}
      dismissible={!props.busy}
      onOpenChange={(open) => (open ? undefined : props.onCancel())}
    >
      <DialogContent closeLabel={t("common.close")} size="sm" position="center">
        <div>
          <DialogHeader>
            <DialogTitle>{t("savedViews.removeTitle")}</DialogTitle>
            <DialogDescription className="wrap-long-words">
              {t("savedViews.removeDescription", { name: props.name ?? "" })}
            </DialogDescription>
          </DialogHeader>
          <ToastHostSlot />
          <DialogFooter>
            <Button variant="outline" disabled={props.busy} onClick={props.onCancel}>
              {t("common.cancel")}
            </Button>
            <Button
              variant="solid"
              intent="destructive"
              loading={props.busy}
              loadingLabel={t("common.loading")}
              disabled={props.busy}
              onClick={props.onConfirm}
            >
              {t("savedViews.remove")}
            </Button>
          </DialogFooter>
        </div>
      </DialogContent>
    </Dialog>
  );
}

/**
 * The toolbar's button and form: the selected view's changes while it has any (compared with the
 * view as saved), else a new view.
 */
export function SaveViewForm(props: SavedViewsActions) {
  const { t } = useTranslation();
  const selected = selectedViewOf(props);
  const [open, setOpen] = useState(false);
  const [name, setName] = useState("");
  const nameId = useId();
  const savesChanges = selected !== null && props.changed;
  const label = savesChanges ? t("savedViews.saveChanges") : t("savedViews.saveAs");
  const trimmed = name.trim();
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (trimmed === "" || !props.canSave || props.busy) return;
    if (await props.onSave(trimmed, !savesChanges)) setOpen(false);
  };
  return (
    <Popover
      open={open}
      onOpenChange={(next) => {
        if (next) setName(selected?.name ?? "");
        setOpen(next);
      }}
    >
      <PopoverTrigger asChild>
        <Button variant="outline" size="sm" data-archive-save-view="" disabled={props.loading}>
          <Bookmark aria-hidden className="size-4" />
          {label}
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-72">
        <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-2" aria-label={label}>
          <h3 className="text-sm font-semibold">{label}</h3>
          <p className="text-sm text-muted-foreground">{t("savedViews.description")}</p>
          <ViewNameField id={nameId} value={name} limit={TOOLBAR_NAME_LIMIT} onChange={setName} />
          <Button type="submit" size="sm" disabled={!props.canSave || props.busy || trimmed === ""}>
            {label}
          </Button>
        </form>
      </PopoverContent>
    </Popover>
  );
}

/** The name field of the panel's menu and of the toolbar's save form. */
function ViewNameField(props: { id: string; value: string; limit: number; onChange: (name: string) => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-col gap-1">
      <Label htmlFor={props.id}>{t("savedViews.nameLabel")}</Label>
      <Input
        id={props.id}
        value={props.value}
        maxLength={props.limit}
        placeholder={t("savedViews.namePlaceholder")}
        autoComplete="off"
        onChange={(event) => props.onChange(event.target.value)}
      />
    </div>
  );
}
