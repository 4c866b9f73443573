// The SDK's database worker over the SQLCipher-compatible binding (see sdk_first_sync.mjs).
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const { startPowerSyncWorker } = await import(
  pathToFileURL(`${process.env.PEER_MODULES}/@powersync/node/lib/worker.js`).href
);
const require = createRequire(import.meta.url);
const Database = require(process.env.PEER_BINDING);

startPowerSyncWorker({ loadBetterSqlite3: async () => Database });
