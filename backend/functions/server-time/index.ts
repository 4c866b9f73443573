import { platformFromSettings, serve } from "../shared/platform.js";
import { serverTime } from "./handler.js";

const platform = platformFromSettings();
serve(serverTime((token) => platform.verify(token)));
