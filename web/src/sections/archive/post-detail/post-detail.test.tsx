import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type ReactNode, useState } from "react";
import { describe, expect, onTestFinished, test, vi } from "vitest";
import { I18nProvider } from "@/i18n";
import { installFocusKeeper } from "@/kits/components/focus-return";
import { ZadodadToastHostProvider } from "@/notifications";
import { USE_CHART_ERROR, useChart } from "@/kits/chart";
import {
  chartPoints,
  copyText,
  type DetailAccount,
  insightAvailability,
  insightSeries,
  mergeRefresh,
  type PostDetail,
  PostDetailBody,
  type PostDetailOperations,
  PostDetailSheet,
  readPostDetail,
  canDeleteAtProvider,
} from "./index";

const feedback = vi.hoisted(() => ({ error: vi.fn(), warning: vi.fn() }));
vi.mock("@/notifications/feedback", async (importOriginal) => ({
  ...(await importOriginal<object>()),
  useFeedback: () => feedback,
}));

const snapshot = (observedAt: string, values: Record<string, number | null>) => ({
  observedAt,
  metrics: Object.entries(values).map(([key, value]) => ({ key, label: key, value })),
});

const POST = readPostDetail({
  id: "p1",
  accountId: "a1",
  platform: "threads",
  text: "Morning tea",
  publishedAt: "2026-02-10T09:00:00.000Z",
  observedAt: "2026-02-11T09:00:00.000Z",
  permalink: "https://www.threads.net/@amy/post/1",
  mediaType: "TEXT_POST",
  mediaPreviewUrl: null,
  metrics: [{ key: "likes", label: "Likes", value: 3 }],
  insightHistory: [
    snapshot("2026-02-11T09:00:00.000Z", { likes: 3 }),
    snapshot("2026-02-10T09:00:00.000Z", { likes: 1 }),
  ],
  continuations: [{ providerPostId: "c1", text: "Second part", publishedAt: "2026-02-10T09:05:00.000Z" }],
  repost: null,
});

const threads = (status: string, permissions: string[]): DetailAccount => ({
  id: "a1",
  platform: "threads",
  username: "amy",
  status,
  permissions,
});
const ON = { insights: true, replies: true };

describe("the model", () => {
  test("a refresh with an existing observedAt replaces that snapshot; a new one is placed in order", () => {
    const same = mergeRefresh(POST, {
      postId: "p1",
      observedAt: "2026-02-10T09:00:00.000Z",
      metrics: [{ key: "likes", label: "Likes", value: 7 }],
    });
    expect(same.insightHistory.map((entry) => [entry.observedAt, entry.metrics[0]!.value])).toEqual([
      ["2026-02-10T09:00:00.000Z", 7],
      ["2026-02-11T09:00:00.000Z", 3],
    ]);
    expect(same.observedAt).toBe("2026-02-10T09:00:00.000Z");
    const later = mergeRefresh(POST, { postId: "p1", observedAt: "2026-02-12T09:00:00.000Z", metrics: [] });
    expect(later.insightHistory.map((entry) => entry.observedAt)).toEqual([
      "2026-02-10T09:00:00.000Z",
      "2026-02-11T09:00:00.000Z",
      "2026-02-12T09:00:00.000Z",
    ]);
    expect(later.metrics).toEqual([]);
  });

  test.each([
    [[{ likes: 1 }], ["likes"], ["left"]],
    [[{ likes: 1, views: 9 }], ["views", "likes"], ["left", "right"]],
    [
      [{ zeta: 1 }, { quotes: 2, alpha: 1, views: 3, replies: 4 }],
      ["views", "replies", "quotes", "alpha", "zeta"],
      ["left", "right", "right", "right", "right"],
    ],
    [[{ views: 5 }], ["views"], ["left"]],
  ] as [Record<string, number>[], string[], string[]][])("series of %j are %j on axes %j", (values, keys, axes) => {
    const series = insightSeries(values.map((entry, i) => snapshot(`2026-02-1${i}T00:00:00.000Z`, entry)));
    expect(series.map((entry) => entry.key)).toEqual(keys);
    expect(series.map((entry) => entry.axis)).toEqual(axes);
  });

  test("a snapshot missing a metric leaves a gap (null) in its line", () => {
    const history = [
      snapshot("2026-02-10T00:00:00.000Z", { views: 10, likes: 1 }),
      snapshot("2026-02-11T00:00:00.000Z", { views: 12 }),
    ];
    expect(chartPoints(history, insightSeries(history))).toEqual([
      { observedAt: "2026-02-10T00:00:00.000Z", views: 10, likes: 1 },
      { observedAt: "2026-02-11T00:00:00.000Z", views: 12, likes: null },
    ]);
  });

  test.each([
    // account, features, capability request → record, enable, label, note, delete
    [
      threads("connected", ["threads_manage_insights", "threads_delete"]),
      ON,
      true,
      [true, false, "post.enableInsights", null, true],
    ],
    [
      threads("connected", []),
      ON,
      true,
      [false, true, "post.enableInsights", "post.insightsPermissionRequired", false],
    ],
    [
      threads("expired", ["threads_manage_insights"]),
      ON,
      true,
      [false, true, "post.reconnectInsights", "post.insightsReconnectRequired", false],
    ],
    [
      threads("connected", []),
      { insights: false, replies: true },
      true,
      [false, false, "post.enableInsights", null, false],
    ],
    [
      threads("connected", []),
      ON,
      false,
      [false, false, "post.enableInsights", "post.insightsPermissionRequired", false],
    ],
    [
      { ...threads("connected", ["threads_manage_insights", "threads_delete"]), platform: "instagram" },
      ON,
      true,
      [false, false, "post.enableInsights", null, false],
    ],
    [
      { ...threads("connected", []), platform: "instagram" },
      ON,
      true,
      [false, false, "post.enableInsights", "post.insightsPermissionRequired", false],
    ],
    [undefined, ON, true, [false, false, "post.reconnectInsights", null, false]],
  ] as const)("availability %#", (account, features, request, expected) => {
    const found = insightAvailability(account, features, request);
    expect([
      found.canRecord,
      found.offerEnable,
      found.enableLabelKey,
      found.noteKey,
      canDeleteAtProvider(account),
    ]).toEqual(expected);
  });

  test("copy text: own text and continuations, blank ones left out; replies off leaves continuations out", () => {
    const post: PostDetail = {
      ...POST,
      continuations: [
        { providerPostId: "c1", text: "Second", publishedAt: "" },
        { providerPostId: "c2", text: "  ", publishedAt: "" },
        { providerPostId: "c3", text: "Third", publishedAt: "" },
      ],
    };
    expect(copyText(post, true)).toBe("Morning tea\n\nSecond\n\nThird");
    expect(copyText(post, false)).toBe("Morning tea");
    expect(copyText({ ...post, text: " " }, false)).toBe("");
  });

  test("the chart hook outside its container fails with its message", () => {
    const Probe = () => {
      useChart();
      return null;
    };
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow(USE_CHART_ERROR);
    expect(USE_CHART_ERROR).toBe("useChart must be used within a <ChartContainer />");
  });
});

function gatewayFor(posts: Record<string, unknown>) {
  return {
    getPost: vi.fn(async (postId: string): Promise<unknown> => posts[postId]),
    refreshInsights: vi.fn<(postId: string) => Promise<unknown>>(async () => null),
    resolveVideoSource: vi.fn<(postId: string) => Promise<unknown>>(async () => null),
    openOriginal: vi.fn<(url: string) => Promise<unknown>>(async () => null),
    deletePost: vi.fn<(accountId: string, postId: string) => Promise<unknown>>(async () => undefined),
  } satisfies PostDetailOperations;
}

const wrap = (node: ReactNode) => (
  <I18nProvider locale="en" timezone="UTC">
    <ZadodadToastHostProvider>{node}</ZadodadToastHostProvider>
  </I18nProvider>
);

function show(props: Partial<Parameters<typeof PostDetailBody>[0]> & { gateway: PostDetailOperations }) {
  const all = {
    postId: "p1",
    accounts: [threads("connected", ["threads_manage_insights", "threads_delete"])],
    timeZone: "UTC",
    onClose: vi.fn(),
    onDeleted: vi.fn(),
    features: ON,
    ...props,
  };
  const view = render(wrap(<PostDetailBody {...all} />));
  return {
    ...view,
    props: all,
    again: (next: Partial<typeof all>) => view.rerender(wrap(<PostDetailBody {...all} {...next} />)),
  };
}

describe("the sheet", () => {
  test("the dialog is named after its post: its account and the start of its text", async () => {
    const gateway = gatewayFor({ p1: POST });
    render(
      wrap(
        <PostDetailSheet
          postId="p1"
          accounts={[threads("connected", [])]}
          timeZone="UTC"
          gateway={gateway}
          onClose={vi.fn()}
          onDeleted={vi.fn()}
          features={ON}
        />,
      ),
    );
    expect(await screen.findByRole("dialog", { name: "Post by @amy: Morning tea" })).toBeInTheDocument();
  });

  test.each([
    ["a listed account by its own name", "a1", "archived", "@amy"],
    ["an imported group by the name the archive keeps", "group", "yuki", "@yuki"],
    ["an account no name is known of by its platform", "group", null, "@threads"],
  ])("the header names %s", async (_name, accountId, accountUsername, expected) => {
    show({ gateway: gatewayFor({ p1: { ...POST, accountId, accountUsername } }) });
    expect(await screen.findByRole("heading", { name: expected })).toBeVisible();
  });

  test("the chart's hidden table, the two-axis note and the metric cards", async () => {
    const gateway = gatewayFor({
      p1: {
        ...POST,
        metrics: [
          { key: "views", label: "Views", value: 1200 },
          { key: "likes", label: "", value: null },
        ],
        insightHistory: [
          snapshot("2026-02-10T09:00:00.000Z", { views: 1000, likes: 4 }),
          snapshot("2026-02-11T09:00:00.000Z", { views: 1200 }),
        ],
      },
    });
    show({ gateway });
    const table = await screen.findByRole("table", { name: "Insight history" });
    expect(
      within(table)
        .getAllByRole("columnheader")
        .map((cell) => cell.textContent),
    ).toEqual(["Recorded at", "Views", "Likes"]);
    expect(within(table).getAllByRole("row").at(-1)!.textContent).toBe("Feb 11, 2026, 9:00 AM1,200Not available");
    expect(screen.getByText("Views use the left axis; other metrics use the right axis.")).toBeVisible();
    expect(document.querySelector('[data-slot="insight-chart-figure"]')).toHaveAttribute("aria-hidden", "true");
    expect(screen.getByText("Recorded snapshots: 2")).toBeVisible();
  });

  test("a repost not found shows the fallback and no quotation; replies off hides continuations", async () => {
    const gateway = gatewayFor({
      p1: {
        ...POST,
        text: "  ",
        repost: { state: "missing", text: "Secret", authorUsername: "bo", permalink: null, publishedAt: null },
      },
    });
    show({ gateway, features: { insights: true, replies: false } });
    expect(await screen.findByText("Reposted a post")).toBeVisible();
    expect(screen.queryByText("Secret")).toBeNull();
    expect(document.querySelector("blockquote")).toBeNull();
    expect(document.querySelector('[data-slot="post-text"]')).toBeNull();
    expect(document.querySelector('[data-slot="post-continuations"]')).toBeNull();
    expect(screen.getByRole("button", { name: "Copy text" })).toBeDisabled();
  });

  test("a reply for the previous post is dropped", async () => {
    let answer: (value: unknown) => void = () => {};
    const gateway = gatewayFor({ p1: POST, p2: { ...POST, id: "p2", text: "Evening walk", insightHistory: [] } });
    gateway.refreshInsights.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    const view = show({ gateway });
    fireEvent.click(await screen.findByRole("button", { name: "Record current insights" }));
    view.again({ postId: "p2" });
    expect(await screen.findByText("Evening walk")).toBeVisible();
    await act(async () =>
      answer({
        postId: "p1",
        observedAt: "2026-02-12T00:00:00.000Z",
        metrics: [{ key: "likes", label: "Likes", value: 99 }],
      }),
    );
    expect(screen.queryByText("99")).toBeNull();
    expect(screen.getByText("Recorded snapshots: 0")).toBeVisible();
    expect(screen.getByRole("button", { name: "Record current insights" })).toBeEnabled();
  });

  test("an Instagram post offers no recording, enabling or delete", async () => {
    const gateway = gatewayFor({ p1: { ...POST, platform: "instagram" } });
    show({
      gateway,
      accounts: [{ ...threads("connected", ["threads_manage_insights", "threads_delete"]), platform: "instagram" }],
      onRequestCapability: vi.fn(),
    });
    await screen.findByText("Morning tea");
    expect(screen.queryByRole("button", { name: "Record current insights" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Enable insights" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete from Threads" })).toBeNull();
  });

  test("a failed video shows its notice with retry; the retry asks again", async () => {
    const gateway = gatewayFor({ p1: { ...POST, mediaType: "VIDEO", mediaPreviewUrl: "https://cdn.example/p.jpg" } });
    gateway.resolveVideoSource.mockRejectedValueOnce("native.error.sidecarTimeout");
    gateway.resolveVideoSource.mockResolvedValueOnce({ url: "https://video.example/v.mp4" });
    show({ gateway });
    fireEvent.click(await screen.findByRole("button", { name: "Play video" }));
    await waitFor(() => expect(feedback.error).toHaveBeenCalled());
    const notice = feedback.error.mock.calls.at(-1)![0];
    expect(notice).toMatchObject({ description: "The video could not be played.", id: "post-video-playback-p1" });
    act(() => {
      notice.action.onSelect();
    });
    const video = await screen.findByLabelText("Post video", { selector: "video" });
    expect(video).toHaveAttribute("src", "https://video.example/v.mp4");
    expect(video).toHaveAttribute("poster", "https://cdn.example/p.jpg");
    expect(gateway.resolveVideoSource).toHaveBeenCalledTimes(2);
    feedback.error.mockClear();
    fireEvent.error(video);
    expect(feedback.error.mock.calls[0]![0]).toMatchObject({ id: "post-video-playback-p1" });
  });

  test("a failed load shows the title and a notice with retry; deleting a Threads post calls back", async () => {
    const gateway = gatewayFor({ p1: POST });
    gateway.getPost.mockRejectedValueOnce("archive.error.localDatabase");
    const view = show({ gateway });
    expect(
      await screen.findByRole("heading", { name: "Posts couldn’t be loaded. Your existing archive is unchanged." }),
    ).toBeVisible();
    const notice = feedback.error.mock.calls.at(-1)![0];
    expect(notice.id).toBe("post-detail-load-p1");
    act(() => {
      notice.action.onSelect();
    });
    fireEvent.click(await screen.findByRole("button", { name: "Delete from Threads" }));
    fireEvent.click(await screen.findByRole("button", { name: "Delete post" }));
    await waitFor(() => expect(view.props.onDeleted).toHaveBeenCalled());
    expect(gateway.deletePost).toHaveBeenCalledWith("a1", "p1");
  });
});

describe("the focus when a control of the sheet goes", () => {
  const VIDEO = { ...POST, mediaType: "VIDEO", mediaPreviewUrl: "https://cdn.example/p.jpg" };
  const RECORDS = ["threads_manage_insights", "threads_delete"];
  /** The sheet as the archive shows it; `asks` stands for the workspace's capability request. */
  function Archive(props: { gateway: PostDetailOperations; permissions: string[]; asks?: boolean }) {
    // While a connection it started is under way, the workspace offers no request: the sheet's Enable goes.
    const [connecting, setConnecting] = useState(false);
    const request = () => {
      setConnecting(true);
      return new Promise<void>(() => {});
    };
    return (
      <PostDetailSheet
        postId="p1"
        accounts={[threads("connected", props.permissions)]}
        timeZone="UTC"
        gateway={props.gateway}
        onClose={() => {}}
        onDeleted={() => {}}
        features={ON}
        {...(props.asks && !connecting ? { onRequestCapability: request } : {})}
      />
    );
  }
  const playing = () => {
    const gateway = gatewayFor({ p1: VIDEO });
    gateway.resolveVideoSource.mockResolvedValue({ url: "https://video.example/v.mp4" });
    return gateway;
  };
  // The page's keeper has its turn (a frame, then a task); in the sheet it leaves the focus to the sheet.
  const keeperTurn = () => act(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
  const named = (name: string) => () => screen.getByRole("button", { name });
  const video = () => screen.getByLabelText("Post video", { selector: "video" });

  interface Case {
    /** Renders the sheet; returns the control the key is pressed on. */
    arrange: () => Promise<HTMLElement>;
    /** Presses it (Enter, unless the case says otherwise), and whatever answers after. */
    act?: (user: ReturnType<typeof userEvent.setup>) => Promise<void>;
    landing: () => HTMLElement;
    /** Where Tab goes from there. */
    next: () => HTMLElement;
  }
  const cases: Record<string, () => Case> = {
    "Enter on Play video: the video takes its place": () => ({
      arrange: async () => {
        render(wrap(<Archive gateway={playing()} permissions={[]} />));
        return screen.findByRole("button", { name: "Play video" });
      },
      landing: video,
      next: named("Open original post"),
    }),
    "a focused video that cannot play: its Play button comes back": () => ({
      arrange: async () => {
        render(wrap(<Archive gateway={playing()} permissions={[]} />));
        fireEvent.click(await screen.findByRole("button", { name: "Play video" }));
        return screen.findByLabelText("Post video", { selector: "video" });
      },
      act: async () => void fireEvent.error(video()),
      landing: named("Play video"),
      next: named("Open original post"),
    }),
    "the video notice's Try again: the Play button, busy, then the video": () => {
      const gateway = playing();
      let answer: (() => void) | null = null;
      gateway.resolveVideoSource.mockRejectedValueOnce("native.error.sidecarTimeout");
      gateway.resolveVideoSource.mockImplementationOnce(
        () => new Promise((resolve) => (answer = () => resolve({ url: "https://video.example/v.mp4" }))),
      );
      return {
        arrange: async () => {
          feedback.error.mockClear();
          render(wrap(<Archive gateway={gateway} permissions={[]} />));
          fireEvent.click(await screen.findByRole("button", { name: "Play video" }));
          await waitFor(() => expect(feedback.error).toHaveBeenCalled());
          // The notice's button, in the sheet, stands for itself here: the focus is on the sheet's close.
          return screen.getByRole("button", { name: "Close" });
        },
        act: async () => {
          await act(async () => feedback.error.mock.calls.at(-1)![0].action.onSelect());
          await waitFor(() => expect(answer).not.toBeNull());
          expect(document.activeElement).toBe(screen.getByRole("button", { name: /Play video/ }));
          await act(async () => answer!());
        },
        landing: video,
        next: named("Open original post"),
      };
    },
    ...Object.fromEntries(
      (["the sheet's Try again", "the notice's Try again"] as const).map((which) => [
        `${which}: the sheet's stays, busy, until the post is read, then the post's first control`,
        () => {
          const gateway = gatewayFor({ p1: POST });
          let answer: (() => void) | null = null;
          gateway.getPost.mockRejectedValueOnce("archive.error.localDatabase");
          gateway.getPost.mockImplementationOnce(() => new Promise((resolve) => (answer = () => resolve(POST))));
          const retry = () => screen.getByRole("button", { name: /Try again/ });
          return {
            arrange: async () => {
              render(wrap(<Archive gateway={gateway} permissions={RECORDS} />));
              await screen.findByRole("button", { name: "Try again" });
              // The notice's button, in the sheet, stands for itself here: the focus is on the sheet's close.
              return which === "the sheet's Try again" ? retry() : screen.getByRole("button", { name: "Close" });
            },
            act: async (user) => {
              if (which === "the sheet's Try again") await user.keyboard("{Enter}");
              else await act(async () => feedback.error.mock.calls.at(-1)![0].action.onSelect());
              await waitFor(() => expect(answer).not.toBeNull());
              expect(retry()).toHaveAttribute("aria-busy", "true");
              expect(document.activeElement).toBe(retry());
              await keeperTurn();
              await act(async () => answer!());
            },
            landing: named("Record current insights"),
            next: named("Delete from Threads"),
          };
        },
      ]),
    ),
    "Enter on Enable insights, which goes as the connection starts: the nearest control in the post": () => ({
      arrange: async () => {
        render(wrap(<Archive gateway={gatewayFor({ p1: POST })} permissions={["threads_delete"]} asks />));
        return screen.findByRole("button", { name: "Enable insights" });
      },
      landing: named("Delete from Threads"),
      next: named("Copy text"),
    }),
  };

  test.each(Object.keys(cases))("%s", async (name) => {
    onTestFinished(installFocusKeeper(document.body));
    const { arrange, act: press, landing, next } = cases[name]!();
    const pressed = await arrange();
    act(() => pressed.focus());
    const user = userEvent.setup();
    await (press ?? (() => user.keyboard("{Enter}")))(user);
    await waitFor(() => expect(document.activeElement).toBe(landing()));
    await keeperTurn();
    expect(document.activeElement).toBe(landing());
    await user.tab();
    expect(document.activeElement).toBe(next());
  });
});
