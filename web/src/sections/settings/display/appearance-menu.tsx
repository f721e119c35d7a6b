// The appearance control: system, light or dark. The settings card shows it
// in full; the shell's rail and header use the icon-only form.
import { ChevronDown, ChevronRight, Monitor, Moon, Sun } from "lucide-react";
import {
  Button,
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuLabel,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuTrigger,
} from "@/kits/components";
import { THEME_PREFERENCES, type ThemePreference } from "@/boot/theme";
import { useI18n } from "@/i18n";

const CHOICES = {
  system: { labelKey: "app.themeSystem", Icon: Monitor },
  light: { labelKey: "app.themeLight", Icon: Sun },
  dark: { labelKey: "app.themeDark", Icon: Moon },
} as const;

export interface AppearanceMenuProps {
  value: ThemePreference;
  onChange: (theme: ThemePreference) => void;
  /** "full": icon, label and chevron; "compact": a ghost button without the label; "icon": the icon alone. */
  form?: "full" | "compact" | "icon";
  /** Where the menu opens; "right" turns the chevron to the side. */
  side?: "bottom" | "right";
  className?: string;
  /** The menu's open state, when its owner keeps it. */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

export function AppearanceMenu({
  value,
  onChange,
  form = "full",
  side = "bottom",
  className,
  open,
  onOpenChange,
}: AppearanceMenuProps) {
  const { t } = useI18n();
  const current = CHOICES[value] ?? CHOICES.system;
  const label = t(current.labelKey);
  const Chevron = side === "right" ? ChevronRight : ChevronDown;
  return (
    <DropdownMenu {...(open === undefined ? {} : { open })} {...(onOpenChange ? { onOpenChange } : {})}>
      <DropdownMenuTrigger asChild>
        <Button
          variant={form === "full" ? "outline" : "ghost"}
          size={form === "icon" ? "icon" : "md"}
          aria-label={`${t("settings.themeLabel")}: ${label}`}
          data-slot="appearance-menu-trigger"
          data-form={form}
          className={className}
        >
          <current.Icon aria-hidden className="size-4" />
          {form === "full" ? <span>{label}</span> : null}
          {form === "icon" ? null : <Chevron aria-hidden className="size-4 text-muted-foreground" />}
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent side={side} align="start">
        <DropdownMenuLabel>{t("settings.themeLabel")}</DropdownMenuLabel>
        <DropdownMenuRadioGroup
          value={value}
          onValueChange={(next) => {
            if ((THEME_PREFERENCES as readonly string[]).includes(next)) onChange(next as ThemePreference);
          }}
        >
          {THEME_PREFERENCES.map((choice) => {
            const { labelKey, Icon } = CHOICES[choice];
            return (
              <DropdownMenuRadioItem key={choice} value={choice}>
                <Icon aria-hidden className="size-4" />
                {t(labelKey)}
              </DropdownMenuRadioItem>
            );
          })}
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
