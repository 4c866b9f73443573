import { handler, Handler, json, signedIn } from "../_shared/http.ts";

// The backend's clock for a signed-in device, which measures its own clock's offset against it.
export function serverTime(verify: (token: string) => Promise<string | null>, now: () => number = Date.now): Handler {
  return handler(async (request) => {
    await signedIn(request, verify);
    return json(200, { now_ms: now() });
  });
}
