// The archive's folders panel: all posts, unfiled posts and the folder tree,
// with creating, renaming, moving and deleting folders through the worker.
import { Folder, FolderPlus, Inbox, Layers, MoreHorizontal } from "lucide-react";
import { type ComponentProps, type FormEvent, useEffect, useMemo, useRef, useState } from "react";
import { messageText, useTranslation } from "@/i18n";
import {
  Button,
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
  TreeView,
  useTreeNodeIsTabStop,
} from "@/kits/components";
import { useFeedback, useToastHost } from "@/notifications";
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
} from "./model";

const ROOT = "";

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
  selection: FolderSelection;
  /** `gateway.archive` of the workspace. */
  gateway: FolderOperations;
  onSelectionChange: (selection: FolderSelection) => void;
  /** Reloads the list and repeats the search. */
  onFoldersChanged: () => void;
}

export function FoldersPanel(props: FoldersPanelProps) {
  const { folders, selection, gateway, busy, loading } = props;
  const { t, formatNumber } = useTranslation();
  const feedback = useFeedback();
  const [expanded, setExpanded] = useState<string[]>([]);
  const [working, setWorking] = useState(false);
  const [status, setStatus] = useState<StatusMessage | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const [createName, setCreateName] = useState("");
  const [createParent, setCreateParent] = useState(ROOT);
  const [managedId, setManagedId] = useState<string | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  // The folder whose actions button takes the focus back from its closed manage dialog.
  const [returnTo, setReturnTo] = useState<string | null>(null);
  const panelRef = useRef<HTMLElement>(null);
  const tree = useMemo(() => folderTree(folders), [folders]);
  const disabled = busy || loading;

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

  const run = async (action: () => Promise<void>) => {
    setWorking(true);
    setStatus(null);
    try {
      await action();
    } catch (error) {
      feedback.error({ description: messageText(error, t, t("folders.actionError")) });
    } finally {
      setWorking(false);
    }
  };

  const openCreate = (parentId: string | null) => {
    setCreateParent(parentId ?? ROOT);
    setCreateOpen(true);
  };

  const submitCreate = (event: FormEvent) => {
    event.preventDefault();
    const name = createName.trim();
    if (name === "" || working) return;
    const parentId = createParent === ROOT ? null : createParent;
    void run(async () => {
      const reply = (await gateway.createFolder({ name, parentId })) as Partial<FolderEntry> | null;
      setCreateName("");
      setCreateOpen(false);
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
    setReturnTo(managedId);
    setManagedId(null);
  };
  useEffect(() => {
    if (returnTo === null) return;
    panelRef.current?.querySelector<HTMLElement>(`[data-folder-actions="${CSS.escape(returnTo)}"]`)?.focus();
    setReturnTo(null);
  }, [returnTo]);

  const renderNode = (node: FolderTreeNode) => {
    const { folder } = node;
    const menuOpen = menuFor === folder.id;
    const actionsShown = menuOpen || returnTo === folder.id;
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
          <DropdownMenu open={menuOpen} onOpenChange={(open) => setMenuFor(open ? folder.id : null)}>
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
              />
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuItem disabled={!canHoldChild(folders, folder.id)} onSelect={() => openCreate(folder.id)}>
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

  const entry = (kind: "all" | "unfiled", label: string, icon: React.ReactNode) => {
    const current = selection.kind === kind;
    return (
      <button
        type="button"
        disabled={disabled}
        aria-current={current ? "page" : undefined}
        onClick={() => props.onSelectionChange({ kind })}
        className={cn(
          "flex h-8 w-full items-center gap-1.5 rounded-md px-2 text-left text-sm outline-none hover:bg-tertiary-hover",
          "focus-visible:ring-2 focus-visible:ring-ring-focus disabled:opacity-55",
          current && "bg-primary/12 text-primary-on-surface",
        )}
      >
        <span aria-hidden className="inline-flex size-4 [&_svg]:size-4">
          {icon}
        </span>
        {label}
      </button>
    );
  };

  return (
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
          onClick={() => openCreate(null)}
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
        {props.loadError ? <p className="px-2 text-sm text-destructive-foreground">{props.loadError}</p> : null}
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
      <p data-slot="folders-status" role="status" className="min-h-5 px-2 text-xs text-muted-foreground">
        {status ? t(status.key, status.values) : null}
      </p>
      <CreateDialog
        open={createOpen}
        onOpenChange={setCreateOpen}
        folders={folders}
        name={createName}
        onNameChange={setCreateName}
        parent={createParent}
        onParentChange={setCreateParent}
        working={working || busy}
        onSubmit={submitCreate}
      />
      {managed ? (
        <ManageDialog
          key={managed.id}
          folder={managed}
          folders={folders}
          working={working || busy}
          onClose={closeManage}
          onRename={(name) =>
            run(async () => {
              const reply = (await gateway.renameFolder({ folderId: managed.id, name })) as { name?: unknown } | null;
              setStatus({
                key: "folders.renameComplete",
                values: { name: typeof reply?.name === "string" ? reply.name : name },
              });
              props.onFoldersChanged();
            })
          }
          onMove={(parentId) =>
            run(async () => {
              await gateway.moveFolder({ folderId: managed.id, parentId });
              setStatus({ key: "folders.moveComplete" });
              props.onFoldersChanged();
            })
          }
          onDelete={() =>
            run(async () => {
              await gateway.deleteFolder({ folderId: managed.id });
              setManagedId(null);
              props.onSelectionChange({ kind: "all" });
              setStatus({ key: "folders.deleteComplete", values: { name: managed.name } });
              props.onFoldersChanged();
            })
          }
        />
      ) : null}
    </section>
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
  open: boolean;
  onOpenChange: (open: boolean) => void;
  folders: readonly FolderEntry[];
  name: string;
  onNameChange: (name: string) => void;
  parent: string;
  onParentChange: (parent: string) => void;
  working: boolean;
  onSubmit: (event: FormEvent) => void;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open={props.open} onOpenChange={props.onOpenChange}>
      <DialogContent closeLabel={t("common.close")} size="sm" position="center">
        <DialogHost />
        <form onSubmit={props.onSubmit} className="contents">
          <DialogHeader>
            <DialogTitle>{t("folders.createTitle")}</DialogTitle>
            <DialogDescription>{t("folders.navigationLabel")}</DialogDescription>
          </DialogHeader>
          <DialogBody className="flex flex-col gap-3">
            <div className="flex flex-col gap-1">
              <Label htmlFor="folder-create-name">{t("folders.nameLabel")}</Label>
              <Input
                id="folder-create-name"
                value={props.name}
                maxLength={FOLDER_NAME_LIMIT}
                autoComplete="off"
                onChange={(event) => props.onNameChange(event.target.value)}
              />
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
            <Button type="submit" disabled={props.working || props.name.trim() === ""}>
              {t("folders.create")}
            </Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

/** Notifications raised while a dialog is open show above it. */
function DialogHost() {
  const host = useToastHost();
  return <div ref={host} />;
}

function ManageDialog(props: {
  folder: FolderEntry;
  folders: readonly FolderEntry[];
  working: boolean;
  onClose: () => void;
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
        <DialogHost />
        <DialogHeader>
          <DialogTitle>{t("folders.manageTitle", { name: folder.name })}</DialogTitle>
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
                id="folder-rename"
                value={name}
                maxLength={FOLDER_NAME_LIMIT}
                autoComplete="off"
                onChange={(event) => setName(event.target.value)}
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
              <NativeSelect id="folder-move" value={parent} onChange={(event) => setParent(event.target.value)}>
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
        <DialogFooter>
          <Button variant="ghost" intent="tertiary" onClick={props.onClose}>
            {t("common.close")}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
