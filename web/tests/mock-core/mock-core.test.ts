import { describe, expect, test } from "vitest";
import { createFakeArchive } from "./fake-archive.js";
import { AGREEMENT_HASH, createMockCore, DEFAULT_PREFERENCES, remotePageAdmitted } from "./mock-core.js";

// The mock stands in for the core in every interface test; these checks keep
// its rules close to the core's.
describe("mock core", () => {
  test("presentation writes merge, refuse the bare prefix and repeated keys, and sort the snapshot", async () => {
    const core = createMockCore({ presentation: null });
    expect(await core.handle("read_frontend_presentation")).toEqual({ entries: [], initialized: false });
    await core.handle("write_frontend_presentation", { entries: [] });
    await core.handle("write_frontend_presentation", {
      entries: [
        { key: "vaultnest:theme", value: "dark" },
        { key: "vaultnest:locale", value: "ko" },
      ],
    });
    await core.handle("write_frontend_presentation", { entries: [{ key: "vaultnest:theme", value: "light" }] });
    expect(await core.handle("read_frontend_presentation")).toEqual({
      entries: [
        { key: "vaultnest:locale", value: "ko" },
        { key: "vaultnest:theme", value: "light" },
      ],
      initialized: true,
    });
    for (const entries of [
      [{ key: "vaultnest:column-layout:v1:", value: "{}" }],
      [
        { key: "vaultnest:theme", value: "a" },
        { key: "vaultnest:theme", value: "a" },
      ],
    ]) {
      await expect(core.handle("write_frontend_presentation", { entries })).rejects.toBe(
        "frontend.presentation.invalid",
      );
    }
  });

  test("a worker session starts with a request, and when it ends fails what it had not answered and tells the page its generation", async () => {
    const core = createMockCore();
    const heard: string[] = [];
    core.setDispatcher((event, payload) => void heard.push(`${event} ${payload}`));
    await core.handle("plugin:event|listen", { event: "task-progress-reset", handler: 1 });
    let answer!: (value: unknown) => void;
    core.setSidecar("archive.search", () => new Promise((resolve) => (answer = resolve)));
    core.setSidecar("archive.list_folders", () => ({ b: 1, a: 2 }));
    expect(core.state).toMatchObject({ workerGeneration: 0, workerRunning: false });
    const pending = core.handle("sidecar_request", { requestId: "r-00000001", operation: "archive.search" });
    await expect(
      core.handle("sidecar_request", { requestId: "r-00000002", operation: "archive.list_folders" }),
    ).resolves.toEqual({ a: 2, b: 1 });
    expect(core.state).toMatchObject({ workerGeneration: 1, workerRunning: true });
    await expect(core.endWorkerSession()).resolves.toBe(true);
    await expect(pending).rejects.toBe("native.error.sidecarUnavailable");
    // Its late answer is dropped; with no session running there is nothing to end.
    answer({ items: [] });
    await expect(core.endWorkerSession()).resolves.toBe(false);
    // The next request starts the next session.
    await core.handle("sidecar_request", { requestId: "r-00000003", operation: "archive.list_folders" });
    await core.endWorkerSession();
    expect(heard).toEqual(['task-progress-reset {"generation":1}', 'task-progress-reset {"generation":2}']);
    expect(core.state).toMatchObject({ workerGeneration: 2, workerRunning: false });
  });

  test("a worker that dies by itself: after its first answer, or at its start", async () => {
    const core = createMockCore({ sidecarFallback: () => "done" });
    const heard: unknown[] = [];
    let reset = () => undefined as void;
    core.setDispatcher((_event, payload) => {
      heard.push(JSON.parse(payload).generation);
      reset();
    });
    await core.handle("plugin:event|listen", { event: "task-progress-reset", handler: 1 });
    const ended = () => new Promise<void>((resolve) => (reset = resolve));
    const ask = (n: number) =>
      core.handle("sidecar_request", { requestId: `r-0000000${n}`, operation: "archive.list_folders" });

    // Each session answers its first request; one asked before the core has seen the worker go
    // fails, and the next request starts the next session.
    core.workerDies("after-first-answer");
    let end = ended();
    const [first, second] = await Promise.allSettled([ask(1), ask(2)]);
    expect([first, second]).toEqual([
      { status: "fulfilled", value: "done" },
      { status: "rejected", reason: "native.error.sidecarUnavailable" },
    ]);
    await end;
    end = ended();
    await expect(ask(3)).resolves.toBe("done");
    await end;
    expect(heard).toEqual([1, 2]);

    // The worker exits before it answers: the request fails and the session's end is heard, as the
    // core fails what waits for a worker that exited and ends its session.
    core.workerDies("at-start");
    end = ended();
    await expect(ask(4)).rejects.toBe("native.error.sidecarUnavailable");
    await end;
    expect(heard).toEqual([1, 2, 3]);
    expect(core.state).toMatchObject({ workerGeneration: 3, workerRunning: false });
  });

  test("before the agreement only the admitted commands run", async () => {
    const core = createMockCore({ agreementAccepted: false });
    await expect(core.handle("get_app_state")).rejects.toBe("agreement.error.required");
    await expect(core.handle("get_app_preferences")).resolves.toBeNull();
    const state = (await core.handle("get_agreement_state", { locale: "ko" })) as { accepted: boolean };
    expect(state.accepted).toBe(false);
    await expect(
      core.handle("accept_agreement", { locale: "ko", version: "2026-10-16", documentHash: "b".repeat(64) }),
    ).rejects.toBe("agreement.error.invalid");
    await core.handle("accept_agreement", { locale: "ko", version: "2026-10-16", documentHash: AGREEMENT_HASH });
    await expect(core.handle("get_app_state")).resolves.toEqual({ accounts: [], syncJobs: [] });
  });

  test("preferences round-trip and scripted failures run out", async () => {
    const core = createMockCore();
    core.fail("set_app_preferences", "settings.error.preferencesUnavailable", 1);
    await expect(core.handle("set_app_preferences", { preferences: DEFAULT_PREFERENCES })).rejects.toBe(
      "settings.error.preferencesUnavailable",
    );
    await core.handle("set_app_preferences", { preferences: { ...DEFAULT_PREFERENCES, locale: "ja" } });
    expect(await core.handle("get_app_preferences")).toMatchObject({ locale: "ja" });
    expect(core.callsOf("set_app_preferences")).toHaveLength(2);
  });

  test("the relay refuses reserved and unlisted operations before any worker handler runs", async () => {
    let reached = 0;
    const core = createMockCore({ sidecarFallback: () => (reached += 1) });
    for (const operation of ["csv.export", "internal.account_context", "internal.", "archive.search ", "nope"]) {
      await expect(core.handle("sidecar_request", { requestId: "r-0000001", operation, payload: null })).rejects.toBe(
        "native.error.sidecarProtocol",
      );
    }
    await core.handle("sidecar_request", { requestId: "r-0000001", operation: "csv.apply_import", payload: null });
    expect(reached).toBe(1);
    await expect(core.handle("cancel_sidecar_request", { requestId: "x".repeat(81) })).rejects.toBe(
      "native.error.sidecarProtocol",
    );
    await expect(core.handle("cancel_sidecar_request", { requestId: "x".repeat(80) })).resolves.toBeNull();
  });

  test("worker replies come with keys in sorted byte order, at every depth", async () => {
    const core = createMockCore({
      sidecar: {
        "archive.search": () => ({
          total: 1,
          items: [{ text: "", id: "a", Z: 1, é: 2, "𝒜": 3, "￿": 4 }],
          hasMore: false,
        }),
      },
    });
    const text = await core.serve(
      JSON.stringify({
        cmd: "sidecar_request",
        args: { requestId: "r-1", operation: "archive.search", payload: null },
      }),
    );
    expect(text).toBe(
      '{"ok":true,"value":{"hasMore":false,"items":[{"Z":1,"id":"a","text":"","é":2,"￿":4,"𝒜":3}],"total":1}}',
    );
  });

  test("the fake archive pages by offset, ends with hasMore false, and applies a preview once", async () => {
    let clock = 0;
    const archive = createFakeArchive({ size: 250, now: () => clock });
    const core = createMockCore({ sidecar: archive.operations });
    const ask = (operation: string, payload: unknown) =>
      core.handle("sidecar_request", { requestId: "r-1", operation, payload }) as Promise<any>;
    const page = (n: number, sort = "newest") =>
      ask("archive.search", { filter: null, sort, timezone: "UTC", page: n, pageSize: 100 });
    const first = await page(1);
    expect(first).toMatchObject({ total: 250, hasMore: true });
    expect(first.items[0].id).toBe("post-000000");
    expect((await page(3)).items).toHaveLength(50);
    expect((await page(3)).hasMore).toBe(false);
    expect((await page(1, "oldest")).items[0].id).toBe("post-000249");
    await expect(
      ask("archive.search", { filter: { kind: "rule" }, sort: "newest", timezone: "UTC", page: 1, pageSize: 100 }),
    ).rejects.toBe("archive.error.unsupportedFilter");
    const folderId = archive.folders[2]!.id;
    const preview = await ask("archive.preview_bulk_update", {
      target: { kind: "ids", postIds: ["post-000001", "post-000002", "nope"] },
      update: { folder: { operation: "move", folderId } },
    });
    expect(preview).toMatchObject({ matchedCount: 2, changedCount: 2, unchangedCount: 0 });
    expect(await ask("archive.apply_bulk_update", { previewId: preview.previewId })).toEqual({ updatedCount: 2 });
    expect((await page(1)).items[1].folderPath).toBe("Travel");
    await expect(ask("archive.apply_bulk_update", { previewId: preview.previewId })).rejects.toBe(
      "archive.error.bulkPreviewExpired",
    );
    const late = await ask("archive.preview_bulk_update", {
      target: { kind: "filter", filter: null, timezone: "UTC", excludedPostIds: [] },
      update: { memo: { operation: "set", value: "x" } },
    });
    expect(late).toMatchObject({ matchedCount: 250, changedCount: 250 });
    clock += 10 * 60 * 1000;
    await expect(ask("archive.apply_bulk_update", { previewId: late.previewId })).rejects.toBe(
      "archive.error.bulkPreviewExpired",
    );
  });

  test("the fake archive records insights, answers video sources and deletes posts as the worker does", async () => {
    let clock = Date.UTC(2027, 0, 1);
    const archive = createFakeArchive({ size: 40, now: () => clock });
    const core = createMockCore({ sidecar: archive.operations });
    const ask = (operation: string, payload: unknown) =>
      core.handle("sidecar_request", { requestId: "r-1", operation, payload }) as Promise<any>;
    const likes = (metrics: { key: string; value: number | null }[]) => metrics.find((m) => m.key === "likes")?.value;
    // Threads (amy, bo_writes): post-000000 a text post, post-000001 an image, post-000004 a
    // repost, post-000012 a video; Instagram: post-000002 and post-000003.
    const before = await ask("archive.get_post", { postId: "post-000000" });
    const first = await ask("archive.refresh_insights", { postId: "post-000000" });
    expect(first.observedAt).toBe("2027-01-01T00:00:00.000Z");
    expect(first.metrics.map((m: { key: string }) => m.key)).toEqual([
      "views",
      "likes",
      "replies",
      "reposts",
      "quotes",
      "shares",
    ]);
    expect(likes(first.metrics)).toBe(likes(before.metrics)! + 1);
    // The same instant replaces its observation; a later one adds one.
    await ask("archive.refresh_insights", { postId: "post-000000" });
    clock += 60_000;
    const second = await ask("archive.refresh_insights", { postId: "post-000000" });
    const detail = await ask("archive.get_post", { postId: "post-000000" });
    expect(detail.insightHistory.map((s: { observedAt: string }) => s.observedAt).slice(3)).toEqual([
      first.observedAt,
      second.observedAt,
    ]);
    expect(detail).toMatchObject({ observedAt: second.observedAt, metrics: second.metrics });
    const repost = await ask("archive.refresh_insights", { postId: "post-000004" });
    expect(repost.metrics.every((m: { value: unknown }) => m.value === null)).toBe(true);

    expect(await ask("archive.video_source", { postId: "post-000012" })).toEqual({
      url: "https://video.example.test/12.mp4",
      posterUrl: "https://video.example.test/12.jpg",
    });
    expect(await ask("archive.video_source", { postId: "post-000001" })).toEqual({
      url: "https://video.example.test/1.jpg",
    });
    const refused: [string, unknown, string][] = [
      ["archive.video_source", { postId: "post-000000" }, "sync.error.providerResponse"],
      ["archive.video_source", { postId: "post-000002" }, "sync.error.providerResponse"],
      ["archive.refresh_insights", { postId: "post-000003" }, "sync.error.providerResponse"],
      ["archive.refresh_insights", { postId: "post-999999" }, "archive.error.notFound"],
      ["social.delete_post", { accountId: "acc-bo", postId: "post-000000" }, "native.error.sidecarProtocol"],
      ["social.delete_post", { accountId: "acc-cy", postId: "post-000002" }, "sync.error.providerResponse"],
      ["social.delete_post", { accountId: "acc-none", postId: "post-000000" }, "archive.error.notFound"],
    ];
    for (const [operation, payload, key] of refused) await expect(ask(operation, payload)).rejects.toBe(key);

    const page = () => ask("archive.search", { filter: null, sort: "newest", timezone: "UTC", page: 1, pageSize: 100 });
    const folders = async () =>
      (await ask("archive.list_folders", null)).reduce((n: number, f: { postCount: number }) => n + f.postCount, 0);
    const filed = await folders();
    expect(await ask("social.delete_post", { accountId: "acc-amy", postId: "post-000000" })).toBeNull();
    await expect(ask("archive.get_post", { postId: "post-000000" })).rejects.toBe("archive.error.notFound");
    const after = await page();
    expect(after.total).toBe(39);
    expect(after.items[0].id).toBe("post-000001");
    // post-000000 was in a folder.
    expect(await folders()).toBe(filed - 1);
  });

  const RELEASE = "https://zadodad.dirozuvo.com/releases/0123456789abcdef0123456789abcdef01234567/index.html";
  test.each([
    [RELEASE, true],
    [`${RELEASE}#/archive`, true],
    [`${RELEASE}?`, false],
    [`${RELEASE}?sort=newest#/archive`, false],
    [`${RELEASE}#`, false],
    [`${RELEASE}#archive`, false],
    [`${RELEASE}#/a\\b`, false],
    [`${RELEASE}#/${"a".repeat(2048)}`, false],
  ])("a remote page at %s is admitted: %s", (address, admitted) => {
    expect(remotePageAdmitted(address)).toBe(admitted);
  });

  test("on a remote page a call from an address with a query is refused before any body runs", async () => {
    const core = createMockCore({ remote: true, preferences: DEFAULT_PREFERENCES });
    const reply = (address: string) => core.serve(JSON.stringify({ cmd: "get_app_preferences", args: {} }), address);
    expect(JSON.parse(await reply(`${RELEASE}?`))).toEqual({ ok: false, error: "frontend.delivery.untrustedOrigin" });
    expect(JSON.parse(await reply(`${RELEASE}#/archive`))).toMatchObject({ ok: true });
    expect(core.state.refused).toEqual([{ cmd: "get_app_preferences", address: `${RELEASE}?` }]);
  });

  test("the fake archive keeps saved views, preferences and folders with the worker's refusals", async () => {
    const archive = createFakeArchive({ size: 30 });
    const core = createMockCore({ sidecar: archive.operations });
    const ask = (operation: string, payload: unknown) =>
      core.handle("sidecar_request", { requestId: "r-1", operation, payload }) as Promise<any>;
    const view = { name: " b ", filter: null, timezone: "UTC", sort: "newest", mode: "list", columnState: [] };
    const b = await ask("saved_views.save", view);
    await ask("saved_views.save", { ...view, name: "A" });
    expect(b).toMatchObject({ name: "b", columnState: [] });
    expect((await ask("saved_views.list", null)).map((v: { name: string }) => v.name)).toEqual(["A", "b"]);
    for (const bad of [
      { name: " " },
      { timezone: "Mars/Base" },
      { sort: "likes" },
      { id: "missing" },
      { columnState: [{}] },
    ])
      await expect(ask("saved_views.save", { ...view, ...bad })).rejects.toBe("archive.error.savedViewInvalid");
    await ask("saved_views.delete", { viewId: b.id });
    expect(await ask("saved_views.list", null)).toHaveLength(1);
    expect(await ask("preferences.get", null)).toEqual({ selectedViewId: null, folderSelection: { kind: "all" } });
    await expect(ask("preferences.save", { selectedViewId: null, folderSelection: { kind: "folder" } })).rejects.toBe(
      "native.error.sidecarProtocol",
    );
    const work = archive.folders[0]!;
    const child = await ask("archive.create_folder", { name: "Notes", parentId: work.id });
    await expect(ask("archive.create_folder", { name: "notes", parentId: work.id })).rejects.toBe(
      "archive.error.folderConflict",
    );
    await expect(ask("archive.move_folder", { folderId: work.id, parentId: child.id })).rejects.toBe(
      "archive.error.folderCycle",
    );
    await expect(ask("archive.delete_folder", { folderId: work.id })).rejects.toBe("archive.error.folderNotEmpty");
    const listed = await ask("archive.list_folders", null);
    expect(listed.find((f: { id: string }) => f.id === child.id)).toMatchObject({ path: "Work / Notes", postCount: 0 });
    // A caption search and a folder rule select the posts the generated texts and folders say
    // (post 24 is a repost: no text of its own).
    const search = (filter: unknown) =>
      ask("archive.search", { filter, sort: "newest", timezone: "UTC", page: 1, pageSize: 100 });
    const caption = await search({ kind: "rule", id: "q", field: "text", operator: "like", value: "COFFEE" });
    expect(caption.items.map((p: { id: string }) => p.id)).toEqual(["post-000000", "post-000008", "post-000016"]);
    const inWork = await search({ kind: "rule", id: "f", field: "folderSubtreeId", operator: "eq", value: work.id });
    expect(inWork.items.map((p: { id: string }) => p.id)).toEqual(["post-000000", "post-000021"]);
    const detail = await ask("archive.get_post", { postId: "post-000001" });
    expect(detail).toMatchObject({ id: "post-000001", kind: "post", memo: null, media: [] });
    expect(detail.insightHistory).toHaveLength(3);
    await expect(ask("archive.get_post", { postId: "post-999999" })).rejects.toBe("archive.error.notFound");
  });
});
