import { platformFromSettings, serve } from "../_shared/platform.ts";
import { serverTime } from "./handler.ts";

const platform = platformFromSettings();
serve(serverTime((token) => platform.verify(token)));
