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
