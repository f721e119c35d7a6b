import { MEDIA_TYPES } from "@/generated/lists";
import { MAIN_CATALOGUE, SUPPORTED_LOCALES } from "@/i18n";
import {
  createRegistry,
  numberCodec,
  textCodec,
  type FieldDefinition,
  type FieldOption,
  type FieldType,
  type Filter,
  type Label,
  type Registry,
} from "@/kits/kuery";
import { FOLDER_FIELDS, KIND_OPERATORS, METRIC_PREFIX, isMetricName, type FolderField } from "./fields";

/** A main-catalogue text in every interface language, as a field's or option's label. */
const catalogueLabel = (key: string): Label =>
  Object.fromEntries(SUPPORTED_LOCALES.map((locale) => [locale, MAIN_CATALOGUE[locale][key] ?? key]));

export const ARCHIVE_FIELD_TYPES = {
  text: { type: "social-text", valueCodec: textCodec, nullable: true, operators: KIND_OPERATORS.text },
  option: {
    type: "social-option",
    valueCodec: textCodec,
    nullable: true,
    operators: KIND_OPERATORS.option,
    defaultValueEditor: "options.single",
  },
  singleOption: {
    type: "social-single-option",
    valueCodec: textCodec,
    operators: KIND_OPERATORS.folderSubtree,
    defaultValueEditor: "options.single",
  },
  publishedDate: {
    type: "social-published-date",
    valueCodec: textCodec,
    nullable: true,
    operators: KIND_OPERATORS.date,
    defaultValueEditor: "archive-local-date",
    format: "date",
  },
  insightNumber: {
    type: "social-insight-number",
    valueCodec: numberCodec,
    nullable: true,
    operators: KIND_OPERATORS.number,
    defaultValueEditor: "number",
    format: "number",
  },
} as const satisfies Record<string, FieldType>;

const same = (text: string): Label => ({ en: text, ko: text, ja: text });

export const KNOWN_METRIC_LABELS: Readonly<Record<string, { en: string; ko: string; ja: string }>> = {
  comments: { en: "Comments", ko: "댓글", ja: "コメント" },
  impressions: { en: "Impressions", ko: "노출", ja: "インプレッション" },
  likes: { en: "Likes", ko: "좋아요", ja: "いいね" },
  quotes: { en: "Quotes", ko: "인용", ja: "引用" },
  reach: { en: "Reach", ko: "도달", ja: "リーチ" },
  replies: { en: "Replies", ko: "답글", ja: "返信" },
  reposts: { en: "Reposts", ko: "재게시", ja: "再投稿" },
  saves: { en: "Saves", ko: "저장", ja: "保存" },
  shares: { en: "Shares", ko: "공유", ja: "シェア" },
  views: { en: "Views", ko: "조회수", ja: "表示回数" },
};

export interface ArchiveAccount {
  readonly id: string;
  readonly username: string;
}

export interface ArchiveFolder {
  readonly id: string;
  readonly path: string;
}

/** One metric as the loaded result posts name it. */
export interface MetricListEntry {
  readonly key: string;
  readonly label?: string | null;
}

export interface ArchiveRegistryInputs {
  readonly accounts: readonly ArchiveAccount[];
  readonly metricList: readonly MetricListEntry[];
  readonly metricNames: readonly string[];
  readonly folders: readonly ArchiveFolder[];
  readonly folderFieldsInUse: readonly FolderField[];
}

/** Every rule of a filter, however deep and whatever junk it holds. */
function* rulesOf(filter: unknown): Generator<Record<string, unknown>> {
  const pending: unknown[] = [filter];
  while (pending.length > 0) {
    const node = pending.pop();
    if (typeof node !== "object" || node === null) continue;
    const record = node as Record<string, unknown>;
    if (record.kind === "rule") yield record;
    else if (record.kind === "group" && Array.isArray(record.children))
      for (let index = record.children.length - 1; index >= 0; index -= 1) pending.push(record.children[index]);
  }
}

function uniqueSorted(names: Iterable<string>): string[] {
  const kept = new Set<string>();
  for (const name of names) if (name.trim() !== "") kept.add(name);
  return [...kept].sort((left, right) => left.localeCompare(right));
}

/** The metric list's keys and the metric names the filter's rules use. */
export function metricNamesOf(filter: Filter | unknown, metricList: readonly MetricListEntry[]): string[] {
  const used: string[] = metricList.map((entry) => entry.key);
  for (const rule of rulesOf(filter)) {
    if (typeof rule.field === "string" && rule.field.startsWith(METRIC_PREFIX))
      used.push(rule.field.slice(METRIC_PREFIX.length));
  }
  return uniqueSorted(used);
}

export function folderFieldsInUse(filter: Filter | unknown): FolderField[] {
  const used = new Set<string>();
  for (const rule of rulesOf(filter)) if (typeof rule.field === "string") used.add(rule.field);
  return FOLDER_FIELDS.filter((field) => used.has(field));
}

export function usesPublicationDate(filter: Filter | unknown): boolean {
  for (const rule of rulesOf(filter)) if (rule.field === "publishedAt") return true;
  return false;
}

function metricLabel(name: string, metricList: readonly MetricListEntry[]): Label {
  const known = KNOWN_METRIC_LABELS[name.toLowerCase()];
  if (known) return known;
  const label = metricList.find((entry) => entry.key === name)?.label;
  const trimmed = typeof label === "string" ? label.trim() : "";
  return same(trimmed === "" ? name : trimmed);
}

const FOLDER_FIELD_DEFINITIONS = (folderOptions: FieldOption[]): Record<FolderField, FieldDefinition> => ({
  folderId: {
    name: "folderId",
    fieldType: ARCHIVE_FIELD_TYPES.option,
    label: { en: "Exact folder", ko: "이 폴더만", ja: "このフォルダーのみ" },
    options: folderOptions,
  },
  folderName: {
    name: "folderName",
    fieldType: ARCHIVE_FIELD_TYPES.text,
    label: { en: "Folder name", ko: "폴더 이름", ja: "フォルダー名" },
  },
  folderSubtreeId: {
    name: "folderSubtreeId",
    fieldType: ARCHIVE_FIELD_TYPES.singleOption,
    label: { en: "Folder and subfolders", ko: "하위 폴더 포함", ja: "サブフォルダーを含む" },
    options: folderOptions,
  },
  folderPath: {
    name: "folderPath",
    fieldType: ARCHIVE_FIELD_TYPES.text,
    label: { en: "Folder path", ko: "폴더 경로", ja: "フォルダーパス" },
  },
});

/**
 * The archive's registry. Folder fields appear only when the filter being
 * edited already uses them; folders are otherwise chosen in the folders panel.
 */
export function buildArchiveRegistry(inputs: ArchiveRegistryInputs): Registry {
  const accountOptions: FieldOption[] = inputs.accounts.map((account) => ({
    value: account.id,
    label: same(`@${account.username}`),
  }));
  const folderOptions: FieldOption[] = inputs.folders.map((folder) => ({ value: folder.id, label: same(folder.path) }));
  // A metric whose name the archive cannot filter on would be refused at execution; it gets no field.
  const metricNames = uniqueSorted([
    ...Object.keys(KNOWN_METRIC_LABELS),
    ...inputs.metricList.map((entry) => entry.key),
    ...inputs.metricNames,
  ]).filter(isMetricName);
  const folderDefinitions = FOLDER_FIELD_DEFINITIONS(folderOptions);
  const inUse = new Set(inputs.folderFieldsInUse);
  const definitions: FieldDefinition[] = [
    { name: "text", fieldType: ARCHIVE_FIELD_TYPES.text, label: { en: "Caption", ko: "본문", ja: "本文" } },
    {
      name: "platform",
      fieldType: ARCHIVE_FIELD_TYPES.option,
      label: { en: "Platform", ko: "플랫폼", ja: "SNS" },
      options: [
        { value: "threads", label: same("Threads") },
        { value: "instagram", label: same("Instagram") },
      ],
    },
    {
      name: "accountId",
      fieldType: ARCHIVE_FIELD_TYPES.option,
      label: { en: "Account", ko: "계정", ja: "アカウント" },
      options: accountOptions,
      valueSources: ["context"],
      contextValueOptions: [
        {
          value: "selected-account-ids",
          label: { en: "Selected accounts", ko: "선택한 계정", ja: "選択中のアカウント" },
        },
      ],
    },
    {
      name: "publishedAt",
      fieldType: ARCHIVE_FIELD_TYPES.publishedDate,
      label: { en: "Published date", ko: "게시 날짜", ja: "投稿日時" },
      valueSources: ["relative-date"],
    },
    {
      name: "mediaType",
      fieldType: ARCHIVE_FIELD_TYPES.option,
      label: { en: "Media type", ko: "미디어 유형", ja: "メディア形式" },
      // Every media type the archive stores, labelled as the results label it.
      options: MEDIA_TYPES.map(({ value, label }) => ({
        value,
        label: catalogueLabel(label),
      })),
    },
    ...FOLDER_FIELDS.filter((field) => inUse.has(field)).map((field) => folderDefinitions[field]),
    { name: "memo", fieldType: ARCHIVE_FIELD_TYPES.text, label: { en: "Memo", ko: "메모", ja: "メモ" } },
    ...metricNames.map((name): FieldDefinition => ({
      name: `${METRIC_PREFIX}${name}`,
      fieldType: ARCHIVE_FIELD_TYPES.insightNumber,
      label: metricLabel(name, inputs.metricList),
    })),
  ];
  return createRegistry(definitions, { validation: { structure: "tree", maxDepth: 8 } });
}

export interface OptionRequest {
  readonly field: string;
  readonly search: string;
  readonly selectedValues: readonly string[];
  readonly signal?: AbortSignal;
}

const UNSELECTED_OPTION_LIMIT = 50;

function labelTexts(label: Label | undefined): string[] {
  if (label === undefined) return [];
  return typeof label === "string" ? [label] : Object.values(label);
}

/** The options of a field that match a search, selected ones first and always. */
export async function loadOptions(registry: Registry, request: OptionRequest): Promise<FieldOption[]> {
  if (request.signal?.aborted) throw request.signal.reason;
  const options = registry.fields.get(request.field)?.options ?? [];
  const search = request.search.toLowerCase();
  const selected = new Set(request.selectedValues);
  const matches = (option: FieldOption) =>
    option.value.toLowerCase().includes(search) ||
    labelTexts(option.label).some((text) => text.toLowerCase().includes(search));
  const chosen = options.filter((option) => selected.has(option.value));
  const others = options
    .filter((option) => !selected.has(option.value) && matches(option))
    .slice(0, UNSELECTED_OPTION_LIMIT);
  return [...chosen, ...others];
}
