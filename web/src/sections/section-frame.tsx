import type { ReactNode } from "react";
import { useI18n } from "@/i18n";

/**
 * The frame every section shares: a region labelled by its heading. Sections
 * whose own content has not been built yet show only this.
 */
export function SectionFrame({
  section,
  eyebrow,
  title,
  subtitle,
  children,
}: {
  section: string;
  eyebrow?: string;
  title: string;
  subtitle?: string;
  children?: ReactNode;
}) {
  const headingId = `section-${section}-title`;
  return (
    <section data-section={section} aria-labelledby={headingId} className="flex flex-col gap-6">
      <header className="flex flex-col gap-1">
        {eyebrow ? (
          <p className="text-xs font-medium tracking-wide text-muted-foreground uppercase">{eyebrow}</p>
        ) : null}
        <h1 id={headingId} className="text-2xl font-semibold">
          {title}
        </h1>
        {subtitle ? <p className="text-muted-foreground">{subtitle}</p> : null}
      </header>
      {children}
    </section>
  );
}

/** A section that only shows its frame: its title, from the navigation label. */
export function PendingSection({ section, labelKey }: { section: string; labelKey: string }) {
  const { t } = useI18n();
  return (
    <div className="px-6 py-8">
      <SectionFrame section={section} title={t(labelKey)} />
    </div>
  );
}
