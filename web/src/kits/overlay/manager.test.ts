import { beforeEach, describe, expect, test } from "vitest";
import { bandCapacityError, DOCUMENT_MISMATCH, type LayerInput, LayerManager, OWNERSHIP_CYCLE } from "./index";

let manager: LayerManager;
beforeEach(() => {
  manager = new LayerManager();
  document.body.innerHTML = "";
});

/** A content node in the page, with an optional trigger button inside it. */
function surface(name: string, within: Element = document.body) {
  const content = document.createElement("div");
  content.dataset.name = name;
  const trigger = document.createElement("button");
  content.append(trigger);
  within.append(content);
  return { content, trigger };
}

function layer(id: string, role: LayerInput["role"], extra: Partial<LayerInput> = {}): LayerInput {
  return {
    id,
    role,
    open: true,
    content: extra.content ?? surface(id).content,
    handlesEscape: false,
    keyboardOwner: false,
    ...extra,
  };
}

describe("z-index table", () => {
  test.each([
    {
      name: "a select opened inside a modal dialog is placed in the modal band after the dialog",
      build: () => {
        const dialog = surface("dialog");
        manager.register(layer("dialog", "modal", { content: dialog.content }));
        manager.register(layer("select", "floating", { reference: dialog.trigger }));
      },
      expected: { dialog: 1060, select: 1063 },
    },
    {
      name: "a second modal opened from a button inside the first is placed above it",
      build: () => {
        const first = surface("first");
        manager.register(layer("first", "modal", { content: first.content }));
        manager.register(layer("second", "modal", { reference: first.trigger }));
      },
      expected: { first: 1060, second: 1063 },
    },
    {
      name: "children follow their parent before later siblings; each band counts from its start",
      build: () => {
        const a = surface("a");
        manager.register(layer("a", "floating", { content: a.content }));
        manager.register(layer("b", "floating"));
        manager.register(layer("a-child", "floating", { reference: a.trigger }));
        manager.register(layer("sheet", "panel"));
        manager.register(layer("inspector", "debug"));
      },
      expected: { a: 100, "a-child": 103, b: 106, sheet: 70, inspector: 2200 },
    },
    {
      name: "an overlay owned by a sheet stays floating; one owned by a modal becomes modal",
      build: () => {
        const sheet = surface("sheet");
        manager.register(layer("sheet", "panel", { content: sheet.content }));
        manager.register(layer("menu", "floating", { reference: sheet.trigger }));
      },
      expected: { sheet: 70, menu: 100 },
    },
    {
      name: "a declared parent that is an ancestor of the trigger's owner yields to that owner",
      build: () => {
        const outer = surface("outer");
        const inner = surface("inner", outer.content);
        manager.register(layer("outer", "modal", { content: outer.content }));
        manager.register(layer("inner", "floating", { content: inner.content, parentId: "outer" }));
        manager.register(layer("late", "floating"));
        manager.register(layer("menu", "floating", { parentId: "outer", reference: inner.trigger }));
      },
      expected: { outer: 1060, inner: 1063, menu: 1066, late: 100 },
    },
  ])("$name", ({ build, expected }) => {
    build();
    for (const [id, z] of Object.entries(expected)) expect(manager.zIndexOf(id), id).toBe(z);
  });

  test("a trigger inside a shadow root or a slot is owned by the layer around its host", () => {
    const dialog = surface("dialog");
    const host = document.createElement("div");
    dialog.content.append(host);
    const shadow = host.attachShadow({ mode: "open" });
    const inner = document.createElement("button");
    shadow.append(inner);
    manager.register(layer("dialog", "modal", { content: dialog.content }));
    manager.register(layer("menu", "floating", { reference: inner }));
    expect(manager.parentOf("menu")).toBe("dialog");
    expect(manager.zIndexOf("menu")).toBe(1063);
  });

  test("a layer opened again moves above the layers opened meanwhile; a mere update keeps its place", () => {
    const a = layer("a", "floating");
    manager.register(a);
    manager.register(layer("b", "floating"));
    manager.register({ ...a, handlesEscape: true });
    expect([manager.zIndexOf("a"), manager.zIndexOf("b")]).toEqual([100, 103]);
    manager.register({ ...a, open: false });
    manager.register({ ...a, open: true });
    expect([manager.zIndexOf("a"), manager.zIndexOf("b")]).toEqual([103, 100]);
  });

  test("the floating band holds 320 layers; the 321st is refused and changes nothing", () => {
    for (let i = 0; i < 320; i += 1) manager.register(layer(`l${String(i).padStart(3, "0")}`, "floating"));
    expect(manager.zIndexOf("l319")).toBe(1057);
    const revision = manager.getRevision();
    expect(() => manager.register(layer("extra", "floating"))).toThrow(bandCapacityError("floating"));
    expect(manager.has("extra")).toBe(false);
    expect(manager.getRevision()).toBe(revision);
    manager.register(layer("p1", "panel"));
    manager.register(layer("p2", "panel"));
    manager.register(layer("p3", "panel"));
    expect(() => manager.register(layer("p4", "panel"))).toThrow("Overlay panel band capacity exceeded");
  });

  test("a loop of declared parents, and reference and content in different documents, are refused", () => {
    manager.register(layer("a", "floating", { parentId: "b" }));
    expect(() => manager.register(layer("b", "floating", { parentId: "a" }))).toThrow(OWNERSHIP_CYCLE);
    const other = document.implementation.createHTMLDocument("other");
    expect(() => manager.register(layer("c", "floating", { reference: other.createElement("button") }))).toThrow(
      DOCUMENT_MISMATCH,
    );
  });

  test("unregistering removes only the registration made with the same content", () => {
    const first = layer("a", "floating");
    manager.register(first);
    manager.unregister("a", document.createElement("div"));
    expect(manager.has("a")).toBe(true);
    manager.unregister("a", first.content);
    expect(manager.has("a")).toBe(false);
  });
});

describe("activation", () => {
  test.each([
    { name: "nothing open: anything opens", top: null, candidate: { role: "floating" }, inside: false, allowed: true },
    {
      name: "a popover outside an open modal does not open",
      top: "modal",
      candidate: { role: "floating" },
      inside: false,
      allowed: false,
    },
    {
      name: "a popover inside an open modal opens",
      top: "modal",
      candidate: { role: "floating" },
      inside: true,
      allowed: true,
    },
    {
      name: "a modal without a parent opens over a modal",
      top: "modal",
      candidate: { role: "modal" },
      inside: false,
      allowed: true,
    },
    {
      name: "a modal without a parent does not open over a debug overlay",
      top: "debug",
      candidate: { role: "modal" },
      inside: false,
      allowed: false,
    },
    {
      name: "a debug overlay without a parent always opens",
      top: "debug",
      candidate: { role: "debug" },
      inside: false,
      allowed: true,
    },
    {
      name: "a sheet outside an open modal does not open",
      top: "modal",
      candidate: { role: "panel" },
      inside: false,
      allowed: false,
    },
  ] as const)("$name", ({ top, candidate, inside, allowed }) => {
    const outside = surface("page").trigger;
    let insideTrigger: Element = outside;
    if (top) {
      const blocking = surface("top");
      manager.register(layer("top", top, { content: blocking.content }));
      insideTrigger = blocking.trigger;
    }
    expect(
      manager.canOpen({ id: "candidate", role: candidate.role, reference: inside ? insideTrigger : outside }),
    ).toBe(allowed);
  });

  test("a floating overlay opens when the top modal is an ancestor of its chosen parent", () => {
    const dialog = surface("dialog");
    manager.register(layer("dialog", "modal", { content: dialog.content }));
    const menu = surface("menu");
    manager.register(layer("menu", "floating", { content: menu.content, reference: dialog.trigger }));
    expect(manager.canOpen({ id: "submenu", role: "floating", reference: menu.trigger })).toBe(true);
    expect(manager.canOpen({ id: "declared", role: "floating", parentId: "menu" })).toBe(true);
  });
});

describe("Escape", () => {
  test("the open keyboard owner or Escape handler with the highest z-index owns Escape", () => {
    const dialog = surface("dialog");
    manager.register(layer("dialog", "modal", { content: dialog.content, keyboardOwner: true, handlesEscape: true }));
    expect(manager.escapeOwner()).toBe("dialog");
    const menu = layer("menu", "floating", { reference: dialog.trigger, handlesEscape: true });
    manager.register(menu);
    expect(manager.escapeOwner()).toBe("menu");
    expect(manager.hasOpenEscapeHandlingDescendant("dialog")).toBe(true);
    manager.register({ ...menu, open: false });
    expect(manager.escapeOwner()).toBe("dialog");
    expect(manager.hasOpenEscapeHandlingDescendant("dialog")).toBe(false);
    manager.register(layer("tooltip", "floating", { reference: dialog.trigger }));
    expect(manager.escapeOwner()).toBe("dialog");
  });
});
