import { act, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { buildArchiveRegistry } from "@/sections/archive/filter-conventions";
import type { Filter, FieldDefinition, FieldOption } from "../types";
import {
  DEFAULT_VALUE_EDITORS,
  kueryTexts,
  type OptionLoader,
  readOnlySummary,
  ZazarFilterBuilder,
  ZazarQueryInput,
} from "./index";

const registry = buildArchiveRegistry({
  accounts: [{ id: "acc-1", username: "amy" }],
  metricList: [],
  metricNames: [],
  folders: [],
  folderFieldsInUse: [],
});

const coffee: Filter = { kind: "rule", id: "r1", field: "text", operator: "eq", value: "coffee" };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const input = () => screen.getByRole("textbox", { name: "Filter query" });
const status = () => screen.getByRole("status");
const apply = () => screen.getByRole("button", { name: "Apply filters" });
const reset = () => screen.getByRole("button", { name: "Reset" });
const chipCount = () => document.querySelectorAll("[data-kuery-chip]").length;
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const wait = (ms: number) => {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
};
const flush = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};

describe("the query controller", () => {
  test("typing commits 250 ms after the last change; chips follow", () => {
    render(<ZazarFilterBuilder registry={registry} value={null} structured />);
    type("text:coffee platform:threads,instagram");
    wait(249);
    expect(chipCount()).toBe(0);
    wait(1);
    expect(chipCount()).toBe(2);
    expect(status()).toHaveTextContent("Unapplied changes");
    expect(apply()).toBeEnabled();
  });

  test("under StrictMode's remount the session still takes edits", () => {
    render(
      <StrictMode>
        <ZazarFilterBuilder registry={registry} value={null} structured />
      </StrictMode>,
    );
    type("memo:tea");
    wait(250);
    expect(chipCount()).toBe(1);
  });

  test("restoring the text within 250 ms commits nothing", () => {
    const onValueChange = vi.fn();
    render(<ZazarFilterBuilder registry={registry} value={coffee} structured onValueChange={onValueChange} />);
    expect(input()).toHaveValue("text:coffee");
    type("text:coffe");
    wait(100);
    type("text:coffee");
    wait(1000);
    expect(screen.getByRole("button", { name: "Remove Caption is coffee" })).toBeInTheDocument();
    expect(apply()).toBeDisabled();
    expect(reset()).toBeDisabled();
    expect(status()).toHaveTextContent("");
  });

  test("an unmatched quote: invalid-syntax at 1, Apply disabled, the draft kept; Escape restores", () => {
    render(<ZazarFilterBuilder registry={registry} value={coffee} structured />);
    type('"coffee');
    wait(250);
    expect(status()).toHaveAttribute("data-error-code", "invalid-syntax");
    expect(status()).toHaveAttribute("data-position", "1");
    expect(status()).toHaveTextContent("Check the filter syntax near character 1.");
    expect(input()).toHaveAttribute("aria-invalid", "true");
    expect(apply()).toBeDisabled();
    expect(reset()).toBeEnabled();
    expect(chipCount()).toBe(1);
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(input()).toHaveValue("text:coffee");
    expect(status()).not.toHaveAttribute("data-error-code");
    expect(reset()).toBeDisabled();
  });

  test("Escape after a committed edit restores the applied filter's text and the draft", () => {
    render(<ZazarFilterBuilder registry={registry} value={coffee} structured />);
    type("memo:tea");
    wait(250);
    expect(screen.getByRole("button", { name: "Remove Memo is tea" })).toBeInTheDocument();
    fireEvent.keyDown(input(), { key: "Escape" });
    expect(input()).toHaveValue("text:coffee");
    expect(screen.getByRole("button", { name: "Remove Caption is coffee" })).toBeInTheDocument();
  });

  test("an AND inside the root AND shows its summary read-only", () => {
    const nested: Filter = {
      kind: "group",
      id: "g1",
      combinator: "and",
      children: [
        { kind: "rule", id: "r1", field: "text", operator: "contains", value: "coffee" },
        {
          kind: "group",
          id: "g2",
          combinator: "and",
          children: [
            { kind: "rule", id: "r2", field: "platform", operator: "eq", value: "threads" },
            { kind: "rule", id: "r3", field: "mediaType", operator: "eq", value: "video" },
          ],
        },
      ],
    };
    const summary = "(Caption contains coffee AND (Platform is Threads AND Media type is Video))";
    expect(readOnlySummary(nested, registry, kueryTexts("en"))).toBe(summary);
    render(<ZazarFilterBuilder registry={registry} value={nested} structured />);
    expect(input()).toHaveValue(summary);
    expect(input()).toHaveAttribute("readonly");
    expect(status()).toHaveTextContent("This filter is shown as a summary because it cannot be edited as text.");
    expect(apply()).toBeDisabled();
    expect(reset()).toBeDisabled();
  });

  test("blur commits at once; Enter applies in the structured layout", () => {
    const onValueChange = vi.fn();
    render(<ZazarFilterBuilder registry={registry} value={null} structured onValueChange={onValueChange} />);
    type("memo:tea");
    fireEvent.blur(input());
    expect(chipCount()).toBe(1);
    fireEvent.submit(input().closest("form")!);
    expect(onValueChange).toHaveBeenCalledWith(expect.objectContaining({ field: "memo", value: "tea" }));
    expect(apply()).toBeDisabled();
    expect(status()).toHaveTextContent("");
  });

  test("the plain layout applies what it parses on Enter", () => {
    const onValueChange = vi.fn();
    render(<ZazarFilterBuilder registry={registry} value={null} onValueChange={onValueChange} />);
    type("platform:threads");
    fireEvent.submit(input().closest("form")!);
    expect(onValueChange).toHaveBeenCalledWith(expect.objectContaining({ field: "platform", value: "threads" }));
    expect(input()).toHaveValue("platform:threads");
  });

  test("query controls outside a controller name it", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<ZazarQueryInput />)).toThrow(
      "[kuery] query controls must be used within a <ZazarQueryController>",
    );
  });

  test("texts: Korean and Japanese, English fallback, unknown keys as themselves", () => {
    expect(kueryTexts("ko-KR").t("queryBar.apply")).toBe("필터 적용");
    expect(kueryTexts("ja").t("chips.remove", { field: "本文" })).toBe("本文を削除");
    expect(kueryTexts("fr").t("queryBar.errors.invalid-syntax", { position: 3 })).toBe(
      "Check the filter syntax near character 3.",
    );
    expect(kueryTexts("en").t("no.such.key")).toBe("no.such.key");
    expect(kueryTexts("en").resolveLabel({ ko: "본문" })).toBe("본문");
  });
});

describe("option loading in an options editor", () => {
  const field: FieldDefinition = {
    name: "accountId",
    fieldType: registry.fields.get("accountId")!.fieldType,
    options: [{ value: "acc-1", label: "@amy" }],
  };
  const Single = DEFAULT_VALUE_EDITORS["options.single"]!;

  function mount(loadOptions: OptionLoader, value: unknown = "") {
    return render(
      <Single
        id="v"
        field={field}
        operator="eq"
        arity="single"
        value={value}
        options={field.options!}
        loadOptions={loadOptions}
        onChange={() => undefined}
        texts={kueryTexts("en")}
        aria-label="Value"
      />,
    );
  }

  test("loads at once with no search, 200 ms after typing, aborting the superseded call", async () => {
    const calls: { search: string; signal: AbortSignal }[] = [];
    const loader: OptionLoader = ({ search, signal }) => {
      calls.push({ search, signal });
      return new Promise<FieldOption[]>(() => undefined);
    };
    mount(loader);
    await flush(0);
    expect(calls.map((call) => call.search)).toEqual([""]);
    expect(screen.getByText("Loading options…")).toBeInTheDocument();
    const search = screen.getByRole("searchbox", { name: "Search options" });
    fireEvent.change(search, { target: { value: "a" } });
    expect(calls[0]!.signal.aborted).toBe(true);
    await flush(199);
    expect(calls).toHaveLength(1);
    fireEvent.change(search, { target: { value: "am" } });
    await flush(199);
    expect(calls).toHaveLength(1);
    await flush(1);
    expect(calls.map((call) => call.search)).toEqual(["", "am"]);
    fireEvent.change(search, { target: { value: "" } });
    expect(calls[1]!.signal.aborted).toBe(true);
    await flush(0);
    expect(calls.map((call) => call.search)).toEqual(["", "am", ""]);
  });

  test("a failure offers a retry that loads again; the result shows", async () => {
    let fail = true;
    const loader = vi.fn<OptionLoader>(async () => {
      if (fail) throw new Error("down");
      return [{ value: "acc-9", label: "@zed" }];
    });
    mount(loader);
    await flush(0);
    expect(screen.getByRole("alert")).toHaveTextContent("Options could not be loaded.");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await flush(0);
    expect(loader).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByRole("option", { name: "@zed" })).toBeInTheDocument();
  });
});
