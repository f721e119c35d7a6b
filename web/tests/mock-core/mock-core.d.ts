export interface PresentationEntry {
  key: string;
  value: string;
}
export interface MockCoreOptions {
  presentation?: { initialized: boolean; entries: PresentationEntry[] } | null;
  remote?: boolean;
  frontendContext?: unknown;
  prepareReply?: unknown;
  preferences?: unknown;
  agreementAccepted?: boolean;
  appState?: unknown;
  sidecar?: Record<string, (payload: unknown, context: { requestId: string }) => unknown>;
  sidecarFallback?: (payload: unknown, context: { requestId: string }) => unknown;
  defaultFolder?: Partial<MockDefaultFolder>;
  backup?: { parts?: number; counts?: Record<string, { add: number; reuse: number }>; problem?: string | null };
  promotions?: Record<string, unknown>;
  /** The reply of `check_for_updates` (null: no update). */
  update?: unknown;
  /** The stored tour outcome ("onboarding.json"); null: none yet. Default: dismissed before. */
  firstUseTour?: unknown;
}
export interface MockDefaultFolder {
  platform: string;
  /** Null when the user has no Desktop folder. */
  desktopPath: string | null;
  customPath: string | null;
  customAvailable: boolean;
  desktopCloudService: string | null;
  customCloudService: string | null;
}
/** null: the worker does not end by itself. */
export type WorkerDeath = "after-first-answer" | "at-start" | null;
export interface MockCall {
  cmd: string;
  args: any;
}
export interface MockCore {
  state: {
    presentation: Map<string, string> | null;
    preferences: any;
    agreementAccepted: boolean;
    menuLocale: string | null;
    appState: any;
    remote: boolean;
    recovered: number;
    ready: number;
    dialogs: Array<string | null>;
    defaultFolder: MockDefaultFolder;
    opened: string[];
    backup: { parts: number; counts: Record<string, { add: number; reuse: number }>; problem: string | null };
    pendingImports: Map<string, { path: string; at: number }>;
    /** Milliseconds; pending backup imports age by it. */
    clock: number;
    pendingConnect: { platform: string; capabilities: string[]; expectedAccountId: string | null } | null;
    /** The promotions service's reply by slot key ("zadodadSync", "zadodadArchive:2"). */
    promotions: Record<string, unknown>;
    update: unknown;
    firstUseTour: unknown;
    /** The version `install_app_update` installed. */
    installed: string | null;
    /** Fetched promotion ids (lower case) and their target addresses. */
    fetchedPromotions: Map<string, string>;
    /** Commands the remote page's gate refused, with the address the page had. */
    refused: { cmd: string; address: string }[];
    /** The generation of the last worker session started (from 1): how many were started. */
    workerGeneration: number;
    /** A worker session runs. */
    workerRunning: boolean;
    workerDies: WorkerDeath;
  };
  calls: MockCall[];
  commandNames(): string[];
  callsOf(command: string): MockCall[];
  fail(command: string, key: string, times?: number): MockCore;
  on(command: string, fn: (args: any, core: MockCore) => unknown): MockCore;
  setSidecar(operation: string, fn: (payload: unknown, context: { requestId: string }) => unknown): MockCore;
  answerDialogs(...answers: Array<string | null>): MockCore;
  handle(command: string, args?: unknown, pageAddress?: string): Promise<unknown>;
  /** `pageAddress`: the calling page's current address (the remote gate checks it). */
  serve(text: string, pageAddress?: string): Promise<string>;
  setDispatcher(fn: ((event: string, payloadText: string) => unknown) | null): void;
  listenerCount(event: string): number;
  /** Ends the running worker session: "task-progress-reset" with its generation, as the core emits it. */
  endWorkerSession(): Promise<boolean>;
  /** How the workers of the sessions started from now on end by themselves. */
  workerDies(when: WorkerDeath): MockCore;
  emit(event: string, payload?: unknown): Promise<boolean>;
}
export const DEFAULT_PREFERENCES: {
  schemaVersion: 1;
  locale: string;
  theme: string;
  colorTheme: string;
  timezone: string;
  followsDeviceTimezone: boolean;
  automaticallyCheckUpdates: boolean;
  updateNotifications: boolean;
};
export const AGREEMENT_HASH: string;
export const SEEN_TOUR: { schemaVersion: 1; tourVersion: number; status: string; updatedAt: string };
export const DEFAULT_FOLDER: MockDefaultFolder;
export const DEFAULT_FEATURES: {
  instagram: boolean;
  discovery: boolean;
  insights: boolean;
  replies: boolean;
};
export interface MockFrontendContext {
  mode: string;
  bridgeVersion: number;
  appVersion: string;
  features: { instagram: boolean; discovery: boolean; insights: boolean; replies: boolean };
  [extra: string]: unknown;
}
export interface MockAccountSummary {
  id: string;
  platform: "threads" | "instagram";
  username: string;
  displayName: string | null;
  avatarUrl: string | null;
  connectedAt: string;
  permissions: string[];
  status: "connected" | "needs_reconnect" | "limited";
}
export function accountSummary(id: string, extra?: Partial<MockAccountSummary>): MockAccountSummary;
export function bundledContext(overrides?: Record<string, unknown>): MockFrontendContext;
export function createMockCore(options?: MockCoreOptions): MockCore;
export function sortedKeys<T>(value: T): T;
export function remotePageAdmitted(address: string): boolean;
