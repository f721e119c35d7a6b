import type { ArchiveAccount } from "../filter-conventions";

export interface QuickFilterAccount extends ArchiveAccount {
  readonly displayName?: string | null;
}

type Translate = (key: string, values?: Record<string, string | number>) => string;

/** "All accounts", "@name" for one known account, else "{count} accounts" (unknown ids counted). */
export function accountFilterLabel(
  selected: readonly string[],
  accounts: readonly QuickFilterAccount[],
  t: Translate,
  formatNumber: (value: number) => string = String,
): string {
  if (selected.length === 0) return t("archive.accountAll");
  if (selected.length === 1) {
    const account = accounts.find((candidate) => candidate.id === selected[0]);
    if (account) return `@${account.username}`;
  }
  return t("archive.accountCount", { count: formatNumber(selected.length) });
}

/**
 * The selection after ticking or unticking one account: in the order of the
 * account list, and empty once every account is ticked (that is "all").
 */
export function toggleAccount(
  selected: readonly string[],
  id: string,
  checked: boolean,
  accounts: readonly QuickFilterAccount[],
): string[] {
  const next = new Set(selected);
  if (checked) next.add(id);
  else next.delete(id);
  const ordered = accounts.filter((account) => next.has(account.id)).map((account) => account.id);
  return ordered.length === accounts.length ? [] : ordered;
}
