import { act } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { renderApplication } from "./mount";

let unmount: (() => void) | undefined;
afterEach(() => {
  act(() => unmount?.());
  unmount = undefined;
});

function host() {
  const element = document.createElement("div");
  element.innerHTML = '<main data-slot="frontend-startup">Zadodad</main>';
  document.body.append(element);
  return element;
}

describe("mounting the application", () => {
  test("replaces the placeholder and reports ready once under strict mode, however often it renders", () => {
    const onReady = vi.fn();
    const onFailure = vi.fn();
    let bump!: () => void;
    function App() {
      const [count, setCount] = useState(0);
      bump = () => setCount((c) => c + 1);
      return <p data-slot="app-root">{count}</p>;
    }
    const element = host();
    act(() => {
      const root = renderApplication(element, App, { onReady, onFailure });
      unmount = () => root.unmount();
    });
    expect(element.querySelector('[data-slot="frontend-startup"]')).toBeNull();
    act(() => bump());
    act(() => bump());
    expect(element.textContent).toBe("2");
    expect(onReady).toHaveBeenCalledTimes(1);
    expect(onFailure).not.toHaveBeenCalled();
  });

  test("a render failure leaves an empty root and reports once", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const onFailure = vi.fn();
    function Broken(): never {
      throw new Error("render");
    }
    const element = host();
    act(() => {
      const root = renderApplication(element, Broken, { onReady: vi.fn(), onFailure });
      unmount = () => root.unmount();
    });
    expect(element.innerHTML).toBe("");
    expect(onFailure).toHaveBeenCalledTimes(1);
  });
});
