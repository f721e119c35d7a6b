export { type FolderOperations, FoldersPanel, type FoldersPanelProps, useFoldersPanel } from "./folders-panel";
export {
  ancestorIds,
  canDelete,
  canHoldChild,
  descendantIds,
  FOLDER_NAME_LIMIT,
  type FolderEntry,
  folderHeight,
  folderTree,
  MAX_FOLDER_DEPTH,
  moveTargets,
  neighbourAfterDelete,
  readFolders,
} from "./model";
export { FOLDERS_LOAD_ERROR_ID, type FolderListState, useFolderList } from "./use-folder-list";
