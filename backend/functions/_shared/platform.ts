// The hosted platform's side of the functions: its auth API checks tokens and keeps sign-in accounts,
// its REST API reads and writes rows with the service role. Settings come from the function's
// environment. The handlers' tests give them in-memory stand-ins instead; only the order of an account's
// two writes is tested, at the fetch boundary (_tests/platform.test.ts), and the deployed functions run
// against a stand-in of these APIs (_tests/as_deployed.test.ts). See the README.
import { Accounts, LastManager } from "../admin-users/handler.ts";
import { ImageRow, Photos } from "../read-receipt/handler.ts";

export interface Settings {
  url: string;  // the project's address
  serviceKey: string;
}

export class Platform implements Accounts, Photos {
  constructor(private readonly settings: Settings) {}

  private async call(path: string, init: RequestInit = {}, token?: string): Promise<Response> {
    const headers = new Headers(init.headers);
    headers.set("apikey", this.settings.serviceKey);
    headers.set("Authorization", `Bearer ${token ?? this.settings.serviceKey}`);
    if (init.body && !headers.has("Content-Type")) headers.set("Content-Type", "application/json");
    return fetch(`${this.settings.url}${path}`, { ...init, headers });
  }

  private async ok(response: Response, what: string): Promise<Response> {
    if (!response.ok) throw new Error(`${what}: ${response.status}`);
    return response;
  }

  private async rows<T>(path: string): Promise<T[]> {
    return (await (await this.ok(await this.call(`/rest/v1/${path}`), path)).json()) as T[];
  }

  async verify(token: string): Promise<string | null> {
    const response = await this.call("/auth/v1/user", {}, token);
    if (!response.ok) return null;
    const user = (await response.json()) as { id?: string };
    return user.id ?? null;
  }

  async resources(userId: string): Promise<string[]> {
    const grants = await this.rows<{ resource: string }>(`access_grants?select=resource&user_id=eq.${encodeURIComponent(userId)}`);
    return grants.map((g) => g.resource);
  }

  async roleId(name: string): Promise<string | null> {
    const roles = await this.rows<{ id: string }>(`roles?select=id&name=eq.${encodeURIComponent(name)}`);
    return roles[0]?.id ?? null;
  }

  async userExists(userId: string): Promise<boolean> {
    return (await this.rows(`profiles?select=id&id=eq.${encodeURIComponent(userId)}`)).length > 0;
  }

  // Taken by a profile or by a sign-in account's address: an account can be without a profile (made on
  // the platform by hand, or left by a failed write).
  async usernameTaken(username: string, email: string, exceptUserId: string | null): Promise<boolean> {
    const found = await this.rows<{ id: string }>(`profiles?select=id&username=eq.${encodeURIComponent(username)}`);
    if (found.some((row) => row.id !== exceptUserId)) return true;
    // The auth API's filter matches addresses that contain the text; only the same address counts.
    const listed = await this.ok(await this.call(`/auth/v1/admin/users?per_page=1000&filter=${encodeURIComponent(email)}`), "list accounts");
    const accounts = ((await listed.json()) as { users?: { id: string; email?: string }[] }).users ?? [];
    return accounts.some((account) => account.email?.toLowerCase() === email.toLowerCase() && account.id !== exceptUserId);
  }

  private async profileChange(change: Record<string, unknown>): Promise<void> {
    const response = await this.call("/rest/v1/rpc/admin_account_change", { method: "POST", body: JSON.stringify({ change }) });
    if (response.ok) return;
    const body = (await response.json().catch(() => ({}))) as { message?: string };
    if (body.message === "last_manager") throw new LastManager();
    throw new Error(`admin_account_change: ${response.status}`);
  }

  private async account(userId: string, change: Record<string, unknown>): Promise<void> {
    await this.ok(await this.call(`/auth/v1/admin/users/${userId}`, { method: "PUT", body: JSON.stringify(change) }), "auth account");
  }

  async create(account: { username: string; email: string; password: string; displayName: string; roleId: string }) {
    const response = await this.ok(
      await this.call("/auth/v1/admin/users", {
        method: "POST",
        body: JSON.stringify({ email: account.email, password: account.password, email_confirm: true }),
      }),
      "create account",
    );
    const user = (await response.json()) as { id: string };
    try {
      await this.profileChange({
        action: "create_profile",
        user_id: user.id,
        username: account.username,
        display_name: account.displayName,
        role_id: account.roleId,
      });
    } catch (error) {
      // No sign-in account without its profile.
      await this.call(`/auth/v1/admin/users/${user.id}`, { method: "DELETE" });
      throw error;
    }
  }

  // The sign-in address changes first, where the auth API refuses an address already held; when the
  // profile's write then fails, the old address is put back, so the two are never left apart.
  async setUsername(userId: string, username: string, email: string) {
    const account = await this.ok(await this.call(`/auth/v1/admin/users/${encodeURIComponent(userId)}`), "read account");
    const before = ((await account.json()) as { email?: string }).email;
    await this.account(userId, { email, email_confirm: true });
    try {
      await this.profileChange({ action: "set_username", user_id: userId, username });
    } catch (error) {
      await this.account(userId, { email: before, email_confirm: true });
      throw error;
    }
  }

  async setPassword(userId: string, password: string) {
    await this.account(userId, { password });
  }

  async setRole(userId: string, roleId: string) {
    await this.profileChange({ action: "set_role", user_id: userId, role_id: roleId });
  }

  // Suspended accounts cannot sign in or renew their session. The ban is lifted before the profile
  // comes back and set after it goes, so a failed second write never leaves a banned account counted
  // as an active manager.
  async setActive(userId: string, active: boolean) {
    if (active) await this.account(userId, { ban_duration: "none" });
    await this.profileChange({ action: "set_active", user_id: userId, active });
    if (!active) await this.account(userId, { ban_duration: "876000h" });
  }

  // While a reading runs, the row's ocr_error holds when it began ("reading_started: <ms>"); devices read
  // ocr_error only of a failed reading, and the reading's end replaces it.
  async image(id: string): Promise<ImageRow | null> {
    const rows = await this.rows<{
      deleted_at: number | null;
      upload_status: string | null;
      ocr_status: string | null;
      ocr_error: string | null;
      storage_path: string | null;
    }>(`receipt_images?select=deleted_at,upload_status,ocr_status,ocr_error,storage_path&id=eq.${encodeURIComponent(id)}`);
    const row = rows[0];
    if (!row) return null;
    const since = row.ocr_status === "processing" ? /^reading_started: (\d+)$/.exec(row.ocr_error ?? "") : null;
    return {
      deleted: row.deleted_at !== null,
      uploadStatus: row.upload_status,
      ocrStatus: row.ocr_status,
      readingSince: since ? Number(since[1]) : null,
      storagePath: row.storage_path,
    };
  }

  // Each start is one conditional update, so of two callers at once only one reads the photo.
  private async markReading(id: string, condition: string, at: number): Promise<boolean> {
    const response = await this.ok(
      await this.call(`/rest/v1/receipt_images?id=eq.${encodeURIComponent(id)}&${condition}`, {
        method: "PATCH",
        headers: { Prefer: "return=representation" },
        body: JSON.stringify({ ocr_status: "processing", ocr_error: `reading_started: ${at}` }),
      }),
      "start reading",
    );
    return ((await response.json()) as unknown[]).length > 0;
  }

  startReading(id: string, at: number): Promise<boolean> {
    return this.markReading(id, "or=(ocr_status.is.null,ocr_status.neq.processing)", at);
  }

  restartReading(id: string, at: number, since: number | null): Promise<boolean> {
    const held = since === null ? "ocr_error=is.null" : `ocr_error=eq.${encodeURIComponent(`reading_started: ${since}`)}`;
    return this.markReading(id, `ocr_status=eq.processing&${held}`, at);
  }

  async finish(id: string, status: "done" | "failed", result: string | null, error: string | null) {
    await this.ok(
      await this.call(`/rest/v1/receipt_images?id=eq.${encodeURIComponent(id)}`, {
        method: "PATCH",
        body: JSON.stringify({ ocr_status: status, ocr_result: result, ocr_error: error }),
      }),
      "finish reading",
    );
  }

  async photo(path: string): Promise<Blob | null> {
    const response = await this.call(`/storage/v1/object/receipts/${path}`);
    return response.ok ? await response.blob() : null;
  }
}

// The runtime's environment and server, declared here so the handlers compile for Node too.
declare const Deno: { env: { get(name: string): string | undefined }; serve(handler: (request: Request) => Promise<Response>): void };

export function setting(name: string): string {
  const value = Deno.env.get(name);
  if (!value) throw new Error(`the function needs the setting ${name}`);
  return value;
}

export function optionalSetting(name: string): string | null {
  return Deno.env.get(name) || null;
}

export function serve(handler: (request: Request) => Promise<Response>): void {
  Deno.serve(handler);
}

export function platformFromSettings(): Platform {
  return new Platform({ url: setting("SUPABASE_URL"), serviceKey: setting("SUPABASE_SERVICE_ROLE_KEY") });
}
