import { afterEach, describe, expect, test } from "vitest";
import { createFakeArchive } from "../../tests/mock-core/fake-archive.js";
import { installMockCore } from "../../tests/mock-core/install";
import { createMockCore } from "../../tests/mock-core/mock-core.js";
import { createWorkerGateway } from "./gateway";
import { withMetricLabels } from "./search-reply";

let uninstall: (() => void) | undefined;
afterEach(() => uninstall?.());

const item = (metrics: unknown) => ({ id: "p", metrics });

describe("metric labels of a search reply", () => {
  test.each([
    [
      "each metric gets its page's label",
      {
        items: [item([{ key: "views", value: 1 }]), item([{ key: "likes", value: null }])],
        metricLabels: { views: "Views", likes: "Likes" },
        total: 2,
        hasMore: false,
      },
      {
        items: [
          item([{ key: "views", label: "Views", value: 1 }]),
          item([{ key: "likes", label: "Likes", value: null }]),
        ],
        total: 2,
        hasMore: false,
      },
    ],
    [
      "a key the table lacks keeps what it had",
      {
        items: [
          item([
            { key: "saves", value: 2 },
            { key: "reach", label: "Reach", value: 3 },
          ]),
        ],
        metricLabels: {},
        total: 1,
        hasMore: false,
      },
      {
        items: [
          item([
            { key: "saves", label: undefined, value: 2 },
            { key: "reach", label: "Reach", value: 3 },
          ]),
        ],
        total: 1,
        hasMore: false,
      },
    ],
    [
      "a key named like an object member is only a key",
      { items: [item([{ key: "constructor", value: 4 }])], metricLabels: {}, total: 1, hasMore: false },
      { items: [item([{ key: "constructor", label: undefined, value: 4 }])], total: 1, hasMore: false },
    ],
    [
      "a reply without a table is left as it is",
      { items: [item([{ key: "views", label: "Views", value: 1 }])], total: 1, hasMore: false },
      { items: [item([{ key: "views", label: "Views", value: 1 }])], total: 1, hasMore: false },
    ],
    ["what is not a page is left as it is", "nope", "nope"],
  ])("%s", (_name, reply, expected) => {
    expect(withMetricLabels(reply)).toEqual(expected);
  });

  test("the gateway's search reads the fake worker's page with every metric labelled", async () => {
    const archive = createFakeArchive({ size: 120 });
    uninstall = installMockCore(createMockCore({ sidecar: archive.operations }));
    const gateway = createWorkerGateway([]);
    const reply = (await gateway.archive.searchPosts({
      filter: null,
      sort: "newest",
      timezone: "UTC",
      page: 1,
      pageSize: 100,
    })) as { items: { metrics: { key: string; label: string }[] }[]; metricLabels?: unknown };
    expect(reply.items).toHaveLength(100);
    expect(reply.metricLabels).toBeUndefined();
    for (const post of reply.items)
      for (const metric of post.metrics) expect(metric.label, metric.key).toEqual(expect.any(String));
  });
});
