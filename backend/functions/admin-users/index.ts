import { optionalSetting, platformFromSettings, serve } from "../_shared/platform.ts";
import { adminUsers } from "./handler.ts";

serve(adminUsers(platformFromSettings(), optionalSetting("TARVESK_SIGN_IN_DOMAIN") ?? "tarvesk.local"));
