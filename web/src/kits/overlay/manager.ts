// One manager per document decides the stacking order of every open overlay,
// which overlays may open while a modal one is open, and which one owns Escape.
import { type LayerRole, ROLE_BANDS, ROLE_ORDER, roleRank, SLOTS_PER_LAYER } from "./layers";

export interface LayerInput {
  id: string;
  parentId?: string | null | undefined;
  role: LayerRole;
  open: boolean;
  content: Node;
  reference?: Node | null | undefined;
  handlesEscape: boolean;
  keyboardOwner: boolean;
}

export interface LayerRecord extends LayerInput {
  sequence: number;
}

export interface ActivationCandidate {
  id: string;
  parentId?: string | null | undefined;
  role: LayerRole;
  reference?: Node | null | undefined;
}

export const DOCUMENT_MISMATCH = "Overlay reference and content must belong to the same document";
export const OWNERSHIP_CYCLE = "Overlay ownership contains a cycle";
export const bandCapacityError = (role: LayerRole) => `Overlay ${role} band capacity exceeded`;

interface Published {
  parents: Map<string, string | undefined>;
  roles: Map<string, LayerRole>;
  zIndex: Map<string, number>;
}

function nextInComposedTree(node: Node): Node | null {
  const slot = (node as Element).assignedSlot;
  if (slot) return slot;
  const parent = node.parentNode;
  if (parent && parent.nodeType === Node.DOCUMENT_FRAGMENT_NODE && (parent as ShadowRoot).host)
    return (parent as ShadowRoot).host;
  return parent;
}

/** The layer whose content holds `reference`, walking up through slots, parents and shadow hosts. */
function owningLayer(
  contentOwners: Map<Node, string>,
  reference: Node | null | undefined,
  self: string,
): string | undefined {
  for (let node: Node | null = reference ?? null; node; node = nextInComposedTree(node)) {
    const owner = contentOwners.get(node);
    if (owner !== undefined && owner !== self) return owner;
  }
  return undefined;
}

function compute(layers: Map<string, LayerRecord>): Published {
  const contentOwners = new Map<Node, string>();
  for (const layer of layers.values()) contentOwners.set(layer.content, layer.id);
  const parents = new Map<string, string | undefined>();
  const deciding = new Set<string>();

  const chainUp = (id: string): string[] => {
    const chain: string[] = [];
    for (let current: string | undefined = id; current !== undefined; current = parentOf(current)) {
      if (chain.length > layers.size) throw new Error(OWNERSHIP_CYCLE);
      chain.push(current);
    }
    return chain;
  };
  const isAncestor = (ancestor: string, of: string) => chainUp(of).slice(1).includes(ancestor);

  function parentOf(id: string): string | undefined {
    if (parents.has(id)) return parents.get(id);
    if (deciding.has(id)) throw new Error(OWNERSHIP_CYCLE);
    deciding.add(id);
    const layer = layers.get(id)!;
    const declared = layer.parentId != null && layers.has(layer.parentId) ? layer.parentId : undefined;
    const owner = owningLayer(contentOwners, layer.reference, id);
    const chosen =
      owner !== undefined && declared !== undefined && (declared === owner || isAncestor(declared, owner))
        ? owner
        : (declared ?? owner);
    deciding.delete(id);
    parents.set(id, chosen);
    return chosen;
  }

  const chains = new Map<string, string[]>();
  const roles = new Map<string, LayerRole>();
  for (const id of layers.keys()) {
    const chain = chainUp(id).reverse();
    chains.set(id, chain);
    let role: LayerRole = "panel";
    for (const member of chain)
      if (roleRank(layers.get(member)!.role) > roleRank(role)) role = layers.get(member)!.role;
    roles.set(id, role);
  }

  const zIndex = new Map<string, number>();
  for (const band of ROLE_ORDER) {
    const members = [...layers.keys()].filter((id) => roles.get(id) === band);
    const restricted = new Map(members.map((id) => [id, chains.get(id)!.filter((m) => roles.get(m) === band)]));
    members.sort((a, b) => compareChains(layers, restricted.get(a)!, restricted.get(b)!));
    const { start, bound } = ROLE_BANDS[band];
    members.forEach((id, index) => {
      const z = start + SLOTS_PER_LAYER * index;
      if (z + SLOTS_PER_LAYER - 1 >= bound) throw new Error(bandCapacityError(band));
      zIndex.set(id, z);
    });
  }
  return { parents, roles, zIndex };
}

function compareChains(layers: Map<string, LayerRecord>, a: string[], b: string[]): number {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; i += 1) {
    if (a[i] === b[i]) continue;
    const left = layers.get(a[i]!)!;
    const right = layers.get(b[i]!)!;
    if (left.sequence !== right.sequence) return left.sequence - right.sequence;
    return left.id < right.id ? -1 : 1;
  }
  return a.length - b.length;
}

export class LayerManager {
  private layers = new Map<string, LayerRecord>();
  private sequenceCounter = 0;
  private revision = 0;
  private published: Published = { parents: new Map(), roles: new Map(), zIndex: new Map() };
  private listeners = new Set<() => void>();

  register(input: LayerInput): void {
    if (input.reference && input.reference.ownerDocument !== input.content.ownerDocument)
      throw new Error(DOCUMENT_MISMATCH);
    const existing = this.layers.get(input.id);
    const fresh = !existing || (input.open && !existing.open);
    const sequence = fresh ? this.sequenceCounter + 1 : existing.sequence;
    const next = new Map(this.layers);
    next.set(input.id, { ...input, sequence });
    // Computed before anything changes, so a refused registration leaves the manager as it was.
    const published = compute(next);
    if (fresh) this.sequenceCounter = sequence;
    this.layers = next;
    this.publish(published);
  }

  /** Removes the registration only when it is the one made with this content node. */
  unregister(id: string, content: Node): void {
    if (this.layers.get(id)?.content !== content) return;
    const next = new Map(this.layers);
    next.delete(id);
    this.layers = next;
    this.publish(compute(next));
  }

  private publish(published: Published): void {
    this.published = published;
    this.revision += 1;
    for (const listener of [...this.listeners]) listener();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getRevision = (): number => this.revision;

  has(id: string): boolean {
    return this.layers.has(id);
  }

  zIndexOf(id: string): number | undefined {
    return this.published.zIndex.get(id);
  }

  parentOf(id: string): string | undefined {
    return this.published.parents.get(id);
  }

  effectiveRoleOf(id: string): LayerRole | undefined {
    return this.published.roles.get(id);
  }

  isAncestor(ancestor: string, of: string | undefined): boolean {
    const seen = new Set<string>();
    for (
      let current = of === undefined ? undefined : this.parentOf(of);
      current !== undefined;
      current = this.parentOf(current)
    ) {
      if (current === ancestor) return true;
      if (seen.has(current)) return false;
      seen.add(current);
    }
    return false;
  }

  /** The parent the manager would choose for a layer that is not (or not yet) registered with its content. */
  private candidateParent(candidate: ActivationCandidate): string | undefined {
    if (this.layers.has(candidate.id)) return this.parentOf(candidate.id);
    const owners = new Map<Node, string>();
    for (const layer of this.layers.values()) owners.set(layer.content, layer.id);
    const declared = candidate.parentId != null && this.layers.has(candidate.parentId) ? candidate.parentId : undefined;
    const owner = owningLayer(owners, candidate.reference, candidate.id);
    if (owner !== undefined && declared !== undefined && (declared === owner || this.isAncestor(declared, owner)))
      return owner;
    return declared ?? owner;
  }

  /** The open "modal" or "debug" overlay with the highest z-index, other than `except`. */
  topModal(except?: string): LayerRecord | undefined {
    let top: LayerRecord | undefined;
    for (const layer of this.layers.values()) {
      if (!layer.open || layer.id === except || (layer.role !== "modal" && layer.role !== "debug")) continue;
      if (!top || (this.zIndexOf(layer.id) ?? 0) > (this.zIndexOf(top.id) ?? 0)) top = layer;
    }
    return top;
  }

  /** Whether an overlay that wants to open may open now. */
  canOpen(candidate: ActivationCandidate): boolean {
    const top = this.topModal(candidate.id);
    const parent = this.candidateParent(candidate);
    if (parent === undefined && candidate.role === "debug") return true;
    if (parent === undefined && candidate.role === "modal") return top?.role !== "debug";
    if (!top) return true;
    return parent === top.id || this.isAncestor(top.id, parent);
  }

  /**
   * The contents of the open overlays in the floating band that a person works in (popovers, menus, select lists,
   * date pickers; not tooltips, which own no keyboard).
   */
  openFloatingContents(): Node[] {
    return [...this.layers.values()]
      .filter((layer) => layer.open && layer.keyboardOwner && this.effectiveRoleOf(layer.id) === "floating")
      .map((layer) => layer.content);
  }

  /** Of the open layers that own the keyboard or handle Escape, the one with the highest z-index. */
  escapeOwner(): string | undefined {
    let owner: string | undefined;
    let best = -Infinity;
    for (const layer of this.layers.values()) {
      if (!layer.open || !(layer.keyboardOwner || layer.handlesEscape)) continue;
      const z = this.zIndexOf(layer.id) ?? -Infinity;
      if (z > best) {
        best = z;
        owner = layer.id;
      }
    }
    return owner;
  }

  hasOpenEscapeHandlingDescendant(id: string): boolean {
    for (const layer of this.layers.values()) {
      if (layer.id !== id && layer.open && layer.handlesEscape && this.isAncestor(id, layer.id)) return true;
    }
    return false;
  }
}

const managers = new WeakMap<Document, LayerManager>();

export function getLayerManager(doc: Document): LayerManager {
  let manager = managers.get(doc);
  if (!manager) {
    manager = new LayerManager();
    managers.set(doc, manager);
  }
  return manager;
}
