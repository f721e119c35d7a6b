// Elements shown and hidden in each way the tour's target rules know, on a
// page of their own; the page test reads the two rules for each.
import "./gallery.css";
import type { CSSProperties, ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { isDisplayable, isVisible } from "@/app/tour/targets";

const BOX: CSSProperties = { width: 120, height: 40 };

function Target({ id, style }: { id: string; style?: CSSProperties }) {
  return <div data-case={id} style={{ ...BOX, ...style }} />;
}

function Frame({ style, children }: { style: CSSProperties; children: ReactNode }) {
  return <div style={{ position: "relative", width: 200, height: 100, ...style }}>{children}</div>;
}

function Cases() {
  return (
    <div style={{ display: "flex", flexWrap: "wrap", gap: 16, padding: 16 }}>
      <Target id="shown" />
      <div style={{ display: "none" }}>
        <Target id="display-none-ancestor" />
      </div>
      <Target id="visibility-hidden" style={{ visibility: "hidden" }} />
      <div style={{ visibility: "collapse" }}>
        <Target id="visibility-collapse-ancestor" />
      </div>
      <div hidden>
        <Target id="hidden-ancestor" />
      </div>
      <div inert>
        <Target id="inert-ancestor" />
      </div>
      <div aria-hidden="true">
        <Target id="aria-hidden-ancestor" />
      </div>
      <Target id="zero-height" style={{ height: 0 }} />
      <Frame style={{ overflow: "hidden" }}>
        <Target id="clipped-away" style={{ position: "absolute", top: 160 }} />
      </Frame>
      <Frame style={{ overflow: "clip" }}>
        <Target id="partly-clipped" style={{ position: "absolute", top: 80 }} />
      </Frame>
      <Frame style={{ overflowX: "clip", overflowY: "visible" }}>
        <Target id="below-a-sideways-clip" style={{ position: "absolute", top: 120 }} />
      </Frame>
      <Target id="off-screen" style={{ position: "fixed", left: -1000, top: 0 }} />
    </div>
  );
}

declare global {
  interface Window {
    tourTargetRules: () => Record<string, [boolean, boolean]>;
  }
}

window.tourTargetRules = () =>
  Object.fromEntries(
    [...document.querySelectorAll("[data-case]")].map((element) => [
      element.getAttribute("data-case")!,
      [isDisplayable(element), isVisible(element)],
    ]),
  );

createRoot(document.getElementById("root")!).render(<Cases />);
