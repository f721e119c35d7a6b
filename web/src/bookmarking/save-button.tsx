// "Save post": keeps one public post as a bookmark. The button owns its state
// (idle, saving, saved) and never reads it back from the archive.
import { Check } from "lucide-react";
import { useRef, useState } from "react";
import { messageText, useI18n } from "@/i18n";
import { Button } from "@/kits/components";
import { useFeedback } from "@/notifications";
import { useWorkspace } from "@/app/workspace-context";
import type { PublicPost } from "@/client";
import { bookmarksCatalogue } from "./catalogue";
import { postNameValues } from "./post-name";

export type SaveState = "idle" | "saving" | "saved";

export function SaveButton({ post, disabled = false }: { post: PublicPost; disabled?: boolean }) {
  return (
    <bookmarksCatalogue.Provider>
      <SaveButtonInner post={post} disabled={disabled} />
    </bookmarksCatalogue.Provider>
  );
}

function SaveButtonInner({ post, disabled }: { post: PublicPost; disabled: boolean }) {
  const { t, formatDate } = bookmarksCatalogue.useI18n();
  const { t: tMain } = useI18n();
  // Named after its post: a list of results holds one such button for each.
  const named = t(
    "post",
    postNameValues(post, (value) => formatDate(value, { dateStyle: "medium", timeStyle: "short" })),
  );
  const feedback = useFeedback();
  const { gateway } = useWorkspace();
  const [state, setState] = useState<SaveState>("idle");
  // Set before the first await, so a second press in the same moment finds it taken.
  const pressed = useRef(false);

  const save = async () => {
    if (pressed.current || disabled) return;
    pressed.current = true;
    setState("saving");
    try {
      await gateway.bookmarks.save({ post, collectionId: null });
      setState("saved");
    } catch (error) {
      feedback.error({ description: messageText(error, tMain, t("error")) });
      pressed.current = false;
      setState("idle");
    }
  };

  return (
    <Button
      type="button"
      variant="outline"
      intent={state === "saved" ? "positive" : "tertiary"}
      size="sm"
      className="self-start"
      data-save-state={state}
      aria-label={t("named", { action: t(state === "idle" ? "save" : state), post: named })}
      loading={state === "saving"}
      loadingLabel={t("saving")}
      aria-disabled={state === "saving" || undefined}
      disabled={disabled || state === "saved"}
      onClick={() => void save()}
    >
      {state === "saved" && <Check aria-hidden className="size-4 animate-zoom-in motion-reduce:animate-none" />}
      {t(state === "idle" ? "save" : state)}
    </Button>
  );
}
