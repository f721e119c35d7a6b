import { act, render, screen } from "@testing-library/react";
import { renderToString } from "react-dom/server";
import { describe, expect, test } from "vitest";
import { createStore, createStoreContext, shallowEqual, useStoreDispatch, useStoreSelector } from "./index";

type State = { items: string[]; filter: string; other: number };

function makeStore() {
  return createStore({
    name: "list",
    setup: (): State => ({ items: ["a", "b"], filter: "", other: 0 }),
  });
}

describe("selector hook", () => {
  test("re-renders only when the selected value changes by the equality function", () => {
    const store = makeStore();
    let renders = 0;
    function Visible() {
      renders += 1;
      const visible = useStoreSelector(store, (s) => s.items.filter((item) => item.includes(s.filter)), shallowEqual);
      return <p>{visible.join(",")}</p>;
    }
    render(<Visible />);
    expect(screen.getByText("a,b")).toBeInTheDocument();
    const first = renders;
    act(() => store.setState({ other: 1 }));
    expect(renders).toBe(first);
    act(() => store.setState({ filter: "b" }));
    expect(screen.getByText("b")).toBeInTheDocument();
    expect(renders).toBe(first + 1);
  });

  test("a render without a browser uses the initial state", () => {
    const store = makeStore();
    store.setState({ filter: "zzz" });
    function Count() {
      return <span>{useStoreSelector(store, (s) => s.filter || "initial")}</span>;
    }
    expect(renderToString(<Count />)).toContain("initial");
  });
});

describe("store context", () => {
  test("the provider hands its store down; without it the hook fails with the message", () => {
    const { StoreProvider, useStore } = createStoreContext<ReturnType<typeof makeStore>>({
      displayName: "ListStore",
      missingProviderMessage: "ListStoreProvider is required.",
    });
    const store = makeStore();
    function Reader() {
      return <span>{useStoreSelector(useStore(), (s) => s.items.length)}</span>;
    }
    render(
      <StoreProvider store={store}>
        <Reader />
      </StoreProvider>,
    );
    expect(screen.getByText("2")).toBeInTheDocument();
    expect(() => render(<Reader />)).toThrow("ListStoreProvider is required.");
    const plain = createStoreContext<number>();
    function PlainReader() {
      return <span>{plain.useStore()}</span>;
    }
    expect(() => render(<PlainReader />)).toThrow("useStore must be used inside its StoreProvider.");
    expect(plain.Context.displayName).toBe("StoreContext");
  });

  test("the dispatch hook gives the same function on every render", () => {
    const store = createStore({ initial: 0, reducer: (s: number, a: number) => s + a });
    const seen: unknown[] = [];
    function User() {
      seen.push(useStoreDispatch(store));
      return null;
    }
    const { rerender } = render(<User />);
    rerender(<User />);
    expect(seen[0]).toBe(seen[1]);
  });
});
