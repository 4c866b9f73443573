// What every function shares: JSON answers, refusals as {"error", "detail"}, and the caller's token.

export type Handler = (request: Request) => Promise<Response>;

export function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json" },
  });
}

// A refusal the function answers with; its detail never holds SQL or a secret.
export class Refusal extends Error {
  constructor(readonly status: number, readonly code: string, readonly detail: string) {
    super(`${code}: ${detail}`);
  }
}

export function refuse(status: number, code: string, detail: string): never {
  throw new Refusal(status, code, detail);
}

// Runs the body of a function; refusals become their answers, anything else a 500 without its text.
export function handler(body: (request: Request) => Promise<Response>): Handler {
  return async (request) => {
    try {
      if (request.method !== "POST") refuse(405, "method_not_allowed", "functions are called with POST");
      return await body(request);
    } catch (error) {
      if (error instanceof Refusal) return json(error.status, { error: error.code, detail: error.detail });
      console.error("function failed:", error);
      return json(500, { error: "internal", detail: "the function failed" });
    }
  };
}

export function bearerToken(request: Request): string | null {
  const header = request.headers.get("Authorization") ?? "";
  const match = /^Bearer\s+(\S+)$/i.exec(header);
  return match ? match[1] : null;
}

// The request's JSON object, or invalid_body.
export async function bodyObject(request: Request): Promise<Record<string, unknown>> {
  let value: unknown;
  try {
    value = JSON.parse(await request.text());
  } catch {
    refuse(400, "invalid_body", "the body is not JSON");
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    refuse(400, "invalid_body", "the body is not a JSON object");
  }
  return value as Record<string, unknown>;
}

// The signed-in caller's id, or not_signed_in.
export async function signedIn(request: Request, verify: (token: string) => Promise<string | null>): Promise<string> {
  const token = bearerToken(request);
  const userId = token ? await verify(token) : null;
  if (!userId) refuse(401, "not_signed_in", "a live session is needed");
  return userId;
}
