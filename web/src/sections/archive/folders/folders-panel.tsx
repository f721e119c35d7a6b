// The archive's folders panel: all posts, unfiled posts and the folder tree,
// with creating, renaming, moving and deleting folders through the worker.
import { Folder, FolderPlus, Inbox, Layers, MoreHorizontal } from "lucide-react";
import { type ComponentProps, type FormEvent, type ReactNode, useEffect, useMemo, useRef, useState } from "react";
import { messageText, useTranslation } from "@/i18n";
import {
  Button,
  canHoldFocus,
  cn,
  Dialog,
  DialogBody,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
  Input,
  Label,
  NativeSelect,
  Spinner,
  TreeNode,
  TreeProvider,
  returnFocus,
  TreeView,
  UnreadList,
  useDisabledKeepingFocus,
  useTreeNodeIsTabStop,
} from "@/kits/components";
import { toast, ToastHostSlot, useFeedback } from "@/notifications";
import type { FolderSelection } from "../filter-conventions";
import {
  ancestorIds,
  canDelete,
  canHoldChild,
  FOLDER_NAME_LIMIT,
  type FolderEntry,
  folderTree,
  type FolderTreeNode,
  moveTargets,
  neighbourAfterDelete,
} from "./model";

const ROOT = "";

/** Each action's failure notice has its own id: a repeated failure replaces its notice instead of stacking. */
export const FOLDER_NOTICE_IDS = {
  create: "archive-folder-create-error",
  rename: "archive-folder-rename-error",
  move: "archive-folder-move-error",
  delete: "archive-folder-delete-error",
} as const;
type FolderAction = keyof typeof FOLDER_NOTICE_IDS;

/** The fields that hold what an action sends; the one whose value was refused is marked invalid. */
const FIELD_IDS = { create: "folder-create-name", rename: "folder-rename", move: "folder-move" } as const;
type FaultField = keyof typeof FIELD_IDS;
interface Fault {
  field: FaultField;
  /** The failure value, written as text in the language current when shown. */
  error: unknown;
}

/** How a field shows its fault: invalid, and described by the failure's text. */
interface FieldFault {
  invalid: boolean;
  describedBy: string | undefined;
  message: ReactNode;
}

/**
 * Where the focus goes when the panel can take it again (its tree is inert while the list loads). "shown" is the
 * folder's node, else the node of its nearest ancestor drawn: a folder moved into a closed folder is not drawn.
 */
type FocusTarget = { kind: "actions" | "node" | "shown"; id: string } | { kind: "all" };
interface PendingFocus {
  /** Tried in order; the first that is on screen takes the focus. */
  targets: FocusTarget[];
  /** Waits for the list read again after a change (the old one may still name a deleted folder). */
  afterReload?: { folders: readonly FolderEntry[]; loadError: string | null };
}

/** The status line's message as its key and values, written in the language current when it shows. */
interface StatusMessage {
  key: "folders.createComplete" | "folders.renameComplete" | "folders.moveComplete" | "folders.deleteComplete";
  values?: { name: string };
}

export interface FolderOperations {
  createFolder: (payload: { name: string; parentId: string | null }) => Promise<unknown>;
  renameFolder: (payload: { folderId: string; name: string }) => Promise<unknown>;
  moveFolder: (payload: { folderId: string; parentId: string | null }) => Promise<unknown>;
  deleteFolder: (payload: { folderId: string }) => Promise<unknown>;
}

export interface FoldersPanelProps {
  folders: readonly FolderEntry[];
  /** The list is loading. */
  loading: boolean;
  /** The folders or the saved views are loading: entries and the tree are disabled. */
  busy: boolean;
  loadError: string | null;
  /** Reads the list again: the Try again beside `loadError`. */
  onRetryLoad?: () => void;
  selection: FolderSelection;
  /** `gateway.archive` of the workspace. */
  gateway: FolderOperations;
  onSelectionChange: (selection: FolderSelection) => void;
  /** Reloads the list and repeats the search. */
  onFoldersChanged: () => void;
}

/** The panel as the archive places it: its list, and its dialogs, which do not go with the list. */
export interface FoldersPanelParts {
  /** The list and its menus, shown in one place at a time (the side panel, or the Folders dialog). */
  panel: ReactNode;
  /** The create and manage dialogs: they stay open while the list moves from one place to the other. */
  dialogs: ReactNode;
  /** The folder whose actions menu is open. */
  menuFor: string | null;
  setMenuFor: (folderId: string | null) => void;
}

export function FoldersPanel(props: FoldersPanelProps) {
  const { panel, dialogs } = useFoldersPanel(props);
  return (
    <>
      {panel}
      {dialogs}
    </>
  );
}

/**
 * The panel's state and its parts. The archive keeps it above the switch between its layouts, so a dialog or menu
 * open when the window crosses it keeps what was typed in it.
 */
export function useFoldersPanel(props: FoldersPanelProps): FoldersPanelParts {
  const { folders, selection, gateway, busy, loading } = props;
  const { t, formatNumber } = useTranslation();
  const feedback = useFeedback();
  const [expanded, setExpanded] = useState<string[]>([]);
  const [working, setWorking] = useState(false);
  const [status, setStatus] = useState<StatusMessage | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [createName, setCreateName] = useState("");
  const [createParent, setCreateParent] = useState(ROOT);
  // The folder whose menu opened the create dialog ("New subfolder"), or null for the header's button.
  const [createFrom, setCreateFrom] = useState<string | null>(null);
  const [managedId, setManagedId] = useState<string | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [fault, setFault] = useState<Fault | null>(null);
  const [pendingFocus, setPendingFocus] = useState<PendingFocus | null>(null);
  // The folder whose menu just closed: its actions button stays shown until the focus moves on from it.
  const [returningTo, setReturningTo] = useState<string | null>(null);
  const panelRef = useRef<HTMLElement>(null);
  const tree = useMemo(() => folderTree(folders), [folders]);
  const disabled = busy || loading;
  const { loadError } = props;

  const expand = (ids: readonly string[]) =>
    setExpanded((current) => {
      const missing = ids.filter((id) => !current.includes(id));
      return missing.length === 0 ? current : [...current, ...missing];
    });

  // A folder chosen from anywhere shows with its ancestors open.
  const selectedFolder = selection.kind === "folder" ? selection.folderId : null;
  useEffect(() => {
    if (selectedFolder !== null) expand([selectedFolder, ...ancestorIds(folders, selectedFolder)]);
  }, [selectedFolder, folders]);

  const run = async (action: FolderAction, work: () => Promise<void>) => {
    setWorking(true);
    setStatus(null);
    setFault(null);
    try {
      await work();
      toast.dismiss(FOLDER_NOTICE_IDS[action]);
    } catch (error) {
      feedback.error({ description: messageText(error, t, t("folders.actionError")), id: FOLDER_NOTICE_IDS[action] });
      if (action !== "delete") {
        // The field that holds the refused value says so, and takes the focus to have it corrected.
        setFault({ field: action, error });
        document.getElementById(FIELD_IDS[action])?.focus();
      }
    } finally {
      setWorking(false);
    }
  };

  const fieldFault = (field: FaultField): FieldFault => {
    const shown = fault?.field === field;
    return {
      invalid: shown,
      describedBy: shown ? `${FIELD_IDS[field]}-error` : undefined,
      message: shown ? messageText(fault.error, t, t("folders.actionError")) : null,
    };
  };
  const clearFault = (field: FaultField) => setFault((current) => (current?.field === field ? null : current));

  // The list as it is now: a change waits for the next one before the focus comes back to it.
  const currentList = useRef({ folders, loadError });
  currentList.current = { folders, loadError };
  const afterReload = () => currentList.current;

  const openCreate = (parentId: string | null, fromMenu: boolean) => {
    setCreateParent(parentId ?? ROOT);
    setCreateFrom(fromMenu ? parentId : null);
    setCreateOpen(true);
  };
  // The header's button takes the focus back itself; a menu item is gone, so its folder's actions button does.
  const closeCreate = (created: boolean) => {
    setCreateOpen(false);
    clearFault("create");
    if (createFrom !== null)
      setPendingFocus({
        targets: [{ kind: "actions", id: createFrom }, { kind: "all" }],
        ...(created ? { afterReload: afterReload() } : {}),
      });
  };

  const submitCreate = (event: FormEvent) => {
    event.preventDefault();
    const name = createName.trim();
    if (name === "" || working || busy) return;
    const parentId = createParent === ROOT ? null : createParent;
    void run("create", async () => {
      const reply = (await gateway.createFolder({ name, parentId })) as Partial<FolderEntry> | null;
      setCreateName("");
      closeCreate(true);
      if (parentId !== null) expand([parentId, ...ancestorIds(folders, parentId)]);
      if (typeof reply?.id === "string")
        props.onSelectionChange({ kind: "folder", folderId: reply.id, includeSubfolders: true });
      setStatus({
        key: "folders.createComplete",
        values: { name: typeof reply?.name === "string" ? reply.name : name },
      });
      props.onFoldersChanged();
    });
  };

  const managed = managedId === null ? undefined : folders.find((folder) => folder.id === managedId);

  // The dialog opens from a menu item that is gone when it closes: the focus goes back to the button of that
  // menu instead, which is shown for the moment it takes it and then stays shown while focused.
  const closeManage = () => {
    if (managedId !== null)
      setPendingFocus({
        targets: [{ kind: "actions", id: managedId }, { kind: "shown", id: managedId }, { kind: "all" }],
      });
    setManagedId(null);
    setFault(null);
  };
  useEffect(() => {
    if (pendingFocus === null || disabled) return;
    const { afterReload: before } = pendingFocus;
    if (before && before.folders === folders && before.loadError === loadError) return;
    setPendingFocus(null);
    // Someone who has moved on meanwhile keeps their place.
    const active = document.activeElement;
    if (active !== null && active !== document.body) return;
    const panel = panelRef.current;
    if (!panel) return;
    // A target found but not drawn (its node under a closed folder) passes the focus on to the next one.
    for (const target of pendingFocus.targets) {
      const element = focusTargetIn(panel, target, folders);
      if (!element || !canHoldFocus(element)) continue;
      element.focus();
      if (document.activeElement === element) return;
    }
  }, [pendingFocus, disabled, folders, loadError]);
  const firstTarget = pendingFocus?.targets[0];
  const pendingActions = firstTarget?.kind === "actions" ? firstTarget.id : null;

  const renderNode = (node: FolderTreeNode) => {
    const { folder } = node;
    const menuOpen = menuFor === folder.id;
    const actionsShown = menuOpen || pendingActions === folder.id || returningTo === folder.id;
    return (
      <TreeNode
        key={folder.id}
        id={folder.id}
        label={folder.name}
        icon={<Folder />}
        expanderLabel={t("folders.toggleFolder", { name: folder.name })}
        onContextMenu={(event) => {
          event.preventDefault();
          setMenuFor(folder.id);
        }}
        onMenuKey={() => setMenuFor(folder.id)}
        end={
          <DropdownMenu
            open={menuOpen}
            onOpenChange={(open) => {
              setMenuFor(open ? folder.id : null);
              if (open) return;
              // The menu gives the focus back to its button, which shows only while its node has the focus: it
              // stays shown until the focus moves on from it, and takes the focus back should it drop meanwhile.
              setReturningTo(folder.id);
              // The panel may be gone by then (moved into the Folders dialog as the window narrows).
              returnFocus([
                () => panelRef.current && focusTargetIn(panelRef.current, { kind: "actions", id: folder.id }),
              ]);
            }}
          >
            <span
              data-slot="folder-count"
              className={cn(
                "text-xs text-muted-foreground tabular-nums",
                "group-hover/tree-node:hidden group-focus-within/tree-node:hidden pointer-coarse:hidden",
                actionsShown && "hidden",
              )}
            >
              {formatNumber(folder.postCount)}
            </span>
            <DropdownMenuTrigger asChild>
              <FolderActionsButton
                folderId={folder.id}
                label={t("folders.actions", { name: folder.name })}
                shown={actionsShown}
                // Focused, it shows by its node's focus: the focus it waited for has come.
                onFocus={() => setPendingFocus((current) => (pendingActions === folder.id ? null : current))}
                // The focus moved on to another control: it shows by hover and focus again.
                onBlur={(event) => {
                  if (event.relatedTarget !== null)
                    setReturningTo((current) => (current === folder.id ? null : current));
                }}
              />
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuItem
                disabled={!canHoldChild(folders, folder.id)}
                onSelect={() => openCreate(folder.id, true)}
              >
                {t("folders.createChild")}
              </DropdownMenuItem>
              <DropdownMenuItem
                onSelect={() =>
                  props.onSelectionChange({ kind: "folder", folderId: folder.id, includeSubfolders: false })
                }
              >
                {t("folders.onlyThisFolder")}
              </DropdownMenuItem>
              <DropdownMenuItem
                onSelect={() =>
                  props.onSelectionChange({ kind: "folder", folderId: folder.id, includeSubfolders: true })
                }
              >
                {t("folders.includeSubfolders")}
              </DropdownMenuItem>
              <DropdownMenuItem onSelect={() => setManagedId(folder.id)}>{t("folders.manageActions")}</DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        }
      >
        {node.children.length > 0 ? node.children.map(renderNode) : undefined}
      </TreeNode>
    );
  };

  const entry = (kind: "all" | "unfiled", label: string, icon: React.ReactNode) => (
    <FolderEntryButton
      kind={kind}
      label={label}
      icon={icon}
      current={selection.kind === kind}
      disabled={disabled}
      onChoose={() => props.onSelectionChange({ kind })}
    />
  );

  const panel = (
    <section
      ref={panelRef}
      data-slot="folders-panel"
      data-zadodad-tour="archive-folders"
      className="flex flex-col gap-2"
    >
      <header className="flex items-center justify-between gap-2">
        <h2 className="text-sm font-semibold">{t("folders.title")}</h2>
        <Button
          variant="ghost"
          intent="tertiary"
          size="icon-sm"
          aria-label={t("folders.create")}
          disabled={working}
          onClick={() => openCreate(null, false)}
        >
          <FolderPlus aria-hidden />
        </Button>
      </header>
      <nav aria-label={t("folders.navigationLabel")} className="flex flex-col gap-0.5" aria-busy={loading || undefined}>
        {entry("all", t("folders.allPosts"), <Layers />)}
        {entry("unfiled", t("folders.unfiled"), <Inbox />)}
        {loading ? (
          <p className="inline-flex items-center gap-2 px-2 text-sm text-muted-foreground">
            <Spinner size="sm" label={t("common.loading")} />
            {t("common.loading")}
          </p>
        ) : null}
        {props.loadError ? (
          <UnreadList
            reason={props.loadError}
            retryLabel={t("common.retry")}
            {...(props.onRetryLoad ? { onRetry: props.onRetryLoad } : {})}
            className="px-2"
          />
        ) : null}
        <div inert={disabled} aria-disabled={disabled || undefined} className={cn(disabled && "opacity-55")}>
          <TreeProvider
            expandedIds={expanded}
            onExpandedChange={setExpanded}
            selectedIds={selectedFolder === null ? [] : [selectedFolder]}
            onSelectedChange={(ids) => {
              const id = ids[0];
              if (id !== undefined) props.onSelectionChange({ kind: "folder", folderId: id, includeSubfolders: true });
            }}
          >
            <TreeView aria-label={t("folders.treeLabel")}>{tree.map(renderNode)}</TreeView>
          </TreeProvider>
        </div>
      </nav>
      <p
        data-slot="folders-status"
        role="status"
        className="wrap-long-words min-h-5 px-2 text-xs text-muted-foreground"
      >
        {status ? t(status.key, status.values) : null}
      </p>
    </section>
  );
  const dialogs = (
    <>
      {/* Mounted only while open, as the manage dialog: its content is gone in the commit that closes it, so the
          focus can be placed right after. */}
      {createOpen ? (
        <CreateDialog
          onOpenChange={(open) => (open ? setCreateOpen(true) : closeCreate(false))}
          folders={folders}
          name={createName}
          onNameChange={(name) => {
            setCreateName(name);
            clearFault("create");
          }}
          fault={fieldFault("create")}
          parent={createParent}
          onParentChange={setCreateParent}
          working={working || busy}
          onSubmit={submitCreate}
        />
      ) : null}
      {managed ? (
        <ManageDialog
          key={managed.id}
          folder={managed}
          folders={folders}
          working={working || busy}
          onClose={closeManage}
          renameFault={fieldFault("rename")}
          moveFault={fieldFault("move")}
          onFieldChange={clearFault}
          onRename={(name) =>
            run("rename", async () => {
              const reply = (await gateway.renameFolder({ folderId: managed.id, name })) as { name?: unknown } | null;
              setStatus({
                key: "folders.renameComplete",
                values: { name: typeof reply?.name === "string" ? reply.name : name },
              });
              props.onFoldersChanged();
            })
          }
          onMove={(parentId) =>
            run("move", async () => {
              await gateway.moveFolder({ folderId: managed.id, parentId });
              setStatus({ key: "folders.moveComplete" });
              props.onFoldersChanged();
            })
          }
          onDelete={() =>
            run("delete", async () => {
              await gateway.deleteFolder({ folderId: managed.id });
              // The focus goes to the folder beside it in the tree (or its parent) once the list has it.
              const neighbour = neighbourAfterDelete(folders, managed.id);
              setPendingFocus({
                targets: [...(neighbour === null ? [] : [{ kind: "node" as const, id: neighbour }]), { kind: "all" }],
                afterReload: afterReload(),
              });
              setManagedId(null);
              props.onSelectionChange({ kind: "all" });
              setStatus({ key: "folders.deleteComplete", values: { name: managed.name } });
              props.onFoldersChanged();
            })
          }
        />
      ) : null}
    </>
  );
  return { panel, dialogs, menuFor, setMenuFor };
}

/** All posts or Unfiled; chosen by keyboard, it keeps the focus while the list it changed reloads. */
function FolderEntryButton(props: {
  kind: "all" | "unfiled";
  label: string;
  icon: ReactNode;
  current: boolean;
  disabled: boolean;
  onChoose: () => void;
}) {
  const { inactive, props: inactiveProps } = useDisabledKeepingFocus(props.disabled);
  return (
    <button
      type="button"
      {...inactiveProps}
      aria-current={props.current ? "page" : undefined}
      data-folder-entry={props.kind}
      onClick={() => !inactive && props.onChoose()}
      className={cn(
        "flex h-8 w-full items-center gap-1.5 rounded-md px-2 text-left text-sm outline-none hover:bg-tertiary-hover",
        "focus-visible:ring-2 focus-visible:ring-ring-focus disabled:opacity-55 aria-disabled:opacity-55",
        props.current && "bg-primary/12 text-primary-on-surface",
      )}
    >
      <span aria-hidden className="inline-flex size-4 [&_svg]:size-4">
        {props.icon}
      </span>
      {props.label}
    </button>
  );
}

/**
 * A node's actions button: shown while the node is hovered or focused, and in
 * the tab order right after its node while that node is the tree's tab stop.
 */
function FolderActionsButton({
  folderId,
  label,
  shown,
  ...trigger
}: { folderId: string; label: string; shown: boolean } & ComponentProps<"button">) {
  const tabStop = useTreeNodeIsTabStop();
  return (
    <button
      type="button"
      {...trigger}
      tabIndex={tabStop ? 0 : -1}
      aria-label={label}
      data-folder-actions={folderId}
      className={cn(
        "hidden size-6 items-center justify-center rounded-sm text-muted-foreground outline-none hover:bg-tertiary-hover",
        "focus-visible:ring-2 focus-visible:ring-ring-focus",
        "group-hover/tree-node:inline-flex group-focus-within/tree-node:inline-flex pointer-coarse:inline-flex",
        shown && "inline-flex",
      )}
    >
      <MoreHorizontal aria-hidden className="size-4" />
    </button>
  );
}

function focusTargetIn(
  panel: HTMLElement,
  target: FocusTarget,
  folders: readonly FolderEntry[] = [],
): HTMLElement | null {
  if (target.kind === "all") return panel.querySelector<HTMLElement>('[data-folder-entry="all"]:not(:disabled)');
  if (target.kind === "actions")
    return (
      [...panel.querySelectorAll<HTMLElement>("[data-folder-actions]")].find(
        (element) => element.dataset.folderActions === target.id,
      ) ?? null
    );
  const nodes = new Map(
    [...panel.querySelectorAll<HTMLElement>('[role="treeitem"][data-node-id]')].map((node) => [
      node.dataset.nodeId,
      node,
    ]),
  );
  const ids = target.kind === "shown" ? [target.id, ...ancestorIds(folders, target.id)] : [target.id];
  return ids.map((id) => nodes.get(id)).find((node) => node !== undefined) ?? null;
}

/** The failure's text for a screen reader, which the invalid field names as its description. */
function FaultMessage({ id, fault }: { id: string; fault: FieldFault }) {
  return fault.describedBy ? (
    <span id={`${id}-error`} className="sr-only">
      {fault.message}
    </span>
  ) : null;
}

function ParentOptions({
  folders,
  allowed,
}: {
  folders: readonly FolderEntry[];
  allowed: (folder: FolderEntry) => boolean;
}) {
  return (
    <>
      {folders.map((folder) => (
        <option key={folder.id} value={folder.id} disabled={!allowed(folder)}>
          {folder.path}
        </option>
      ))}
    </>
  );
}

function CreateDialog(props: {
  onOpenChange: (open: boolean) => void;
  folders: readonly FolderEntry[];
  name: string;
  onNameChange: (name: string) => void;
  fault: FieldFault;
  parent: string;
  onParentChange: (parent: string) => void;
  working: boolean;
  onSubmit: (event: FormEvent) => void;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open onOpenChange={props.onOpenChange}>
      <DialogContent closeLabel={t("common.close")} size="sm" position="center">
        <form onSubmit={props.onSubmit} className="contents">
          <DialogHeader>
            <DialogTitle>{t("folders.createTitle")}</DialogTitle>
            <DialogDescription>{t("folders.navigationLabel")}</DialogDescription>
          </DialogHeader>
          <DialogBody className="flex flex-col gap-3">
            <div className="flex flex-col gap-1">
              <Label htmlFor="folder-create-name">{t("folders.nameLabel")}</Label>
              <Input
                id={FIELD_IDS.create}
                value={props.name}
                maxLength={FOLDER_NAME_LIMIT}
                autoComplete="off"
                error={props.fault.invalid}
                aria-describedby={props.fault.describedBy}
                onChange={(event) => props.onNameChange(event.target.value)}
              />
              <FaultMessage id={FIELD_IDS.create} fault={props.fault} />
            </div>
            <div className="flex flex-col gap-1">
              <Label htmlFor="folder-create-parent">{t("folders.parentLabel")}</Label>
              <NativeSelect
                id="folder-create-parent"
                value={props.parent}
                onChange={(event) => props.onParentChange(event.target.value)}
              >
                <option value={ROOT}>{t("folders.root")}</option>
                <ParentOptions folders={props.folders} allowed={(folder) => canHoldChild(props.folders, folder.id)} />
              </NativeSelect>
            </div>
          </DialogBody>
          <DialogFooter>
            {/* Inactive rather than disabled: a disabled button drops the focus to the page body. */}
            <Button type="submit" aria-disabled={props.working || props.name.trim() === "" || undefined}>
              {t("folders.create")}
            </Button>
          </DialogFooter>
        </form>
        {/* Outside the form, where a notice's buttons would be the default one Enter in the field presses; and below
            it, clear of the dialog's own close button at its top. */}
        <ToastHostSlot />
      </DialogContent>
    </Dialog>
  );
}

function ManageDialog(props: {
  folder: FolderEntry;
  folders: readonly FolderEntry[];
  working: boolean;
  onClose: () => void;
  renameFault: FieldFault;
  moveFault: FieldFault;
  onFieldChange: (field: "rename" | "move") => void;
  onRename: (name: string) => Promise<void>;
  onMove: (parentId: string | null) => Promise<void>;
  onDelete: () => Promise<void>;
}) {
  const { folder, folders } = props;
  const { t } = useTranslation();
  const [name, setName] = useState(folder.name);
  const [parent, setParent] = useState(folder.parentId ?? ROOT);
  // Fields follow the folder each time it or the list changes.
  const lastSeen = useRef(folder);
  useEffect(() => {
    if (lastSeen.current === folder) return;
    lastSeen.current = folder;
    setName(folder.name);
    setParent(folder.parentId ?? ROOT);
  }, [folder]);
  const targets = useMemo(
    () => new Set(moveTargets(folders, folder.id).map((target) => target.id)),
    [folders, folder.id],
  );
  const deletable = canDelete(folder);
  const unmoved = parent === (folder.parentId ?? ROOT);
  // The buttons are inactive (aria-disabled) rather than disabled: a disabled button drops the focus to the
  // page body, and the pressed one is inactive while its request runs (Move also after it, as nothing is left
  // to move).
  return (
    <Dialog open onOpenChange={(open) => !open && props.onClose()}>
      <DialogContent size="sm" position="center" showCloseButton={false}>
        <DialogHeader>
          <DialogTitle className="wrap-long-words">{t("folders.manageTitle", { name: folder.name })}</DialogTitle>
          <DialogDescription>{t("folders.manageActions")}</DialogDescription>
        </DialogHeader>
        <DialogBody className="flex flex-col gap-4">
          <form
            className="flex flex-col gap-1"
            onSubmit={(event) => {
              event.preventDefault();
              if (name.trim() !== "" && !props.working) void props.onRename(name.trim());
            }}
          >
            <Label htmlFor="folder-rename">{t("folders.renameLabel")}</Label>
            <div className="flex gap-2">
              <Input
                id={FIELD_IDS.rename}
                value={name}
                maxLength={FOLDER_NAME_LIMIT}
                autoComplete="off"
                error={props.renameFault.invalid}
                aria-describedby={props.renameFault.describedBy}
                onChange={(event) => {
                  setName(event.target.value);
                  props.onFieldChange("rename");
                }}
              />
              <Button
                type="submit"
                variant="outline"
                intent="tertiary"
                aria-disabled={props.working || name.trim() === "" || undefined}
              >
                {t("folders.rename")}
              </Button>
            </div>
            <FaultMessage id={FIELD_IDS.rename} fault={props.renameFault} />
          </form>
          <form
            className="flex flex-col gap-1"
            onSubmit={(event) => {
              event.preventDefault();
              if (!props.working && !unmoved) void props.onMove(parent === ROOT ? null : parent);
            }}
          >
            <Label htmlFor="folder-move">{t("folders.moveLabel")}</Label>
            <div className="flex gap-2">
              <NativeSelect
                id={FIELD_IDS.move}
                value={parent}
                error={props.moveFault.invalid}
                aria-describedby={props.moveFault.describedBy}
                onChange={(event) => {
                  setParent(event.target.value);
                  props.onFieldChange("move");
                }}
              >
                <option value={ROOT}>{t("folders.root")}</option>
                {folders
                  .filter((candidate) => targets.has(candidate.id))
                  .map((candidate) => (
                    <option key={candidate.id} value={candidate.id}>
                      {candidate.path}
                    </option>
                  ))}
              </NativeSelect>
              <Button
                type="submit"
                variant="outline"
                intent="tertiary"
                aria-disabled={props.working || unmoved || undefined}
              >
                {t("folders.move")}
              </Button>
            </div>
            <FaultMessage id={FIELD_IDS.move} fault={props.moveFault} />
          </form>
          <div className="flex flex-col gap-2">
            {!deletable ? (
              <p className="text-sm text-muted-foreground">
                {t("folders.deleteBlocked", { posts: folder.postCount, children: folder.childCount })}
              </p>
            ) : null}
            <Button
              variant="outline"
              intent="destructive"
              aria-disabled={!deletable || props.working || undefined}
              onClick={() => void props.onDelete()}
            >
              {t("folders.deleteEmpty")}
            </Button>
          </div>
        </DialogBody>
        <ToastHostSlot />
        <DialogFooter>
          <Button variant="ghost" intent="tertiary" onClick={props.onClose}>
            {t("common.close")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
