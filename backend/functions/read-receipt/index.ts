import { optionalSetting, platformFromSettings, serve, setting } from "../_shared/platform.ts";
import { readReceipt, remoteReader } from "./handler.ts";

// The reading service is named by a setting; without one every reading fails "ai_not_configured".
const address = optionalSetting("TARVESK_READING_SERVICE_URL");
serve(readReceipt(platformFromSettings(), address ? remoteReader(address, setting("TARVESK_READING_SERVICE_KEY")) : null));
