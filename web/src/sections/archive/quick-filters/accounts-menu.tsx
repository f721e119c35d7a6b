import { ChevronDown, Users } from "lucide-react";
import {
  Button,
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  TruncatedText,
} from "@/kits/components";
import { useI18n } from "@/i18n";
import { accountFilterLabel, type QuickFilterAccount, toggleAccount } from "./accounts";

export interface AccountsMenuProps {
  accounts: readonly QuickFilterAccount[];
  /** The selected account ids; empty means all accounts. */
  selected: readonly string[];
  onChange(selected: string[]): void;
}

/** The toolbar's accounts filter; ticking items keeps the menu open. */
export function AccountsMenu({ accounts, selected, onChange }: AccountsMenuProps) {
  const { t, formatNumber } = useI18n();
  const label = accountFilterLabel(selected, accounts, t, (count) => formatNumber(count));
  const title = t("archive.accountFilterTitle");
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button
          type="button"
          size="sm"
          variant="outline"
          aria-label={t("archive.accountFilterLabel", { value: label })}
        >
          <Users aria-hidden />
          <TruncatedText>{label}</TruncatedText>
          <ChevronDown aria-hidden />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" aria-label={title}>
        <DropdownMenuLabel>{title}</DropdownMenuLabel>
        <DropdownMenuCheckboxItem
          checked={selected.length === 0}
          onSelect={(event) => event.preventDefault()}
          onCheckedChange={() => onChange([])}
        >
          {t("archive.accountAll")}
        </DropdownMenuCheckboxItem>
        <DropdownMenuSeparator />
        {accounts.map((account) => (
          <DropdownMenuCheckboxItem
            key={account.id}
            checked={selected.includes(account.id)}
            onSelect={(event) => event.preventDefault()}
            onCheckedChange={(checked) => onChange(toggleAccount(selected, account.id, checked === true, accounts))}
          >
            <span className="flex flex-col">
              <span>@{account.username}</span>
              {account.displayName ? (
                <span className="text-xs text-muted-foreground">{account.displayName}</span>
              ) : null}
            </span>
          </DropdownMenuCheckboxItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
