// The post detail sheet's post, and the focus handed back when it closes: to
// the element that opened it, else to the post's row or card if still shown,
// unless something already holds the focus by then.
import { useRef, useState } from "react";

export function usePostDetailOpening() {
  const [openPost, setOpenPost] = useState<string | null>(null);
  const openedFrom = useRef<Element | null>(null);

  const openPostDetail = (postId: string) => {
    openedFrom.current = document.activeElement;
    setOpenPost(postId);
  };
  const closePostDetail = () => {
    const postId = openPost;
    setOpenPost(null);
    requestAnimationFrame(() => {
      const before = openedFrom.current;
      openedFrom.current = null;
      // The sheet's own return, or a key pressed since the close, has put the focus somewhere: it stays there.
      const active = document.activeElement;
      if (active !== null && active !== document.body) return;
      if (before instanceof HTMLElement && before.isConnected && before.getClientRects().length > 0) {
        before.focus({ preventScroll: true });
        return;
      }
      if (postId === null) return;
      for (const element of document.querySelectorAll<HTMLElement>("[data-post-id]")) {
        if (element.dataset.postId === postId && element.getClientRects().length > 0) {
          element.focus({ preventScroll: true });
          return;
        }
      }
    });
  };

  return { openPost, openPostDetail, closePostDetail };
}
