// The folder tree as the panel sees it: depth, height, descendants, the
// parents a folder may be created under or moved to, and the tree itself.
// The worker holds the same three-level rule; these keep the panel from
// offering what it would refuse.
import { FOLDER_NAME_MAX_CHARACTERS } from "@/generated/lists";
import { folderDepth, type FolderSelection } from "../filter-conventions";

export const MAX_FOLDER_DEPTH = 3;
export const FOLDER_NAME_LIMIT = FOLDER_NAME_MAX_CHARACTERS;

export interface FolderEntry {
  id: string;
  name: string;
  parentId: string | null;
  postCount: number;
  childCount: number;
  path: string;
}

export function readFolders(reply: unknown): FolderEntry[] {
  if (!Array.isArray(reply)) return [];
  return reply
    .filter((entry): entry is Record<string, unknown> => typeof entry === "object" && entry !== null)
    .filter((entry) => typeof entry.id === "string" && typeof entry.name === "string")
    .map((entry) => ({
      id: entry.id as string,
      name: entry.name as string,
      parentId: typeof entry.parentId === "string" ? entry.parentId : null,
      postCount: typeof entry.postCount === "number" ? entry.postCount : 0,
      childCount: typeof entry.childCount === "number" ? entry.childCount : 0,
      path: typeof entry.path === "string" ? entry.path : (entry.name as string),
    }));
}

function childrenByParent(folders: readonly FolderEntry[]): Map<string | null, FolderEntry[]> {
  const map = new Map<string | null, FolderEntry[]>();
  for (const folder of folders) {
    const list = map.get(folder.parentId) ?? [];
    list.push(folder);
    map.set(folder.parentId, list);
  }
  return map;
}

/** Every folder below the given one (a looping chain stops where it comes round). */
export function descendantIds(folders: readonly FolderEntry[], folderId: string): Set<string> {
  const children = childrenByParent(folders);
  const found = new Set<string>();
  const queue = [folderId];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift()!) ?? []) {
      if (child.id === folderId || found.has(child.id)) continue;
      found.add(child.id);
      queue.push(child.id);
    }
  }
  return found;
}

/** 1 + the deepest level of the folder's descendants below it. */
export function folderHeight(folders: readonly FolderEntry[], folderId: string): number {
  const children = childrenByParent(folders);
  const seen = new Set<string>([folderId]);
  const walk = (id: string): number => {
    let deepest = 0;
    for (const child of children.get(id) ?? []) {
      if (seen.has(child.id)) return Infinity;
      seen.add(child.id);
      deepest = Math.max(deepest, walk(child.id));
    }
    return 1 + deepest;
  };
  return walk(folderId);
}

export function depthOf(folders: readonly FolderEntry[], folderId: string): number {
  return folderDepth(folders, folderId);
}

/** Folders a new folder may go under: depth below 3 (a looping chain is infinitely deep). */
export function canHoldChild(folders: readonly FolderEntry[], folderId: string): boolean {
  return depthOf(folders, folderId) < MAX_FOLDER_DEPTH;
}

/** Parents a folder may move under: not itself, not below itself, and the moved tree stays within 3 levels. */
export function moveTargets(folders: readonly FolderEntry[], folderId: string): FolderEntry[] {
  const below = descendantIds(folders, folderId);
  const height = folderHeight(folders, folderId);
  return folders.filter(
    (candidate) =>
      candidate.id !== folderId &&
      !below.has(candidate.id) &&
      depthOf(folders, candidate.id) + height <= MAX_FOLDER_DEPTH,
  );
}

/** The folder's ancestors, nearest first. */
export function ancestorIds(folders: readonly FolderEntry[], folderId: string): string[] {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const chain: string[] = [];
  let parent = byId.get(folderId)?.parentId ?? null;
  while (parent !== null && !chain.includes(parent) && parent !== folderId) {
    chain.push(parent);
    parent = byId.get(parent)?.parentId ?? null;
  }
  return chain;
}

export interface FolderTreeNode {
  folder: FolderEntry;
  children: FolderTreeNode[];
}

/** Top-level folders and their children in reply order; a folder whose parent is missing is left out. */
export function folderTree(folders: readonly FolderEntry[]): FolderTreeNode[] {
  const children = childrenByParent(folders);
  const seen = new Set<string>();
  const build = (parentId: string | null): FolderTreeNode[] =>
    (children.get(parentId) ?? [])
      .filter((folder) => !seen.has(folder.id) && (seen.add(folder.id), true))
      .map((folder) => ({ folder, children: build(folder.id) }));
  return build(null);
}

/**
 * Where the focus goes once a folder is deleted: its next sibling, else the one before it, else its parent;
 * null when it had none of these (the list's fixed entries take it then).
 */
export function neighbourAfterDelete(folders: readonly FolderEntry[], folderId: string): string | null {
  const folder = folders.find((entry) => entry.id === folderId);
  if (!folder) return null;
  const siblings = folders.filter((entry) => entry.parentId === folder.parentId);
  const at = siblings.indexOf(folder);
  const neighbour = siblings[at + 1] ?? siblings[at - 1];
  if (neighbour) return neighbour.id;
  return folder.parentId !== null && folders.some((entry) => entry.id === folder.parentId) ? folder.parentId : null;
}

export function canDelete(folder: FolderEntry): boolean {
  return folder.postCount === 0 && folder.childCount === 0;
}

export function sameSelection(a: FolderSelection, b: FolderSelection): boolean {
  if (a.kind !== b.kind) return false;
  if (a.kind !== "folder" || b.kind !== "folder") return true;
  return a.folderId === b.folderId && a.includeSubfolders === b.includeSubfolders;
}
