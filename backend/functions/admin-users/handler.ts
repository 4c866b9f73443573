import { bodyObject, handler, Handler, json, refuse, signedIn } from "../_shared/http.ts";

// What the function needs of the platform: token checks, the access grants, and account writes. Each
// write is one unit and throws LastManager (changing nothing) when no active account able to manage
// accounts would be left.
export interface Accounts {
  verify(token: string): Promise<string | null>;
  resources(userId: string): Promise<string[]>;
  roleId(name: string): Promise<string | null>;
  userExists(userId: string): Promise<boolean>;
  usernameTaken(username: string, email: string, exceptUserId: string | null): Promise<boolean>;
  create(account: { username: string; email: string; password: string; displayName: string; roleId: string }): Promise<void>;
  setUsername(userId: string, username: string, email: string): Promise<void>;
  setPassword(userId: string, password: string): Promise<void>;
  setRole(userId: string, roleId: string): Promise<void>;
  // Suspended: no sign-in and no renewal; the device's next access check learns that "core" is gone.
  setActive(userId: string, active: boolean): Promise<void>;
}

export class LastManager extends Error {}

const kUsername = /^[a-z0-9._-]{3,32}$/;
const kMinPasswordLength = 12;
// Long enough for any pass phrase, short enough that hashing one costs what hashing any other does.
const kMaxPasswordLength = 128;
// A display name replicates to every device and stands on one line of a list.
const kMaxDisplayNameLength = 64;

function text(body: Record<string, unknown>, name: string): string {
  const value = body[name];
  if (typeof value !== "string") refuse(400, "missing_field", `"${name}" must be a text`);
  return value;
}

// Checked as sent: a name that would pass only after changing it is the caller's mistake to see.
function username(body: Record<string, unknown>): string {
  const name = text(body, "username");
  if (!kUsername.test(name)) {
    refuse(400, "invalid_username", "a user name is 3 to 32 of a-z, 0-9, dot, underscore and hyphen");
  }
  return name;
}

function password(body: Record<string, unknown>): string {
  const value = text(body, "password");
  const length = [...value].length;
  if (length < kMinPasswordLength) {
    refuse(400, "weak_password", `a password has at least ${kMinPasswordLength} characters`);
  }
  if (length > kMaxPasswordLength) {
    refuse(400, "long_password", `a password has at most ${kMaxPasswordLength} characters`);
  }
  return value;
}

function checkedDisplayName(body: Record<string, unknown>): string {
  const name = text(body, "display_name").trim();
  if (!name) refuse(400, "missing_field", '"display_name" must not be empty');
  if ([...name].length > kMaxDisplayNameLength || /[\p{Cc}\u2028\u2029]/u.test(name)) {
    refuse(400, "invalid_display_name",
      `a display name is 1 to ${kMaxDisplayNameLength} characters without control characters`);
  }
  return name;
}

// Managers create and change accounts: {"action": create | set_username | reset_password | set_role |
// set_active, ...}. Sign-in addresses are the user name at the plant's sign-in domain.
export function adminUsers(accounts: Accounts, signInDomain: string): Handler {
  const emailOf = (name: string) => `${name}@${signInDomain}`;
  const roleIdOf = async (name: string) => (await accounts.roleId(name)) ?? refuse(400, "unknown_role", `no role is named "${name}"`);
  const existing = async (userId: string) => {
    if (!(await accounts.userExists(userId))) refuse(404, "user_not_found", "no account has this id");
  };
  const free = async (name: string, userId: string | null) => {
    if (await accounts.usernameTaken(name, emailOf(name), userId)) {
      refuse(409, "username_taken", "another account has this user name");
    }
  };

  return handler(async (request) => {
    const callerId = await signedIn(request, (token) => accounts.verify(token));
    const resources = await accounts.resources(callerId);
    // A suspended manager's role still grants "manage"; only "core" tells that the account is active.
    if (!resources.includes("core") || !resources.includes("manage")) {
      refuse(403, "forbidden", "managing accounts needs an active account with the manage right");
    }
    const body = await bodyObject(request);
    const action = text(body, "action");
    try {
      switch (action) {
        case "create": {
          const name = username(body);
          const displayName = checkedDisplayName(body);
          const role = text(body, "role");
          const secret = password(body);
          const roleId = await roleIdOf(role);
          await free(name, null);
          await accounts.create({ username: name, email: emailOf(name), password: secret, displayName, roleId });
          break;
        }
        case "set_username": {
          const userId = text(body, "user_id");
          const name = username(body);
          await existing(userId);
          await free(name, userId);
          await accounts.setUsername(userId, name, emailOf(name));
          break;
        }
        case "reset_password": {
          const userId = text(body, "user_id");
          const secret = password(body);
          await existing(userId);
          await accounts.setPassword(userId, secret);
          break;
        }
        case "set_role": {
          const userId = text(body, "user_id");
          const role = text(body, "role");
          await existing(userId);
          await accounts.setRole(userId, await roleIdOf(role));
          break;
        }
        case "set_active": {
          const userId = text(body, "user_id");
          const active = body.active;
          if (typeof active !== "boolean") refuse(400, "missing_field", '"active" must be true or false');
          if (!active && userId === callerId) refuse(400, "cannot_deactivate_self", "an account cannot suspend itself");
          await existing(userId);
          await accounts.setActive(userId, active);
          break;
        }
        default:
          refuse(400, "unknown_action", `unknown action "${action}"`);
      }
    } catch (error) {
      if (error instanceof LastManager) {
        refuse(409, "last_manager", "no active account able to manage accounts would be left");
      }
      throw error;
    }
    return json(200, { ok: true });
  });
}
