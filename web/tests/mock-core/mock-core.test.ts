import { describe, expect, test } from "vitest";
import { AGREEMENT_HASH, createMockCore, DEFAULT_PREFERENCES } from "./mock-core.js";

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
});
