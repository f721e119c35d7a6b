import type { Combinator, Filter, FilterNode, Group } from "./types";

/**
 * Filters are values: every edit here builds a new tree in which each
 * untouched sub-tree is the very same object as before, so a caller can tell a
 * changed draft from an unchanged one by identity.
 */

/** Child indices from the root; [] is the root itself. */
export type NodePath = readonly number[];

export function nodeAt(filter: Filter, path: NodePath): FilterNode | undefined {
  let node: FilterNode | undefined = filter ?? undefined;
  for (const index of path) {
    if (!node || node.kind !== "group") return undefined;
    node = node.children[index];
  }
  return node;
}

/** The path of this very object in the tree (first in pre-order), if it is there. */
export function pathOf(filter: Filter, target: FilterNode): NodePath | undefined {
  if (!filter) return undefined;
  const pending: [FilterNode, NodePath][] = [[filter, []]];
  while (pending.length > 0) {
    const [node, path] = pending.shift() as [FilterNode, NodePath];
    if (node === target) return path;
    if (node.kind === "group") node.children.forEach((child, index) => pending.push([child, [...path, index]]));
  }
  return undefined;
}

/** Replaces the node at a path with what update returns; an unknown path changes nothing. */
export function updateAt(filter: Filter, path: NodePath, update: (node: FilterNode) => FilterNode): Filter {
  if (!filter) return filter;
  const step = (node: FilterNode, depth: number): FilterNode => {
    if (depth === path.length) return update(node);
    if (node.kind !== "group") return node;
    const index = path[depth] as number;
    const child = node.children[index];
    if (!child) return node;
    const next = step(child, depth + 1);
    if (next === child) return node;
    const children = node.children.slice();
    children[index] = next;
    return { ...node, children };
  };
  return step(filter, 0);
}

export function setCombinator(filter: Filter, path: NodePath, combinator: Combinator): Filter {
  return updateAt(filter, path, (node) =>
    node.kind === "group" && node.combinator !== combinator ? { ...node, combinator } : node,
  );
}

/** Appends a node to the group at a path; a path that names no group changes nothing. */
export function appendChild(filter: Filter, groupPath: NodePath, child: FilterNode): Filter {
  return updateAt(filter, groupPath, (node) =>
    node.kind === "group" ? { ...node, children: [...node.children, child] } : node,
  );
}

/** Drops every group without children, all the way up; null when nothing is left. */
export function pruneEmptyGroups(filter: Filter): Filter {
  const prune = (node: FilterNode): FilterNode | null => {
    if (node.kind !== "group") return node;
    let changed = false;
    const children: FilterNode[] = [];
    for (const child of node.children) {
      const next = prune(child);
      if (next !== child) changed = true;
      if (next) children.push(next);
    }
    if (children.length === 0) return null;
    return changed ? { ...node, children } : node;
  };
  return filter ? prune(filter) : null;
}

/** Removes the node at a path, then every group left empty; null when nothing is left. */
export function removeAt(filter: Filter, path: NodePath): Filter {
  if (!filter || !nodeAt(filter, path)) return filter;
  if (path.length === 0) return null;
  const parentPath = path.slice(0, -1);
  const index = path[path.length - 1] as number;
  const without = updateAt(filter, parentPath, (parent) => {
    const group = parent as Group;
    return { ...group, children: group.children.filter((_, position) => position !== index) };
  });
  return pruneEmptyGroups(without);
}

export interface GroupEntry {
  readonly id: string;
  readonly combinator: Combinator;
  /** The root is at depth 0. */
  readonly depth: number;
  /** 1-based position in pre-order. */
  readonly ordinal: number;
  readonly path: NodePath;
  readonly group: Group;
}

/** Every group of a filter in pre-order. */
export function groupEntries(filter: Filter): GroupEntry[] {
  const entries: GroupEntry[] = [];
  const visit = (node: FilterNode, depth: number, path: NodePath): void => {
    if (node.kind !== "group") return;
    entries.push({ id: node.id, combinator: node.combinator, depth, ordinal: entries.length + 1, path, group: node });
    node.children.forEach((child, index) => visit(child, depth + 1, [...path, index]));
  };
  if (filter) visit(filter, 0, []);
  return entries;
}
