// The promotion record as the interface accepts it (ids in the core's UUID text form). The core checks it too; this
// check keeps a malformed or tampered reply from ever reaching the page.
import { z } from "zod";

// The page's policy forbids eval; without this the library probes for it (a policy violation) before parsing.
z.config({ jitless: true });

export const AD_SLOTS = ["zadodadArchive", "zadodadSearch", "zadodadBookmarks", "zadodadSync"] as const;
export type AdSlot = (typeof AD_SLOTS)[number];
export type AdOccurrence = 1 | 2;

const httpsUrl = z.string().refine((text) => {
  try {
    return new URL(text).protocol === "https:";
  } catch {
    return false;
  }
});

const promotionSchema = z.object({
  id: z.guid(),
  deliveryId: z.guid().nullable(),
  partnerName: z.string().min(1),
  title: z.string().min(1),
  description: z.string(),
  imageUrl: httpsUrl,
  ctaUrl: httpsUrl,
  ctaLabel: z.string().min(1),
});

export type Promotion = z.infer<typeof promotionSchema>;

/** The reply as a promotion, or null when it is none or breaks any rule. */
export function parsePromotion(value: unknown): Promotion | null {
  const result = promotionSchema.safeParse(value);
  return result.success ? result.data : null;
}
