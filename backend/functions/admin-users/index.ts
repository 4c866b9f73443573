import { optionalSetting, platformFromSettings, serve } from "../shared/platform.js";
import { adminUsers } from "./handler.js";

serve(adminUsers(platformFromSettings(), optionalSetting("TARVESK_SIGN_IN_DOMAIN") ?? "tarvesk.local"));
