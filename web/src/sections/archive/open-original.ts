// Opening a post's original from the results: the request goes to the core,
// and a failure becomes an error notice rather than a thrown error, in the
// words the post detail uses for the same failure.
import { messageText, type useI18n } from "@/i18n";
import type { useFeedback } from "@/notifications";

export const OPEN_ORIGINAL_ERROR_ID = "archive-open-original-error";

export function openOriginal(
  archive: { openOriginal: (url: string) => Promise<unknown> },
  feedback: ReturnType<typeof useFeedback>,
  t: ReturnType<typeof useI18n>["t"],
  address: string,
): void {
  archive.openOriginal(address).catch((error: unknown) =>
    feedback.error({
      id: OPEN_ORIGINAL_ERROR_ID,
      description: messageText(error, t, t("post.originalUnavailable")),
    }),
  );
}
