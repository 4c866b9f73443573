import assert from "node:assert/strict";
import { test } from "node:test";

import { Accounts, adminUsers, LastManager } from "../admin-users/handler.ts";
import { ImageRow, kReadingLimitMs, Photos, readReceipt, ReadFailure, Reader, remoteReader } from "../read-receipt/handler.ts";
import { serverTime } from "../server-time/handler.ts";

const MANAGER = "11111111-1111-1111-1111-111111111111";
const SUSPENDED = "22222222-2222-2222-2222-222222222222";
const OPERATOR = "33333333-3333-3333-3333-333333333333";
const IMAGE = "44444444-4444-4444-4444-444444444444";
const NOW = 1767330000000;

// Tokens are "token-<user id>"; anything else is not live.
async function verify(token: string): Promise<string | null> {
  return token.startsWith("token-") ? token.slice(6) : null;
}

function call(userId: string | null, body: unknown): Request {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (userId) headers.Authorization = `Bearer token-${userId}`;
  return new Request("http://functions/f", {
    method: "POST",
    headers,
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
}

async function answer(response: Response): Promise<[number, string]> {
  const body = (await response.json()) as Record<string, unknown>;
  return [response.status, String(body.error ?? (body.ok ? "ok" : body.status))];
}

// A plant of three accounts: an active manager, a suspended manager and an operator.
class Plant implements Accounts {
  users = new Map([
    [MANAGER, { username: "manager", role: "r-manager", active: true }],
    [SUSPENDED, { username: "old", role: "r-manager", active: false }],
    [OPERATOR, { username: "operator", role: "r-operator", active: true }],
  ]);
  roles = new Map([["manager", "r-manager"], ["operator", "r-operator"]]);
  verify = verify;
  async resources(userId: string) {
    const user = this.users.get(userId);
    if (!user) return [];
    return [...(user.active ? ["core"] : []), ...(user.role === "r-manager" ? ["manage"] : ["operations"])];
  }
  async roleId(name: string) {
    return this.roles.get(name) ?? null;
  }
  async userExists(userId: string) {
    return this.users.has(userId);
  }
  async usernameTaken(username: string, _email: string, exceptUserId: string | null) {
    return [...this.users].some(([id, user]) => user.username === username && id !== exceptUserId);
  }
  // Each write is checked as the database does: no active manager left refuses it whole.
  private change(userId: string, edit: (user: { username: string; role: string; active: boolean }) => void) {
    const before = structuredClone(this.users.get(userId)!);
    edit(this.users.get(userId)!);
    if (![...this.users.values()].some((u) => u.active && u.role === "r-manager")) {
      this.users.set(userId, before);
      throw new LastManager();
    }
  }
  async create(account: { username: string; roleId: string }) {
    this.users.set(`new-${account.username}`, { username: account.username, role: account.roleId, active: true });
  }
  async setUsername(userId: string, username: string) {
    this.change(userId, (u) => (u.username = username));
  }
  async setPassword() {}
  async setRole(userId: string, roleId: string) {
    this.change(userId, (u) => (u.role = roleId));
  }
  async setActive(userId: string, active: boolean) {
    this.change(userId, (u) => (u.active = active));
  }
}

test("server-time answers signed-in callers with the clock", async () => {
  const handler = serverTime(verify, () => 1234);
  assert.deepEqual(await (await handler(call(MANAGER, {}))).json(), { now_ms: 1234 });
  assert.deepEqual(await answer(await handler(call(null, {}))), [401, "not_signed_in"]);
});

test("admin-users refusals and actions", async () => {
  const create = { action: "create", username: "cook.1", display_name: "طباخ", role: "operator", password: "twelve chars" };
  const cases: [string, string | null, unknown, number, string][] = [
    ["no token", null, create, 401, "not_signed_in"],
    ["an operator", OPERATOR, create, 403, "forbidden"],
    ["a suspended manager keeps the manage right but not core", SUSPENDED, create, 403, "forbidden"],
    ["not JSON", MANAGER, "{", 400, "invalid_body"],
    ["a list", MANAGER, [], 400, "invalid_body"],
    ["no action", MANAGER, {}, 400, "missing_field"],
    ["unknown action", MANAGER, { action: "drop" }, 400, "unknown_action"],
    ["upper case name, as sent", MANAGER, { ...create, username: "Cook" }, 400, "invalid_username"],
    ["two-letter name", MANAGER, { ...create, username: "ab" }, 400, "invalid_username"],
    ["eleven-character password", MANAGER, { ...create, password: "eleven char" }, 400, "weak_password"],
    ["a name with a line break after it", MANAGER, { ...create, username: "abc\n" }, 400, "invalid_username"],
    ["129-character password", MANAGER, { ...create, password: "p".repeat(129) }, 400, "long_password"],
    ["65-character display name", MANAGER, { ...create, display_name: "ع".repeat(65) }, 400, "invalid_display_name"],
    ["NUL inside the display name", MANAGER, { ...create, display_name: "a\u0000b" }, 400, "invalid_display_name"],
    ["blank display name", MANAGER, { ...create, display_name: "  " }, 400, "missing_field"],
    ["unknown role", MANAGER, { ...create, role: "chef" }, 400, "unknown_role"],
    ["taken name", MANAGER, { ...create, username: "operator" }, 409, "username_taken"],
    ["create", MANAGER, create, 200, "ok"],
    ["unknown user", MANAGER, { action: "set_role", user_id: "nobody", role: "operator" }, 404, "user_not_found"],
    ["active not a boolean", MANAGER, { action: "set_active", user_id: OPERATOR, active: "no" }, 400, "missing_field"],
    ["suspend oneself", MANAGER, { action: "set_active", user_id: MANAGER, active: false }, 400, "cannot_deactivate_self"],
    ["the last manager's role", MANAGER, { action: "set_role", user_id: MANAGER, role: "operator" }, 409, "last_manager"],
    ["own name again", MANAGER, { action: "set_username", user_id: MANAGER, username: "manager" }, 200, "ok"],
    ["reset a password", MANAGER, { action: "reset_password", user_id: OPERATOR, password: "a new long one" }, 200, "ok"],
    ["suspend the operator", MANAGER, { action: "set_active", user_id: OPERATOR, active: false }, 200, "ok"],
  ];
  const plant = new Plant();
  const handler = adminUsers(plant, "plant.example");
  for (const [what, user, body, status, code] of cases) {
    assert.deepEqual(await answer(await handler(call(user, body))), [status, code], what);
  }
  assert.equal(plant.users.get(MANAGER)!.role, "r-manager", "a refused change is not kept");
  assert.equal(plant.users.get(OPERATOR)!.active, false);
  assert.ok(plant.users.has("new-cook.1"));
});

class Images implements Photos {
  rows = new Map<string, ImageRow>();
  objects = new Map<string, Blob>();
  finished: [string, string, string | null, string | null][] = [];
  verify = verify;
  async resources(userId: string) {
    if (userId === MANAGER) return ["core", "module_finance"];
    // Suspended: the role's module_finance stays, core goes.
    if (userId === SUSPENDED) return ["module_finance"];
    return ["core"];
  }
  async image(id: string) {
    const row = this.rows.get(id);
    return row ? { ...row } : null;
  }
  async startReading(id: string, at: number) {
    const row = this.rows.get(id)!;
    if (row.ocrStatus === "processing") return false;
    Object.assign(row, { ocrStatus: "processing", readingSince: at });
    return true;
  }
  async restartReading(id: string, at: number, since: number | null) {
    const row = this.rows.get(id)!;
    if (row.ocrStatus !== "processing" || row.readingSince !== since) return false;
    row.readingSince = at;
    return true;
  }
  async finish(id: string, status: "done" | "failed", result: string | null, error: string | null) {
    this.rows.get(id)!.ocrStatus = status;
    this.finished.push([id, status, result, error]);
  }
  async photo(path: string) {
    return this.objects.get(path) ?? null;
  }
}

test("read-receipt refusals", async () => {
  const images = new Images();
  const other = "55555555-5555-5555-5555-555555555555";
  images.rows.set(IMAGE, { deleted: false, uploadStatus: "uploaded", ocrStatus: "processing", readingSince: NOW - 60000, storagePath: null });
  images.rows.set(other, { deleted: false, uploadStatus: "pending", ocrStatus: null, readingSince: null, storagePath: null });
  const handler = readReceipt(images, null, () => NOW);
  const cases: [string, string | null, unknown, number, string][] = [
    ["no token", null, { image_id: IMAGE }, 401, "not_signed_in"],
    ["not a photo id", MANAGER, { image_id: "../etc" }, 400, "invalid_body"],
    ["without module_finance", OPERATOR, { image_id: IMAGE }, 403, "forbidden"],
    ["suspended, module_finance kept but not core", SUSPENDED, { image_id: IMAGE }, 403, "forbidden"],
    ["no such photo", MANAGER, { image_id: "66666666-6666-6666-6666-666666666666" }, 404, "image_not_found"],
    ["not uploaded yet", MANAGER, { image_id: other }, 409, "image_not_uploaded"],
    ["being read", MANAGER, { image_id: IMAGE }, 409, "already_reading"],
  ];
  for (const [what, user, body, status, code] of cases) {
    assert.deepEqual(await answer(await handler(call(user, body))), [status, code], what);
  }
  assert.deepEqual(images.finished, []);
});

test("read-receipt stores the reading or its failure in the photo's row", async () => {
  const path = `${MANAGER}/${IMAGE}.jpg`;
  const read: Reader = async () => ({ raw_text: "x", entries: [] });
  const failing: Reader = async () => {
    throw new ReadFailure("ai_blocked", "refused");
  };
  const cases: [string, Reader | null, string | null, [string, string | null, string | null]][] = [
    ["no reading service", null, path, ["failed", null, "ai_not_configured: reading is turned off on this server"]],
    ["read", read, path, ["done", '{"raw_text":"x","entries":[]}', null]],
    ["refused by the service", failing, path, ["failed", null, "ai_blocked: refused"]],
    ["a path that is not the photo's", read, `${MANAGER}/other.jpg`, ["failed", null, "image_file_missing: no object at the photo's path"]],
  ];
  for (const [what, reader, storagePath, [status, result, error]] of cases) {
    const images = new Images();
    images.rows.set(IMAGE, { deleted: false, uploadStatus: "uploaded", ocrStatus: "none", readingSince: null, storagePath });
    images.objects.set(path, new Blob([new Uint8Array([0xff, 0xd8, 0xff])]));
    images.objects.set(`${MANAGER}/other.jpg`, new Blob([new Uint8Array([0xff, 0xd8, 0xff])]));
    assert.deepEqual(await answer(await readReceipt(images, reader)(call(MANAGER, { image_id: IMAGE }))), [202, "processing"], what);
    assert.deepEqual(images.finished, [[IMAGE, status, result, error]], what);
  }
});

// A run whose final writes both failed leaves its row "processing"; past the limit it is read again.
test("read-receipt reads a photo again once its reading is older than any run", async () => {
  const path = `${MANAGER}/${IMAGE}.jpg`;
  const read: Reader = async () => ({ raw_text: "x", entries: [] });
  const cases: [string, number | null, number, string][] = [
    ["begun a minute ago", NOW - 60000, 409, "already_reading"],
    ["just inside the limit", NOW - kReadingLimitMs + 1, 409, "already_reading"],
    ["at the limit", NOW - kReadingLimitMs, 202, "processing"],
    ["without a start time", null, 202, "processing"],
  ];
  for (const [what, since, status, code] of cases) {
    const images = new Images();
    images.rows.set(IMAGE, { deleted: false, uploadStatus: "uploaded", ocrStatus: "processing", readingSince: since, storagePath: path });
    images.objects.set(path, new Blob([new Uint8Array([0xff, 0xd8, 0xff])]));
    assert.deepEqual(await answer(await readReceipt(images, read, () => NOW)(call(MANAGER, { image_id: IMAGE }))), [status, code], what);
    const expected = status === 202 ? [[IMAGE, "done", '{"raw_text":"x","entries":[]}', null]] : [];
    assert.deepEqual(images.finished, expected, what);
  }

  // Another request took the stuck reading over between this one's look at the row and its own start.
  const raced = new Images();
  raced.rows.set(IMAGE, { deleted: false, uploadStatus: "uploaded", ocrStatus: "processing", readingSince: NOW - 1000, storagePath: path });
  raced.image = async () => ({ ...raced.rows.get(IMAGE)!, readingSince: null });
  assert.deepEqual(await answer(await readReceipt(raced, read, () => NOW)(call(MANAGER, { image_id: IMAGE }))), [409, "already_reading"]);
  assert.deepEqual(raced.finished, []);
});

test("the reading service's answers map to stored codes", async () => {
  const respond = (response: Response | Error) =>
    (async () => {
      if (response instanceof Error) throw response;
      return response;
    }) as unknown as typeof fetch;
  const cases: [string, Response | Error, string][] = [
    ["unreachable", new Error("connect ECONNREFUSED"), "ai_unreachable"],
    ["quota", new Response("{}", { status: 429 }), "quota_exceeded"],
    ["server error", new Response("{}", { status: 500 }), "ai_error"],
    ["not JSON", new Response("<html>", { status: 200 }), "ai_bad_response"],
    ["a list", new Response("[]", { status: 200 }), "ai_bad_response"],
    ["no text", new Response('{"raw_text": " "}', { status: 200 }), "ai_empty"],
  ];
  for (const [what, response, code] of cases) {
    try {
      await remoteReader("http://reader", "k", respond(response))(new Blob([new Uint8Array([1])]));
      assert.ok(false, `${what}: no failure`);
    } catch (error) {
      assert.ok(error instanceof ReadFailure, what);
      assert.equal((error as ReadFailure).code, code, what);
    }
  }
  const good = await remoteReader("http://reader", "k", respond(new Response('{"raw_text":"x","entries":[{"amount":5}]}')))(new Blob([new Uint8Array([1])]));
  assert.deepEqual(good, { raw_text: "x", entries: [{ amount: 5 }] });
});
