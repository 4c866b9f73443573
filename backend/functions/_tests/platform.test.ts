import assert from "node:assert/strict";
import { test } from "node:test";

import { LastManager } from "../admin-users/handler.ts";
import { Platform } from "../_shared/platform.ts";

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

// The auth API's account at the fetch boundary: its address, the address and profile writes it gets.
function accountAnswering(calls: string[], failing: { address: boolean; profile: boolean }): typeof fetch {
  return async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    const body = JSON.parse(String(init?.body ?? "{}")) as Record<string, any>;
    if (url.endsWith(`/auth/v1/admin/users/${USER}`) && (init?.method ?? "GET") === "GET") {
      return new Response(JSON.stringify({ id: USER, email: "old@plant.example" }));
    }
    if (url.endsWith(`/auth/v1/admin/users/${USER}`) && init?.method === "PUT") {
      calls.push(`address ${body.email}`);
      const refused = failing.address && body.email !== "old@plant.example";
      return new Response("{}", { status: refused ? 422 : 200 });
    }
    if (url.endsWith("/rest/v1/rpc/admin_account_change")) {
      calls.push(`profile ${body.change.username}`);
      return failing.profile ? new Response("{}", { status: 500 }) : new Response(null, { status: 204 });
    }
    throw new Error(`unexpected call of ${url}`);
  };
}

// Devices sign in by the address made of the user name: a rename never leaves the two apart.
test("setUsername changes the sign-in address first and puts it back when the profile's write fails", async () => {
  const original = globalThis.fetch;
  try {
    const platform = new Platform({ url: "http://project", serviceKey: "service" });
    const cases: [string, { address: boolean; profile: boolean }, string[], boolean][] = [
      ["both written", { address: false, profile: false }, ["address new@plant.example", "profile new"], false],
      ["the address refused: the profile is not touched", { address: true, profile: false }, ["address new@plant.example"], true],
      ["the profile fails: the old address back", { address: false, profile: true },
        ["address new@plant.example", "profile new", "address old@plant.example"], true],
    ];
    for (const [what, failing, expected, refused] of cases) {
      const calls: string[] = [];
      globalThis.fetch = accountAnswering(calls, failing);
      let error: unknown = null;
      await platform.setUsername(USER, "new", "new@plant.example").catch((e: unknown) => { error = e; });
      assert.equal(error !== null, refused, what);
      assert.deepEqual(calls, expected, what);
    }
  } finally {
    globalThis.fetch = original;
  }
});

test("usernameTaken counts the sign-in addresses of accounts without a profile", async () => {
  const original = globalThis.fetch;
  try {
    const platform = new Platform({ url: "http://project", serviceKey: "service" });
    const other = "22222222-2222-2222-2222-222222222222";
    const email = "cook.1@plant.example";
    const cases: [string, string[], { id: string; email: string }[], boolean][] = [
      ["free; the filter also finds longer addresses", [], [{ id: other, email: "x.cook.1@plant.example" }], false],
      ["another's profile", [other], [], true],
      ["its own profile", [USER], [{ id: USER, email }], false],
      ["an address without a profile", [], [{ id: other, email: "Cook.1@plant.example" }], true],
    ];
    for (const [what, profiles, accounts, taken] of cases) {
      let filter: string | null = null;
      globalThis.fetch = (async (input: RequestInfo | URL) => {
        const url = new URL(String(input));
        if (url.pathname === "/rest/v1/profiles") return new Response(JSON.stringify(profiles.map((id) => ({ id }))));
        if (url.pathname === "/auth/v1/admin/users") {
          filter = url.searchParams.get("filter");
          return new Response(JSON.stringify({ users: accounts }));
        }
        throw new Error(`unexpected call of ${url}`);
      }) as typeof fetch;
      assert.equal(await platform.usernameTaken("cook.1", email, USER), taken, what);
      if (!taken) assert.equal(filter, email, what);
    }
  } finally {
    globalThis.fetch = original;
  }
});
