import { optionalSetting, platformFromSettings, serve, setting } from "../shared/platform.js";
import { readReceipt, remoteReader } from "./handler.js";

// The reading service is named by a setting; without one every reading fails "ai_not_configured".
const address = optionalSetting("TARVESK_READING_SERVICE_URL");
serve(readReceipt(platformFromSettings(), address ? remoteReader(address, setting("TARVESK_READING_SERVICE_KEY")) : null));
