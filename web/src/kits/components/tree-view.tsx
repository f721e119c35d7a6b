import { ChevronRight } from "lucide-react";
import {
  createContext,
  type HTMLAttributes,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
  useCallback,
  useContext,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from "react";
import { cn } from "./cn";
import { TruncatedText } from "./truncated-text";

export const TYPEAHEAD_WINDOW_MS = 700;

interface TreeState {
  expanded: ReadonlySet<string>;
  selected: ReadonlySet<string>;
  focusedId: string | null;
  setFocusedId: (id: string) => void;
  /** Makes a node the tab stop without moving focus (focus went to a control inside it). */
  markFocused: (id: string) => void;
  toggle: (id: string) => void;
  setExpanded: (id: string, expanded: boolean) => void;
  select: (id: string, additive: boolean) => void;
  root: React.RefObject<HTMLDivElement | null>;
  typeahead: (current: string, character: string) => void;
}

const TreeContext = createContext<TreeState | null>(null);
const NodeContext = createContext<{ id: string | null; level: number }>({ id: null, level: 0 });

/**
 * For controls in a node's `end`: whether that node is the tree's tab stop.
 * Such a control joins the tab order only then, right after its node, so Tab
 * reaches the node's actions without making every node's a stop of its own.
 */
export function useTreeNodeIsTabStop(): boolean {
  const tree = useContext(TreeContext);
  const node = useContext(NodeContext);
  return tree !== null && node.id !== null && tree.focusedId === node.id;
}

function useTree(): TreeState {
  const tree = useContext(TreeContext);
  if (!tree) throw new Error("Tree components must be wrapped in <TreeProvider>");
  return tree;
}

function useIdSet(
  value: readonly string[] | undefined,
  initial: readonly string[] | undefined,
  onChange: ((ids: string[]) => void) | undefined,
) {
  const [internal, setInternal] = useState<readonly string[]>(initial ?? []);
  const current = value ?? internal;
  const set = useMemo(() => new Set(current), [current]);
  const update = useCallback(
    (next: string[]) => {
      if (value === undefined) setInternal(next);
      onChange?.(next);
    },
    [value, onChange],
  );
  return [set, update] as const;
}

export interface TreeProviderProps extends HTMLAttributes<HTMLDivElement> {
  expandedIds?: readonly string[];
  defaultExpandedIds?: readonly string[];
  onExpandedChange?: (ids: string[]) => void;
  selectedIds?: readonly string[];
  defaultSelectedIds?: readonly string[];
  onSelectedChange?: (ids: string[]) => void;
  multiple?: boolean;
  /** Clock for the type-ahead window; tests pass their own. */
  now?: () => number;
}

export function TreeProvider({
  expandedIds,
  defaultExpandedIds,
  onExpandedChange,
  selectedIds,
  defaultSelectedIds,
  onSelectedChange,
  multiple = false,
  now = () => Date.now(),
  className,
  ...rest
}: TreeProviderProps) {
  const [expanded, setExpandedIds] = useIdSet(expandedIds, defaultExpandedIds, onExpandedChange);
  const [selected, setSelectedIds] = useIdSet(selectedIds, defaultSelectedIds, onSelectedChange);
  const [focusedId, setFocusedIdState] = useState<string | null>(null);
  const root = useRef<HTMLDivElement | null>(null);
  const search = useRef({ text: "", at: -Infinity });

  const visible = () =>
    Array.from(root.current?.querySelectorAll<HTMLElement>('[data-slot="tree-node-trigger"]') ?? []).filter(
      (node) => node.closest('[data-slot="tree-provider"]') === root.current,
    );
  const focusNode = (id: string) => {
    setFocusedIdState(id);
    visible()
      .find((node) => node.dataset.nodeId === id)
      ?.focus();
  };

  const state: TreeState = {
    expanded,
    selected,
    focusedId,
    setFocusedId: focusNode,
    markFocused: (id) => {
      if (id !== focusedId) setFocusedIdState(id);
    },
    toggle: (id) => setExpandedIds(expanded.has(id) ? [...expanded].filter((x) => x !== id) : [...expanded, id]),
    setExpanded: (id, open) => {
      if (open === expanded.has(id)) return;
      setExpandedIds(open ? [...expanded, id] : [...expanded].filter((x) => x !== id));
    },
    select: (id, additive) => {
      if (multiple && additive)
        setSelectedIds(selected.has(id) ? [...selected].filter((x) => x !== id) : [...selected, id]);
      else setSelectedIds([id]);
    },
    root,
    typeahead: (current, character) => {
      const at = now();
      search.current = {
        text: at - search.current.at <= TYPEAHEAD_WINDOW_MS ? search.current.text + character : character,
        at,
      };
      const prefix = search.current.text.toLowerCase();
      const nodes = visible();
      const start = nodes.findIndex((node) => node.dataset.nodeId === current);
      // The next node after the current one, wrapping round to the current one last.
      for (let step = 1; step <= nodes.length; step += 1) {
        const node = nodes[(start + step) % nodes.length]!;
        if ((node.dataset.label ?? "").toLowerCase().startsWith(prefix)) {
          focusNode(node.dataset.nodeId!);
          return;
        }
      }
    },
  };
  // The first node is the keyboard-focusable one until another takes focus; a node that goes hands it back.
  // Runs after every render: the visible nodes are read from the DOM.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const nodes = visible();
    if (focusedId === null || !nodes.some((node) => node.dataset.nodeId === focusedId)) {
      const first = nodes[0]?.dataset.nodeId ?? null;
      if (first !== focusedId) setFocusedIdState(first);
    }
  });
  return (
    <TreeContext.Provider value={state}>
      <div ref={root} data-slot="tree-provider" className={cn("contents", className)} {...rest} />
    </TreeContext.Provider>
  );
}

export function TreeView({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  useTree();
  return <div data-slot="tree-view" role="tree" className={cn("flex flex-col py-1 text-sm", className)} {...rest} />;
}

export interface TreeNodeProps {
  id: string;
  label: string;
  icon?: ReactNode;
  /** Child nodes; a node with children can be expanded. */
  children?: ReactNode;
  className?: string;
  /** Content at the end of the row (a count, an actions button); its clicks stay its own. */
  end?: ReactNode;
  /** Makes the expander a labelled button of its own. */
  expanderLabel?: string;
  onContextMenu?: (event: MouseEvent<HTMLDivElement>) => void;
  /** The context-menu key or Shift+F10 on the node: the keyboard's way to its context menu. */
  onMenuKey?: () => void;
}

export function TreeNode({
  id,
  label,
  icon,
  children,
  className,
  end,
  expanderLabel,
  onContextMenu,
  onMenuKey,
}: TreeNodeProps) {
  const tree = useTree();
  const parent = useContext(NodeContext);
  const level = parent.level + 1;
  const hasChildren = Boolean(children);
  const expanded = hasChildren && tree.expanded.has(id);
  const selected = tree.selected.has(id);

  const moveTo = (target: HTMLElement | undefined) => {
    if (target?.dataset.nodeId) tree.setFocusedId(target.dataset.nodeId);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    const nodes = Array.from(tree.root.current?.querySelectorAll<HTMLElement>('[data-slot="tree-node-trigger"]') ?? []);
    const index = nodes.indexOf(event.currentTarget);
    const handled = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    if (onMenuKey && (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey))) {
      handled();
      onMenuKey();
      return;
    }
    switch (event.key) {
      case "ArrowDown":
        handled();
        return moveTo(nodes[index + 1]);
      case "ArrowUp":
        handled();
        return moveTo(nodes[index - 1]);
      case "Home":
        handled();
        return moveTo(nodes[0]);
      case "End":
        handled();
        return moveTo(nodes[nodes.length - 1]);
      case "ArrowRight":
        handled();
        if (hasChildren && !expanded) return tree.setExpanded(id, true);
        if (expanded) return moveTo(nodes.slice(index + 1).find((node) => node.dataset.parentId === id));
        return;
      case "ArrowLeft":
        handled();
        if (expanded) return tree.setExpanded(id, false);
        if (parent.id) tree.setFocusedId(parent.id);
        return;
      case "Enter":
      case " ":
        handled();
        if (hasChildren) tree.toggle(id);
        tree.select(id, event.ctrlKey || event.metaKey);
        return;
      default:
        if (event.key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey) {
          handled();
          tree.typeahead(id, event.key);
        }
    }
  };
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    tree.setFocusedId(id);
    if (hasChildren) tree.toggle(id);
    tree.select(id, event.ctrlKey || event.metaKey);
  };

  return (
    <NodeContext.Provider value={{ id, level }}>
      <div data-slot="tree-node" role="none" className={className}>
        <div
          data-slot="tree-node-trigger"
          role="treeitem"
          data-node-id={id}
          data-parent-id={parent.id ?? undefined}
          data-label={label}
          aria-level={level}
          aria-expanded={hasChildren ? expanded : undefined}
          aria-selected={selected}
          tabIndex={tree.focusedId === id ? 0 : -1}
          onKeyDown={onKeyDown}
          onClick={onClick}
          onContextMenu={onContextMenu}
          onFocus={(event) => {
            // Focus on a control inside the node leaves it there.
            if (event.target !== event.currentTarget) tree.markFocused(id);
            else if (tree.focusedId !== id) tree.setFocusedId(id);
          }}
          style={{ paddingLeft: (level - 1) * 16 + 8 }}
          className={cn(
            "group/tree-node flex h-8 cursor-default items-center gap-1.5 rounded-md pr-2 outline-none select-none hover:bg-tertiary-hover focus-visible:ring-2 focus-visible:ring-ring-focus",
            "aria-selected:bg-primary/12 aria-selected:text-primary-on-surface",
          )}
        >
          {hasChildren && expanderLabel ? (
            <button
              type="button"
              data-slot="tree-expander"
              tabIndex={-1}
              aria-label={expanderLabel}
              aria-expanded={expanded}
              onClick={(event) => {
                event.stopPropagation();
                tree.toggle(id);
              }}
              className="inline-flex size-4 items-center justify-center rounded-sm text-muted-foreground hover:text-foreground"
            >
              <ChevronRight
                aria-hidden
                className={cn("size-3.5 transition-transform duration-150", expanded && "rotate-90")}
              />
            </button>
          ) : (
            <span
              data-slot="tree-expander"
              aria-hidden
              className="inline-flex size-4 items-center justify-center text-muted-foreground"
            >
              {hasChildren ? (
                <ChevronRight className={cn("size-3.5 transition-transform duration-150", expanded && "rotate-90")} />
              ) : null}
            </span>
          )}
          {icon ? (
            <span
              data-slot="tree-icon"
              aria-hidden
              className="inline-flex size-4 items-center justify-center [&_svg]:size-4"
            >
              {icon}
            </span>
          ) : null}
          {typeof label === "string" ? (
            <TruncatedText data-slot="tree-label" className="flex-1">
              {label}
            </TruncatedText>
          ) : (
            <span data-slot="tree-label" className="min-w-0 flex-1 truncate">
              {label}
            </span>
          )}
          {end !== undefined ? (
            <span
              data-slot="tree-node-end"
              className="ml-auto inline-flex shrink-0 items-center"
              onClick={(event) => event.stopPropagation()}
              onKeyDown={(event) => event.stopPropagation()}
            >
              {end}
            </span>
          ) : null}
        </div>
        {expanded ? (
          <div data-slot="tree-node-content" role="group">
            {children}
          </div>
        ) : null}
      </div>
    </NodeContext.Provider>
  );
}
