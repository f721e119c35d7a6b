// A small feedback picture: an outline icon with, over it, a one-time
// animation of the same icon. The animation plays only without reduced
// motion, once at least half of the picture is in view and while the document
// is visible; the outline icon stays until it has loaded, and for good when it
// cannot load. Used by the discovery placeholder and the archive's empty states.
import { Search, Unplug } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { loadAnimationPlayer } from "@/kits/lazy";
import { REDUCED_MOTION_QUERY } from "./breakpoints";
import { cn } from "./cn";
import { FEEDBACK_ANIMATIONS } from "./feedback-animations";

export type FeedbackArtworkIcon = keyof typeof FEEDBACK_ANIMATIONS;

const OUTLINE: Record<FeedbackArtworkIcon, typeof Search> = { search: Search, disconnected: Unplug };

function decodeBase64(text: string): ArrayBuffer {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes.buffer;
}

const prefersReducedMotion = () =>
  typeof window.matchMedia === "function" && window.matchMedia(REDUCED_MOTION_QUERY).matches;

type Phase = "still" | "loading" | "playing" | "done";

export function FeedbackArtwork({ icon, className }: { icon: FeedbackArtworkIcon; className?: string }) {
  const box = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const [phase, setPhase] = useState<Phase>("still");
  const Outline = OUTLINE[icon];

  useEffect(() => {
    const element = box.current;
    const surface = canvas.current;
    if (!element || !surface || prefersReducedMotion() || typeof IntersectionObserver !== "function") return;
    let live = true;
    let player: { play(): void; pause(): void; destroy(): void } | null = null;
    let completed = false;

    const onVisibility = () => {
      if (!player || completed) return;
      if (document.visibilityState === "visible") player.play();
      else player.pause();
    };

    const start = async () => {
      setPhase("loading");
      try {
        const { DotLottie } = await loadAnimationPlayer();
        if (!live) return;
        const created = new DotLottie({
          canvas: surface,
          data: decodeBase64(FEEDBACK_ANIMATIONS[icon]),
          autoplay: false,
          loop: false,
          renderConfig: { autoResize: true, freezeOnOffscreen: true },
        });
        player = created;
        created.addEventListener("load", () => {
          if (!live) return;
          setPhase("playing");
          if (document.visibilityState === "visible") created.play();
        });
        created.addEventListener("complete", () => {
          completed = true;
          if (live) setPhase("done");
        });
        created.addEventListener("loadError", () => {
          if (live) setPhase("still");
        });
        document.addEventListener("visibilitychange", onVisibility);
      } catch {
        // The player failed to load: the outline icon stays, silently.
        if (live) setPhase("still");
      }
    };

    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.intersectionRatio >= 0.5)) {
          observer.disconnect();
          void start();
        }
      },
      { threshold: 0.5 },
    );
    observer.observe(element);
    return () => {
      live = false;
      observer.disconnect();
      document.removeEventListener("visibilitychange", onVisibility);
      player?.destroy();
    };
  }, [icon]);

  const animated = phase === "playing" || phase === "done";
  return (
    <div
      ref={box}
      data-slot="feedback-artwork"
      data-archive-feedback-artwork={icon}
      data-phase={phase}
      aria-hidden
      className={cn("relative size-16 text-muted-foreground", className)}
    >
      <Outline
        className={cn("absolute inset-0 m-auto size-10 transition-opacity", animated && "opacity-0")}
        strokeWidth={1.5}
      />
      <canvas ref={canvas} className={cn("absolute inset-0 size-full", !animated && "invisible")} />
    </div>
  );
}
