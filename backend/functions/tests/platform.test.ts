import assert from "node:assert/strict";
import { test } from "node:test";

import { LastManager } from "../admin-users/handler.js";
import { Platform } from "../shared/platform.js";

const USER = "11111111-1111-1111-1111-111111111111";

// The platform's REST and auth APIs at the fetch boundary: records the profile changes and bans it gets.
function platformAnswering(calls: string[], failing: { ban: boolean; lastManager: boolean }): typeof fetch {
  return async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const body = JSON.parse(String(init?.body ?? "{}")) as Record<string, any>;
    if (url.endsWith("/rest/v1/rpc/admin_account_change")) {
      calls.push(`profile active=${body.change.active}`);
      if (failing.lastManager) return new Response(JSON.stringify({ message: "last_manager" }), { status: 400 });
      return new Response(null, { status: 204 });
    }
    if (url.includes("/auth/v1/admin/users/")) {
      calls.push(`ban ${body.ban_duration}`);
      return new Response("{}", { status: failing.ban ? 500 : 200 });
    }
    throw new Error(`unexpected call of ${url}`);
  };
}

// The last-manager rule counts active profiles; a banned account must never have one, even when the
// second of the two writes fails.
test("setActive never leaves a banned account with an active profile", async () => {
  const original = globalThis.fetch;
  try {
    const platform = new Platform({ url: "http://project", serviceKey: "service" });
    const cases: [string, boolean, { ban: boolean; lastManager: boolean }, string[], boolean][] = [
      ["back, the ban lifted first", true, { ban: false, lastManager: false }, ["ban none", "profile active=true"], false],
      ["back, but the ban stays", true, { ban: true, lastManager: false }, ["ban none"], true],
      ["suspended, the profile first", false, { ban: false, lastManager: false }, ["profile active=false", "ban 876000h"], false],
      ["the last manager is not banned", false, { ban: false, lastManager: true }, ["profile active=false"], true],
    ];
    for (const [what, active, failing, expected, refused] of cases) {
      const calls: string[] = [];
      globalThis.fetch = platformAnswering(calls, failing);
      let error: unknown = null;
      await platform.setActive(USER, active).catch((e: unknown) => { error = e; });
      assert.equal(error !== null, refused, what);
      if (failing.lastManager) assert.ok(error instanceof LastManager, what);
      assert.deepEqual(calls, expected, what);
    }
  } finally {
    globalThis.fetch = original;
  }
});
