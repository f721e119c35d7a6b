import { act, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, test } from "vitest";
import {
  collisionPaddingWithSafeArea,
  insetCss,
  LAYER_SURFACE_ATTRIBUTE,
  LayerContentGate,
  LayerProvider,
  LayoutInsetsProvider,
  MANAGED_OFFSET_ERROR,
  readSafeArea,
  useEnclosingLayer,
  useLayer,
  useLayerContent,
  useLayoutInsets,
} from "./index";

function Surface({ label, offset }: { label: string; offset?: number }) {
  const layer = useEnclosingLayer();
  const { ref, zIndex } = useLayerContent(layer, offset === undefined ? {} : { offset });
  return (
    <div ref={ref} data-testid={label} style={{ zIndex }}>
      {label}
    </div>
  );
}

describe("layer hooks", () => {
  test("an unmanaged layer uses its base z-index; a managed one refuses offsets beyond its three slots", () => {
    const unmanaged = renderHook(() => useLayer({ baseZIndex: 80 })).result.current;
    expect([unmanaged.baseLayer, unmanaged.getZIndex(0), unmanaged.getZIndex(5)]).toEqual([80, 80, 85]);
    const managed = renderHook(() => useLayer({ layerRole: "floating", open: true })).result.current;
    expect(managed.getZIndex(2)).toBe(managed.baseLayer + 2);
    expect(() => managed.getZIndex(3)).toThrow(MANAGED_OFFSET_ERROR);
  });

  test("content attaches to its layer, marks itself and sets the positioning wrapper's z-index until detached", () => {
    function Modal({ show }: { show: boolean }) {
      return (
        <LayerProvider layerRole="modal" open handlesEscape>
          <div data-radix-popper-content-wrapper="" data-testid="wrapper" style={{ zIndex: 7 }}>
            {show ? <Surface label="modal" /> : null}
          </div>
        </LayerProvider>
      );
    }
    const { rerender } = render(<Modal show />);
    const node = screen.getByTestId("modal");
    expect(node).toHaveAttribute(LAYER_SURFACE_ATTRIBUTE);
    expect(node.style.zIndex).toBe("1061");
    expect(screen.getByTestId("wrapper").style.zIndex).toBe("1061");
    rerender(<Modal show={false} />);
    expect(node).not.toHaveAttribute(LAYER_SURFACE_ATTRIBUTE);
    expect(screen.getByTestId("wrapper").style.zIndex).toBe("7");
  });

  test("while a modal layer is open, a floating layer whose trigger is outside it stays closed; one inside opens", () => {
    function Popover({ name, trigger }: { name: string; trigger: Element | null }) {
      return (
        <LayerProvider layerRole="floating" open={trigger !== null} reference={trigger}>
          <LayerContentGate>
            <Surface label={name} />
          </LayerContentGate>
        </LayerProvider>
      );
    }
    function Page({ outside, inside }: { outside: Element | null; inside: Element | null }) {
      return (
        <>
          <LayerProvider layerRole="modal" open>
            <Surface label="dialog" />
            <Popover name="inner" trigger={inside} />
          </LayerProvider>
          <Popover name="outer" trigger={outside} />
        </>
      );
    }
    const outsideTrigger = document.body.appendChild(document.createElement("button"));
    const { rerender } = render(<Page outside={null} inside={null} />);
    const insideTrigger = screen.getByTestId("dialog");
    rerender(<Page outside={outsideTrigger} inside={insideTrigger} />);
    expect(screen.queryByTestId("outer")).toBeNull();
    expect(screen.getByTestId("inner").style.zIndex).toBe("1064");
  });

  test("an overlay allowed while open stays open when a later check would refuse it", () => {
    function Page({ modal }: { modal: boolean }) {
      return (
        <>
          <LayerProvider layerRole="floating" open>
            <LayerContentGate>
              <Surface label="popover" />
            </LayerContentGate>
          </LayerProvider>
          <LayerProvider layerRole="modal" open={modal}>
            {modal ? <Surface label="dialog" /> : null}
          </LayerProvider>
        </>
      );
    }
    const { rerender } = render(<Page modal={false} />);
    rerender(<Page modal />);
    expect(screen.getByTestId("dialog")).toBeInTheDocument();
    expect(screen.getByTestId("popover")).toBeInTheDocument();
  });
});

describe("layout insets", () => {
  const wrap = (
    outer: Parameters<typeof LayoutInsetsProvider>[0]["insets"],
    inner: Parameters<typeof LayoutInsetsProvider>[0]["insets"],
  ) =>
    function Wrapper({ children }: { children?: ReactNode }) {
      return (
        <LayoutInsetsProvider insets={outer}>
          <LayoutInsetsProvider insets={inner}>{children}</LayoutInsetsProvider>
        </LayoutInsetsProvider>
      );
    };

  test("sides not given are inherited, then 0; none clears the subtree", () => {
    expect(renderHook(useLayoutInsets, { wrapper: wrap({ top: 40, right: 4 }, { left: 10 }) }).result.current).toEqual({
      top: 40,
      right: 4,
      bottom: 0,
      left: 10,
    });
    expect(renderHook(useLayoutInsets, { wrapper: wrap({ top: 40 }, null) }).result.current).toBeNull();
    expect(renderHook(useLayoutInsets).result.current).toBeNull();
  });

  test.each([
    ["top", -1],
    ["left", Number.NaN],
    ["bottom", Infinity],
  ] as const)("a %s inset of %s is refused", (side, value) => {
    expect(() => renderHook(useLayoutInsets, { wrapper: wrap({}, { [side]: value }) })).toThrow(
      `Layout ${side} inset must be a finite, nonnegative CSS-pixel value.`,
    );
  });

  test("the CSS value keeps the larger of safe area and inset, plus the margin; the popover pads by both", () => {
    expect(insetCss("top", 56, "8px")).toBe("calc(max(var(--safe-area-top), 56px) + 8px)");
    expect(collisionPaddingWithSafeArea(undefined, { top: 20, right: 0, bottom: 34, left: 0 })).toEqual({
      top: 32,
      right: 12,
      bottom: 46,
      left: 12,
    });
    expect(collisionPaddingWithSafeArea({ left: 4 }, { top: 0, right: 0, bottom: 0, left: 10 }).left).toBe(14);
  });

  test("the safe area is read from the document's custom properties, 0 when absent", () => {
    document.documentElement.style.setProperty("--safe-area-top", "24px");
    act(() => undefined);
    expect(readSafeArea()).toEqual({ top: 24, right: 0, bottom: 0, left: 0 });
    document.documentElement.style.removeProperty("--safe-area-top");
  });
});
