// The grid's commands: the registry of the owner's, the extensions' and the built-in commands, and running
// them with the grid's store, its active column and its rows; a failure shows in the grid's alert.
import { type RefObject, useCallback, useMemo, useState } from "react";
import { buildRegistry, type CommandContext, isColumnCommand, runCommand } from "./commands";
import type { DirozuvoGridProps } from "./grid-props";
import { dataRowIds, type RowModel } from "./row-model";
import type { GridStore } from "./state";

export const EXTENSION_ID_ERROR = "Grid extension IDs must be non-empty and unique.";

/** The commands of a grid and how it runs them, for itself and (not the column commands) for its extensions. */
export function useGridCommands<T>(
  props: DirozuvoGridProps<T>,
  store: GridStore,
  latest: RefObject<DirozuvoGridProps<T>>,
  modelRef: RefObject<RowModel>,
) {
  const [alert, setAlert] = useState<string | null>(null);
  const extensions = props.extensions ?? [];
  {
    const seen = new Set<string>();
    for (const extension of extensions) {
      if (typeof extension.id !== "string" || extension.id === "" || seen.has(extension.id))
        throw new Error(EXTENSION_ID_ERROR);
      seen.add(extension.id);
    }
  }
  const registry = useMemo(
    () =>
      buildRegistry(
        props.commands ?? [],
        (props.extensions ?? []).flatMap((extension) => extension.commands ?? []),
        props.commandLabels,
      ),
    [props.commands, props.extensions, props.commandLabels],
  );

  const executeCommand = useCallback(
    async (id: string, columnId?: string, targetColumnId?: string): Promise<boolean> => {
      const state = store.getState();
      const active = state.activeCell ? state.displaySchema[state.activeCell.columnIndex]?.id : undefined;
      const context: CommandContext = {
        store,
        columnId: columnId ?? active,
        targetColumnId,
        rowIds: () => dataRowIds(modelRef.current),
      };
      return runCommand(
        registry.find((command) => command.id === id),
        context,
        (error, command) => {
          setAlert(error instanceof Error ? error.message : String(error));
          latest.current.onCommandError?.(error, command.id);
        },
      );
    },
    [registry, store, latest, modelRef],
  );

  // Extensions see only the commands that are not column commands.
  const extensionExecute = useCallback(
    (id: string, columnId?: string, targetColumnId?: string) =>
      isColumnCommand(id) ? Promise.resolve(false) : executeCommand(id, columnId, targetColumnId),
    [executeCommand],
  );

  return { alert, extensions, registry, executeCommand, extensionExecute };
}
