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

/* ------------------------------------------------------------- placement */

export type PlacementProfile = "tree" | "other";

export interface RulePlacement {
  readonly profile: PlacementProfile;
  /** The chosen target group's id (tree profile); one that is gone counts as none. */
  readonly targetId?: string | null;
  /** Outside the tree profile: how the new rule joins the draft. */
  readonly legacyCombinator?: Combinator;
  /** Makes the id of any group the placement creates. */
  readonly newId: () => string;
}

/** The path of the first group with this id, if the draft has one. */
export function groupPathById(filter: Filter, id: string | null | undefined): NodePath | undefined {
  if (id === null || id === undefined || id === "") return undefined;
  return groupEntries(filter).find((entry) => entry.id === id)?.path;
}

function andOf(first: FilterNode, second: FilterNode, newId: () => string): Group {
  return { kind: "group", id: newId(), combinator: "and", children: [first, second] };
}

function orOf(first: FilterNode, second: FilterNode, newId: () => string): Group {
  return { kind: "group", id: newId(), combinator: "or", children: [first, second] };
}

/**
 * Where a new rule of the add form goes. In the tree profile a chosen group
 * that is still in the draft receives it (one that is gone counts as none); otherwise
 * it joins the root with "and", or, outside the tree profile with the legacy
 * combinator "or", it joins the last OR clause of the root.
 */
export function placeRule(draft: Filter, rule: FilterNode, placement: RulePlacement): FilterNode {
  const { newId } = placement;
  if (placement.profile === "tree" && placement.targetId) {
    const path = groupPathById(draft, placement.targetId);
    if (path) return appendChild(draft, path, rule) as FilterNode;
  }
  if (!draft) return rule;
  const combinator = placement.profile === "tree" ? "and" : (placement.legacyCombinator ?? "and");
  if (combinator === "and") {
    if (draft.kind === "group" && draft.combinator === "and") return { ...draft, children: [...draft.children, rule] };
    return andOf(draft, rule, newId);
  }
  if (draft.kind === "rule") return orOf(draft, rule, newId);
  if (draft.combinator === "or") return { ...draft, children: [...draft.children, rule] };
  const last = draft.children[draft.children.length - 1];
  if (!last) return { ...draft, children: [rule] };
  const joined: FilterNode =
    last.kind === "group" && last.combinator === "or"
      ? { ...last, children: [...last.children, rule] }
      : orOf(last, rule, newId);
  return { ...draft, children: [...draft.children.slice(0, -1), joined] };
}

/**
 * Where "Add group" puts a new empty group: into the chosen group, or at the
 * top level (an empty draft becomes the group, a root group takes it, a root
 * rule becomes an "and" of the rule and the group).
 */
export function placeGroup(
  draft: Filter,
  group: Group,
  targetId: string | null | undefined,
  newId: () => string,
): Filter {
  const path = groupPathById(draft, targetId);
  if (path) return appendChild(draft, path, group);
  if (!draft) return group;
  if (draft.kind === "group") return { ...draft, children: [...draft.children, group] };
  return andOf(draft, group, newId);
}
