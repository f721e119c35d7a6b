// The rows the grid shows, read from the table engine's row model: data rows,
// their sub-rows, and group rows made by grouping on columns. Expansion decides
// which rows are displayed; the leaf data rows are all the records without
// sub-rows, displayed or not.

/** The little the grid needs of an engine row. */
export interface EngineRow {
  id: string;
  depth: number;
  subRows: readonly EngineRow[];
  groupingColumnId?: string;
  leafRows?: readonly EngineRow[];
  getValue(columnId: string): unknown;
}

export interface GroupInfo {
  columnId: string;
  /** The grouping column's value shared by the group's rows. */
  value: unknown;
  /** Ids of the data rows in the group, at any depth. */
  leafIds: string[];
}

export interface RowNode {
  id: string;
  level: number;
  childIds: string[];
  /** Set on group rows. */
  group: GroupInfo | undefined;
}

export interface RowModel {
  nodes: Map<string, RowNode>;
  /** Group rows' engine rows, for aggregated values. */
  groupRows: Map<string, EngineRow>;
  topIds: string[];
  /** Any row has sub-rows or is a group row: the grid is a tree grid. */
  isTree: boolean;
  hasGroups: boolean;
}

export function buildRowModel(rows: readonly EngineRow[]): RowModel {
  const nodes = new Map<string, RowNode>();
  const groupRows = new Map<string, EngineRow>();
  let isTree = false;
  let hasGroups = false;
  const visit = (row: EngineRow): string => {
    let group: GroupInfo | undefined;
    if (row.groupingColumnId !== undefined) {
      hasGroups = true;
      groupRows.set(row.id, row);
      group = {
        columnId: row.groupingColumnId,
        value: row.getValue(row.groupingColumnId),
        leafIds: (row.leafRows ?? []).map((leaf) => leaf.id),
      };
    }
    const childIds = row.subRows.map(visit);
    if (childIds.length > 0) isTree = true;
    nodes.set(row.id, { id: row.id, level: row.depth, childIds, group });
    return row.id;
  };
  const topIds = rows.map(visit);
  return { nodes, groupRows, topIds, isTree, hasGroups };
}

/** The displayed rows: each expanded row is followed by its children. */
export function displayedRowIds(model: RowModel, expanded: Record<string, boolean>): string[] {
  if (!model.isTree) return model.topIds;
  const out: string[] = [];
  const visit = (id: string) => {
    out.push(id);
    if (expanded[id]) for (const child of model.nodes.get(id)?.childIds ?? []) visit(child);
  };
  model.topIds.forEach(visit);
  return out;
}

/** Every data row without sub-rows, in display order, collapsed or not; group rows are never leaves. */
export function leafDataRowIds(model: RowModel): string[] {
  const out: string[] = [];
  const visit = (id: string) => {
    const node = model.nodes.get(id);
    if (!node) return;
    if (node.childIds.length === 0) {
      if (!node.group) out.push(id);
      return;
    }
    node.childIds.forEach(visit);
  };
  model.topIds.forEach(visit);
  return out;
}

/** Every data row (not group rows) in display order, collapsed or not. */
export function dataRowIds(model: RowModel): string[] {
  const out: string[] = [];
  const visit = (id: string) => {
    const node = model.nodes.get(id);
    if (!node) return;
    if (!node.group) out.push(id);
    node.childIds.forEach(visit);
  };
  model.topIds.forEach(visit);
  return out;
}

/**
 * The rows a row's check box toggles: a group row its leaf rows, a data row
 * itself and all its descendants (loaded or collapsed).
 */
export function rowsToggledBy(model: RowModel, id: string): string[] {
  const node = model.nodes.get(id);
  if (node?.group) return node.group.leafIds;
  const out: string[] = [];
  const visit = (rowId: string) => {
    out.push(rowId);
    for (const child of model.nodes.get(rowId)?.childIds ?? []) visit(child);
  };
  visit(id);
  return out;
}

export const isGroupRow = (model: RowModel, id: string) => model.nodes.get(id)?.group !== undefined;

/** Whether `items` begins with the elements of `prefix`, the same objects in the same order. */
export function extendsList<T>(items: readonly T[], prefix: readonly T[]): boolean {
  if (prefix.length > items.length) return false;
  for (let i = 0; i < prefix.length; i += 1) if (items[i] !== prefix[i]) return false;
  return true;
}

export interface FlatRowIndex<T> {
  itemById: Map<string, T>;
  model: RowModel;
}

/**
 * The rows of a flat list kept as given (the owner sorts and groups): each record one top-level row. A list
 * that extends the last one indexed adds only its new records, so a further page costs what it brings; any
 * other list, or another id function, is indexed anew. The maps are shared along a growing list (a shorter
 * list's rows never ask for the ids it does not hold); the model and its id list are new for every list.
 */
export class FlatRows<T> {
  private items: readonly T[] = [];
  private idKey: unknown = undefined;
  private index: FlatRowIndex<T> | null = null;

  /** The index of `items`, ids from `idAt`; null when an id is not a non-empty string or repeats one. */
  of(items: readonly T[], idKey: unknown, idAt: (item: T, index: number) => unknown): FlatRowIndex<T> | null {
    if (this.index && items === this.items && idKey === this.idKey) return this.index;
    const previous = this.index && idKey === this.idKey && extendsList(items, this.items) ? this.index : null;
    const itemById = previous ? previous.itemById : new Map<string, T>();
    const nodes = previous ? previous.model.nodes : new Map<string, RowNode>();
    const added: string[] = [];
    for (let i = previous ? this.items.length : 0; i < items.length; i += 1) {
      const id = idAt(items[i]!, i);
      if (typeof id !== "string" || id === "" || itemById.has(id)) {
        // The next list is indexed from the start: these maps may hold part of this one.
        this.index = null;
        this.items = [];
        return null;
      }
      itemById.set(id, items[i]!);
      nodes.set(id, { id, level: 0, childIds: [], group: undefined });
      added.push(id);
    }
    const topIds = previous ? previous.model.topIds.concat(added) : added;
    this.items = items;
    this.idKey = idKey;
    this.index = { itemById, model: { nodes, groupRows: new Map(), topIds, isTree: false, hasGroups: false } };
    return this.index;
  }
}
