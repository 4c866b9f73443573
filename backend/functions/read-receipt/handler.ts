import { bodyObject, handler, Handler, json, refuse, signedIn } from "../_shared/http.ts";

// A photo's row of receipt_images as the function reads it.
export interface ImageRow {
  deleted: boolean;
  uploadStatus: string | null;
  ocrStatus: string | null;
  // While "processing": when that reading began, or null when the row does not tell.
  readingSince: number | null;
  storagePath: string | null;
}

// What the function needs of the platform.
export interface Photos {
  verify(token: string): Promise<string | null>;
  resources(userId: string): Promise<string[]>;
  image(id: string): Promise<ImageRow | null>;
  // Sets "processing", begun at `at`, unless the row is already so; false when it was.
  startReading(id: string, at: number): Promise<boolean>;
  // Takes over a reading begun at `since` that never ended: false when the row no longer holds that one.
  restartReading(id: string, at: number, since: number | null): Promise<boolean>;
  finish(id: string, status: "done" | "failed", result: string | null, error: string | null): Promise<void>;
  // The object's bytes, or null when there is none.
  photo(path: string): Promise<Blob | null>;
}

// A reading that failed, stored as "code: detail".
export class ReadFailure extends Error {
  constructor(readonly code: string, readonly detail: string) {
    super(`${code}: ${detail}`);
  }
}

// Reads one JPEG into {"raw_text", "entries"}; throws ReadFailure.
export type Reader = (jpeg: Blob) => Promise<Record<string, unknown>>;

// A reading still "processing" after this long was left so by a run that could not write its end (both
// final writes failed, or the run was stopped): the next request reads the photo again. Longer than any
// run: the reading service has 60 s, and the platform stops a function well before this.
export const kReadingLimitMs = 10 * 60 * 1000;

const kUuid = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;

// A device asks for a photo to be read: {"image_id"}. The reading's result or error reaches every device
// through the photo's row; without a reader every request ends failed with "ai_not_configured", as on
// the local backend with reading turned off.
export function readReceipt(photos: Photos, reader: Reader | null, now: () => number = Date.now): Handler {
  return handler(async (request) => {
    const userId = await signedIn(request, (token) => photos.verify(token));
    const body = await bodyObject(request);
    const id = body.image_id;
    if (typeof id !== "string" || !kUuid.test(id)) refuse(400, "invalid_body", "image_id must be a photo's id");
    // A suspended account keeps its role's module_finance; only "core" tells that it is active.
    const resources = await photos.resources(userId);
    if (!resources.includes("core") || !resources.includes("module_finance")) {
      refuse(403, "forbidden", "needs an active account with module_finance");
    }
    const row = await photos.image(id);
    if (!row || row.deleted) refuse(404, "image_not_found", "no such photo");
    if (row.uploadStatus !== "uploaded") refuse(409, "image_not_uploaded", "the photo is not in storage yet");
    const at = now();
    // A row "processing" without a start time was left by an earlier version of this function.
    const stuck = row.ocrStatus === "processing" && (row.readingSince === null || at - row.readingSince >= kReadingLimitMs);
    if (row.ocrStatus === "processing" && !stuck) refuse(409, "already_reading", "the photo is being read");
    const started = stuck ? await photos.restartReading(id, at, row.readingSince) : await photos.startReading(id, at);
    if (!started) refuse(409, "already_reading", "the photo is being read");

    if (!reader) {
      await photos.finish(id, "failed", null, "ai_not_configured: reading is turned off on this server");
      return json(202, { status: "processing" });
    }
    // The path comes from a device: only the photo's own object is read.
    const path = row.storagePath ?? "";
    const own = new RegExp(`^[0-9a-fA-F-]{36}/${id}\\.jpg$`).test(path);
    const jpeg = own ? await photos.photo(path) : null;
    if (!jpeg) {
      await photos.finish(id, "failed", null, "image_file_missing: no object at the photo's path");
      return json(202, { status: "processing" });
    }
    try {
      const result = await reader(jpeg);
      await photos.finish(id, "done", JSON.stringify(result), null);
    } catch (error) {
      const stored = error instanceof ReadFailure ? `${error.code}: ${error.detail}` : `ai_error: ${String(error)}`;
      await photos.finish(id, "failed", null, stored);
    }
    return json(202, { status: "processing" });
  });
}

// The external reading service named by the settings: the JPEG posted as is, a JSON object back.
export function remoteReader(address: string, key: string, fetcher: typeof fetch = fetch): Reader {
  return async (jpeg) => {
    let answer: Response;
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), 60000);
    try {
      answer = await fetcher(address, {
        method: "POST",
        headers: { "Content-Type": "image/jpeg", Authorization: `Bearer ${key}` },
        body: jpeg,
        signal: abort.signal,
      });
    } catch (error) {
      throw new ReadFailure("ai_unreachable", String(error));
    } finally {
      clearTimeout(timer);
    }
    if (answer.status === 429) throw new ReadFailure("quota_exceeded", "the reading service's quota is used up");
    if (!answer.ok) throw new ReadFailure("ai_error", `the reading service answered ${answer.status}`);
    let value: unknown;
    try {
      value = await answer.json();
    } catch {
      throw new ReadFailure("ai_bad_response", "the reading service's answer is not JSON");
    }
    if (typeof value !== "object" || value === null || Array.isArray(value)) {
      throw new ReadFailure("ai_bad_response", "the reading service's answer is not an object");
    }
    const result = value as Record<string, unknown>;
    if (typeof result.raw_text !== "string" || !result.raw_text.trim()) {
      throw new ReadFailure("ai_empty", "no text was read on the photo");
    }
    return { raw_text: result.raw_text, entries: Array.isArray(result.entries) ? result.entries : [] };
  };
}
