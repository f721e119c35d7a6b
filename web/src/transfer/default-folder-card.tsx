// The "Default folder" card: the folder in which the core's save and open
// dialogs start, with choose, open and reset. The core owns the folder file;
// this card shows what it reports and warns about deleted or cloud folders.
import { useEffect, useRef, useState } from "react";
import { cloudServiceName } from "@/client";
import { messageText, useI18n } from "@/i18n";
import {
  Button,
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  returnFocus,
  UnreadList,
} from "@/kits/components";
import { useFeedback } from "@/notifications";
import {
  type DefaultFolder,
  getDefaultFolder,
  openDefaultFolder,
  pickDefaultFolder,
  resetDefaultFolder,
} from "./commands";
import { baseName } from "./files";

type Translate = (key: string, values?: Record<string, unknown>) => string;

const PLATFORM_SUFFIX = { macos: "Macos", windows: "Windows", other: "Other" } as const;

const suffixOf = (folder: DefaultFolder | null) => PLATFORM_SUFFIX[folder?.platform ?? "other"] ?? "Other";

export interface FolderLines {
  desktopLabel: string;
  openLabel: string;
  name: string;
  /** The folder in use; null when there is none (no Desktop folder). */
  path: string | null;
  missing: string | null;
  cloud: string | null;
  showOpen: boolean;
  showReset: boolean;
}

/** What the card says about a folder (null: not loaded yet). */
export function folderLines(folder: DefaultFolder | null, t: Translate): FolderLines {
  const suffix = suffixOf(folder);
  const desktopLabel = t(`settings.defaultFolderDesktop${suffix}`);
  const openLabel = t(`settings.defaultFolderOpen${suffix}`);
  if (folder === null) {
    return {
      desktopLabel,
      openLabel,
      name: t("settings.defaultFolderDefault", { folder: desktopLabel }),
      path: "…",
      missing: null,
      cloud: null,
      showOpen: false,
      showReset: false,
    };
  }
  const custom = folder.customPath !== null && folder.customAvailable;
  const path = custom ? folder.customPath! : folder.desktopPath;
  const service = custom ? folder.customCloudService : folder.desktopCloudService;
  return {
    desktopLabel,
    openLabel,
    name: custom ? baseName(folder.customPath!) : t("settings.defaultFolderDefault", { folder: desktopLabel }),
    path,
    missing:
      folder.customPath !== null && !folder.customAvailable
        ? t("settings.defaultFolderMissing", { folder: desktopLabel })
        : null,
    cloud: service ? t("settings.defaultFolderCloud", { service: cloudServiceName(service, t) }) : null,
    showOpen: path !== null && path !== "",
    showReset: folder.customPath !== null,
  };
}

type FolderAction = "choose" | "reset" | "open";

export function DefaultFolderCard() {
  const { t } = useI18n();
  const feedback = useFeedback();
  const [folder, setFolder] = useState<DefaultFolder | null>(null);
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);
  // Why the folder could not be read (null: it was, or is being read), said beside Try again.
  const [loadFailure, setLoadFailure] = useState<{ value: unknown } | null>(null);
  const [reads, setReads] = useState(0);
  const chooseRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let live = true;
    setLoadFailure(null);
    getDefaultFolder().then(
      (reply) => {
        if (live) setFolder(reply);
      },
      (failure: unknown) => {
        if (live) {
          setLoadFailure({ value: failure });
          feedback.error({
            id: "default-folder-load-error",
            description: messageText(failure, t, t("settings.defaultFolderLoadError")),
          });
        }
      },
    );
    return () => {
      live = false;
    };
    // Loaded when the card opens, and again by Try again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reads]);

  const act = async (action: FolderAction) => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(true);
    try {
      if (action === "open") {
        await openDefaultFolder();
      } else {
        const reply = action === "choose" ? await pickDefaultFolder() : await resetDefaultFolder();
        if (reply !== null && reply !== undefined) setFolder(reply);
      }
    } catch (failure) {
      const fallback = action === "open" ? "settings.defaultFolderOpenError" : "settings.defaultFolderChooseError";
      feedback.error({
        description: messageText(failure, t, t(fallback)),
        action: { label: t("common.retry"), onSelect: () => void act(action) },
      });
    } finally {
      runningRef.current = false;
      setRunning(false);
    }
  };

  const lines = folderLines(folder, t);
  const disabled = running || folder === null;
  return (
    <Card aria-labelledby="default-folder-title" data-slot="default-folder-card">
      <CardHeader>
        <CardTitle id="default-folder-title">{t("settings.defaultFolderTitle")}</CardTitle>
        <CardDescription>{t("settings.defaultFolderHelp")}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-3">
        <div className="flex flex-col gap-0.5" data-slot="default-folder-lines">
          <p className="text-sm font-medium">{lines.name}</p>
          {lines.path !== null ? (
            <p className="text-sm break-all text-muted-foreground" data-slot="default-folder-path">
              {lines.path}
            </p>
          ) : null}
        </div>
        {folder === null && loadFailure !== null ? (
          <UnreadList
            reason={messageText(loadFailure.value, t, t("settings.defaultFolderLoadError"))}
            retryLabel={t("common.retry")}
            onRetry={() => {
              // Try again goes with the failure's line: the focus goes to what the reading brings, Choose folder
              // once it is there to use, or Try again once more, rather than to the next card.
              returnFocus([
                () => chooseRef.current,
                () => document.querySelector('[data-slot="default-folder-card"] [data-list-unread] button'),
              ]);
              setReads((count) => count + 1);
            }}
          />
        ) : null}
        {lines.missing ? (
          <p className="text-sm text-cautionary-foreground" data-slot="default-folder-missing">
            {lines.missing}
          </p>
        ) : null}
        {lines.cloud ? (
          <p className="text-sm text-cautionary-foreground" data-slot="default-folder-cloud">
            {lines.cloud}
          </p>
        ) : null}
        <div className="flex flex-wrap gap-2">
          <Button ref={chooseRef} onClick={() => void act("choose")} disabled={disabled}>
            {t("settings.defaultFolderChoose")}
          </Button>
          {lines.showOpen ? (
            <Button onClick={() => void act("open")} disabled={disabled}>
              {lines.openLabel}
            </Button>
          ) : null}
          {lines.showReset ? (
            <Button variant="ghost" onClick={() => void act("reset")} disabled={disabled}>
              {t("settings.defaultFolderReset", { folder: lines.desktopLabel })}
            </Button>
          ) : null}
        </div>
      </CardContent>
    </Card>
  );
}
