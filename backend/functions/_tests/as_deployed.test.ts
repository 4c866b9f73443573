// The functions as the platform runs them: each folder's index.ts started by Deno on a loopback port with
// its settings, against a stand-in of the platform's auth, REST and storage APIs and of the reading
// service, answering only what platform.ts asks. Run by run-deno.sh.

const kFunctions = new URL("..", import.meta.url);
const kKey = "service-key-of-the-test";
const kDomain = "plant.example";

const MANAGER = "11111111-1111-1111-1111-111111111111";
const OPERATOR = "22222222-2222-2222-2222-222222222222";
const SUSPENDED = "33333333-3333-3333-3333-333333333333";
const GHOST = "44444444-4444-4444-4444-444444444444";  // a sign-in account without a profile
const IMAGE = "55555555-5555-5555-5555-555555555555";
const PENDING = "66666666-6666-6666-6666-666666666666";

function expectEqual(actual: unknown, expected: unknown, what: string) {
  const [a, e] = [JSON.stringify(actual), JSON.stringify(expected)];
  if (a !== e) throw new Error(`${what}: ${a}, expected ${e}`);
}

interface Account {
  email: string;
  banned: boolean;
  profile: { username: string; role: string; active: boolean } | null;
}

interface ImageRecord {
  deleted_at: number | null;
  upload_status: string;
  ocr_status: string | null;
  ocr_result: string | null;
  ocr_error: string | null;
  storage_path: string;
}

// A PostgREST filter of one column: eq., neq., is.null.
function matches(value: unknown, filter: string): boolean {
  if (filter === "is.null") return value === null;
  if (filter.startsWith("eq.")) return String(value) === filter.slice(3) && value !== null;
  if (filter.startsWith("neq.")) return value !== null && String(value) !== filter.slice(4);
  throw new Error(`the stand-in has no filter ${filter}`);
}

function rowMatches(row: Record<string, unknown>, query: URLSearchParams): boolean {
  for (const [name, filter] of query) {
    if (name === "select") continue;
    if (name === "or") {
      const alternatives = filter.replace(/^\(|\)$/g, "").split(",");
      if (!alternatives.some((a) => matches(row[a.slice(0, a.indexOf("."))], a.slice(a.indexOf(".") + 1)))) return false;
    } else if (!matches(row[name], filter)) {
      return false;
    }
  }
  return true;
}

const reply = (status: number, body?: unknown) =>
  new Response(body === undefined ? null : JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

// The plant: an active manager, an operator, a suspended manager with finance, and an account without
// a profile; one photo uploaded and one not yet.
class StandIn {
  accounts = new Map<string, Account>([
    [MANAGER, { email: `manager@${kDomain}`, banned: false, profile: { username: "manager", role: "r-manager", active: true } }],
    [OPERATOR, { email: `operator@${kDomain}`, banned: false, profile: { username: "operator", role: "r-operator", active: true } }],
    [SUSPENDED, { email: `old@${kDomain}`, banned: true, profile: { username: "old", role: "r-manager", active: false } }],
    [GHOST, { email: `ghost@${kDomain}`, banned: false, profile: null }],
  ]);
  roles = new Map([["manager", "r-manager"], ["operator", "r-operator"]]);
  images = new Map<string, ImageRecord>([
    [IMAGE, { deleted_at: null, upload_status: "uploaded", ocr_status: "none", ocr_result: null, ocr_error: null, storage_path: `${MANAGER}/${IMAGE}.jpg` }],
    [PENDING, { deleted_at: null, upload_status: "pending", ocr_status: null, ocr_result: null, ocr_error: null, storage_path: `${MANAGER}/${PENDING}.jpg` }],
  ]);
  objects = new Map([[`${MANAGER}/${IMAGE}.jpg`, new Uint8Array([0xff, 0xd8, 0xff, 0xe0])]]);
  failing = { profileRename: false, readingEnd: false };
  readings = 0;
  private server: Deno.HttpServer<Deno.NetAddr>;

  constructor() {
    this.server = Deno.serve({ hostname: "127.0.0.1", port: 0, onListen() {} }, (request) => this.answer(request));
  }

  get url() {
    return `http://127.0.0.1:${this.server.addr.port}`;
  }

  stop() {
    return this.server.shutdown();
  }

  private resources(userId: string): string[] {
    const profile = this.accounts.get(userId)?.profile;
    if (!profile) return [];
    // Grants as the bundle keeps them: core only while active, the role's rights whatever the state.
    return [...(profile.active ? ["core"] : []), ...(profile.role === "r-manager" ? ["manage", "module_finance"] : ["operations"])];
  }

  private async answer(request: Request): Promise<Response> {
    const url = new URL(request.url);
    const path = url.pathname;
    const method = request.method;
    const body = method === "GET" || method === "DELETE" ? {} : await request.json().catch(() => ({}));
    if (path === "/read") {
      this.readings++;
      return reply(200, { raw_text: "receipt", entries: [{ amount: 5 }] });
    }
    if (request.headers.get("apikey") !== kKey) return reply(401, { message: "no key" });
    const bearer = request.headers.get("Authorization")?.replace(/^Bearer /, "") ?? "";
    if (path === "/auth/v1/user") {
      const id = bearer.startsWith("token-") ? bearer.slice(6) : "";
      return this.accounts.has(id) && !this.accounts.get(id)!.banned ? reply(200, { id }) : reply(401, { message: "bad token" });
    }
    if (bearer !== kKey) return reply(403, { message: "service role only" });

    const user = /^\/auth\/v1\/admin\/users\/([^/]+)$/.exec(path)?.[1];
    if (path === "/auth/v1/admin/users" && method === "GET") {
      const filter = (url.searchParams.get("filter") ?? "").toLowerCase();
      const users = [...this.accounts].filter(([, a]) => a.email.includes(filter)).map(([id, a]) => ({ id, email: a.email }));
      return reply(200, { users });
    }
    if (path === "/auth/v1/admin/users" && method === "POST") {
      if ([...this.accounts.values()].some((a) => a.email === body.email)) return reply(422, { msg: "email exists" });
      const id = crypto.randomUUID();
      this.accounts.set(id, { email: body.email, banned: false, profile: null });
      return reply(200, { id, email: body.email });
    }
    if (user && this.accounts.has(user)) {
      const account = this.accounts.get(user)!;
      if (method === "GET") return reply(200, { id: user, email: account.email });
      if (method === "DELETE") {
        this.accounts.delete(user);
        return reply(200, {});
      }
      if (body.email && [...this.accounts].some(([id, a]) => a.email === body.email && id !== user)) return reply(422, { msg: "email exists" });
      if (body.email) account.email = body.email;
      if (body.ban_duration) account.banned = body.ban_duration !== "none";
      return reply(200, { id: user });
    }
    if (path === "/rest/v1/rpc/admin_account_change") return this.accountChange(body.change);
    if (path === "/rest/v1/access_grants") {
      return reply(200, this.resources(url.searchParams.get("user_id")!.slice(3)).map((resource) => ({ resource })));
    }
    if (path === "/rest/v1/roles") {
      const id = this.roles.get(url.searchParams.get("name")!.slice(3));
      return reply(200, id ? [{ id }] : []);
    }
    if (path === "/rest/v1/profiles") {
      const rows = [...this.accounts].filter(([, a]) => a.profile).map(([id, a]) => ({ id, username: a.profile!.username }));
      return reply(200, rows.filter((row) => rowMatches(row, url.searchParams)).map((row) => ({ id: row.id })));
    }
    if (path === "/rest/v1/receipt_images") {
      const found = [...this.images].filter(([id, row]) => rowMatches({ id, ...row }, url.searchParams));
      if (method === "GET") return reply(200, found.map(([, row]) => row));
      const ending = body.ocr_status === "done" || body.ocr_status === "failed";
      if (ending && this.failing.readingEnd) return reply(503, { message: "unavailable" });
      for (const [, row] of found) Object.assign(row, body);
      return request.headers.get("Prefer") === "return=representation" ? reply(200, found.map(([, row]) => row)) : reply(204);
    }
    const object = /^\/storage\/v1\/object\/receipts\/(.+)$/.exec(path)?.[1];
    if (object !== undefined) {
      const bytes = this.objects.get(object);
      return bytes ? new Response(bytes, { headers: { "Content-Type": "image/jpeg" } }) : reply(404, { message: "not found" });
    }
    return reply(404, { message: `the stand-in has no ${method} ${path}` });
  }

  // The bundle's admin_account_change as far as the functions see it: the last-manager rule.
  private accountChange(change: { action: string; user_id: string; username?: string; role_id?: string; active?: boolean }): Response {
    if (change.action === "create_profile") {
      this.accounts.get(change.user_id)!.profile = { username: change.username!, role: change.role_id!, active: true };
      return reply(204);
    }
    const profile = this.accounts.get(change.user_id)?.profile;
    if (!profile) return reply(400, { message: "no profile" });
    if (change.action === "set_username") {
      if (this.failing.profileRename) return reply(503, { message: "unavailable" });
      profile.username = change.username!;
      return reply(204);
    }
    const before = { ...profile };
    if (change.action === "set_role") profile.role = change.role_id!;
    if (change.action === "set_active") profile.active = change.active!;
    const managers = [...this.accounts.values()].filter((a) => a.profile?.active && a.profile.role === "r-manager");
    if (managers.length === 0) {
      Object.assign(profile, before);
      return reply(400, { message: "last_manager" });
    }
    return reply(204);
  }
}

// One deployed function: `deno run` of its index.ts, listening where DENO_SERVE_ADDRESS says.
class DeployedFunction {
  private constructor(private readonly child: Deno.ChildProcess, readonly url: string) {}

  static async start(name: string, settings: Record<string, string>): Promise<DeployedFunction> {
    const child = new Deno.Command(Deno.execPath(), {
      args: ["run", "--no-config", "--allow-net=127.0.0.1", "--allow-env", new URL(`${name}/index.ts`, kFunctions).pathname],
      env: { DENO_SERVE_ADDRESS: "tcp:127.0.0.1:0", NO_COLOR: "1", ...settings },
      stdin: "null",
      stdout: "null",
      stderr: "piped",
    }).spawn();
    // The runtime tells its address on stderr; then the rest of stderr is passed on.
    const reader = child.stderr.pipeThrough(new TextDecoderStream()).getReader();
    let seen = "";
    const deadline = setTimeout(() => child.kill(), 60000);
    for (;;) {
      const { value, done } = await reader.read();
      if (done) throw new Error(`${name} did not start: ${seen}`);
      seen += value;
      const listening = /Listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(seen);
      if (listening) {
        clearTimeout(deadline);
        (async () => {
          for (;;) {
            const { value, done } = await reader.read();
            if (done) return;
            await Deno.stderr.write(new TextEncoder().encode(value));
          }
        })();
        return new DeployedFunction(child, listening[1]);
      }
    }
  }

  async call(user: string | null, body: unknown, method = "POST"): Promise<[number, Record<string, unknown>]> {
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    if (user) headers.Authorization = `Bearer token-${user}`;
    const init: RequestInit = { method, headers };
    if (method !== "GET") init.body = typeof body === "string" ? body : JSON.stringify(body);
    const response = await fetch(this.url, init);
    return [response.status, (await response.json()) as Record<string, unknown>];
  }

  async stop() {
    this.child.kill();
    await this.child.status;
  }
}

async function withFunction(
  name: string,
  settings: (platform: StandIn) => Record<string, string>,
  body: (fn: DeployedFunction, platform: StandIn) => Promise<void>,
) {
  const platform = new StandIn();
  const fn = await DeployedFunction.start(name, {
    SUPABASE_URL: platform.url,
    SUPABASE_SERVICE_ROLE_KEY: kKey,
    TARVESK_SIGN_IN_DOMAIN: kDomain,
    ...settings(platform),
  });
  try {
    await body(fn, platform);
  } finally {
    await fn.stop();
    await platform.stop();
  }
}

type Case = [string, string | null, unknown, number, string];

async function refusals(fn: DeployedFunction, cases: Case[]) {
  for (const [what, user, body, status, code] of cases) {
    const [got, answer] = await fn.call(user, body);
    expectEqual([got, answer.error ?? (answer.ok ? "ok" : answer.status)], [status, code], what);
  }
}

Deno.test("server-time as deployed", async () => {
  await withFunction("server-time", () => ({}), async (fn) => {
    expectEqual((await fn.call(null, {}))[0], 401, "no token");
    expectEqual((await fn.call(MANAGER, {}, "GET"))[1].error, "method_not_allowed", "a GET");
    const before = Date.now();
    const [status, answer] = await fn.call(MANAGER, {});
    expectEqual(status, 200, "signed in");
    if (typeof answer.now_ms !== "number" || answer.now_ms < before - 1000) throw new Error(`now_ms: ${answer.now_ms}`);
  });
});

Deno.test("admin-users as deployed", async () => {
  await withFunction("admin-users", () => ({}), async (fn, platform) => {
    const create = { action: "create", username: "cook.1", display_name: "طباخ", role: "operator", password: "twelve chars" };
    await refusals(fn, [
      ["no token", null, create, 401, "not_signed_in"],
      ["an operator", OPERATOR, create, 403, "forbidden"],
      ["not JSON", MANAGER, "{", 400, "invalid_body"],
      ["unknown action", MANAGER, { action: "drop" }, 400, "unknown_action"],
      ["weak password", MANAGER, { ...create, password: "short" }, 400, "weak_password"],
      ["unknown role", MANAGER, { ...create, role: "chef" }, 400, "unknown_role"],
      ["a profile's name", MANAGER, { ...create, username: "operator" }, 409, "username_taken"],
      ["the address of an account without a profile", MANAGER, { ...create, username: "ghost" }, 409, "username_taken"],
      ["create", MANAGER, create, 200, "ok"],
      ["the last manager's role", MANAGER, { action: "set_role", user_id: MANAGER, role: "operator" }, 409, "last_manager"],
      ["rename the operator", MANAGER, { action: "set_username", user_id: OPERATOR, username: "op.2" }, 200, "ok"],
      ["suspend the operator", MANAGER, { action: "set_active", user_id: OPERATOR, active: false }, 200, "ok"],
    ]);
    const made = [...platform.accounts.values()].find((a) => a.email === `cook.1@${kDomain}`);
    expectEqual(made?.profile?.username, "cook.1", "the new account has its profile");
    const operator = platform.accounts.get(OPERATOR)!;
    expectEqual([operator.email, operator.profile?.username, operator.banned], [`op.2@${kDomain}`, "op.2", true], "renamed and banned");

    // A rename whose profile write fails leaves the old address, not a split account.
    platform.failing.profileRename = true;
    await refusals(fn, [["rename, the profile write failing", MANAGER, { action: "set_username", user_id: MANAGER, username: "boss" }, 500, "internal"]]);
    const manager = platform.accounts.get(MANAGER)!;
    expectEqual([manager.email, manager.profile?.username], [`manager@${kDomain}`, "manager"], "the rename undone");
  });
});

Deno.test("read-receipt as deployed", async () => {
  const noReader = () => ({});
  await withFunction("read-receipt", noReader, async (fn, platform) => {
    await refusals(fn, [
      ["no token", null, { image_id: IMAGE }, 401, "not_signed_in"],
      ["not a photo id", MANAGER, { image_id: "../x" }, 400, "invalid_body"],
      ["an operator", OPERATOR, { image_id: IMAGE }, 403, "forbidden"],
      ["not uploaded yet", MANAGER, { image_id: PENDING }, 409, "image_not_uploaded"],
      ["no such photo", MANAGER, { image_id: "77777777-7777-7777-7777-777777777777" }, 404, "image_not_found"],
      ["without a reading service", MANAGER, { image_id: IMAGE }, 202, "processing"],
    ]);
    expectEqual(platform.images.get(IMAGE)!.ocr_error, "ai_not_configured: reading is turned off on this server", "turned off");
    // A suspended account whose token still passes keeps its role's module_finance, not core.
    platform.accounts.get(SUSPENDED)!.banned = false;
    await refusals(fn, [["suspended: module_finance without core", SUSPENDED, { image_id: IMAGE }, 403, "forbidden"]]);
  });

  const reader = (platform: StandIn) => ({ TARVESK_READING_SERVICE_URL: `${platform.url}/read`, TARVESK_READING_SERVICE_KEY: "reading-key" });
  await withFunction("read-receipt", reader, async (fn, platform) => {
    const row = platform.images.get(IMAGE)!;
    await refusals(fn, [["read", MANAGER, { image_id: IMAGE }, 202, "processing"]]);
    expectEqual([row.ocr_status, row.ocr_result, row.ocr_error], ["done", '{"raw_text":"receipt","entries":[{"amount":5}]}', null], "read");

    // Both final writes fail: the row stays "processing", stamped with its start.
    platform.failing.readingEnd = true;
    await refusals(fn, [["the reading's end not written", MANAGER, { image_id: IMAGE }, 500, "internal"]]);
    platform.failing.readingEnd = false;
    const stamp = /^reading_started: (\d+)$/.exec(row.ocr_error ?? "");
    expectEqual([row.ocr_status, stamp !== null], ["processing", true], "left processing with its start");
    await refusals(fn, [["a reading begun just now", MANAGER, { image_id: IMAGE }, 409, "already_reading"]]);

    // Past the limit, or without a start, the next request reads the photo again.
    for (const left of [`reading_started: ${Date.now() - 11 * 60 * 1000}`, null]) {
      Object.assign(row, { ocr_status: "processing", ocr_result: null, ocr_error: left });
      const before = platform.readings;
      await refusals(fn, [[`stuck, ${left ?? "no start"}`, MANAGER, { image_id: IMAGE }, 202, "processing"]]);
      expectEqual([row.ocr_status, platform.readings - before], ["done", 1], `read again, ${left ?? "no start"}`);
    }
  });
});
