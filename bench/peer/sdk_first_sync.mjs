// The sync service's own Node client making the same first sync as sync_download_bench: same server,
// same schema, same extension binary, an SQLCipher file with the same cipher settings and page cache.
// sync_download_bench starts it; everything comes from the environment:
//   PEER_MODULES   the folder holding @powersync/node
//   PEER_BINDING   the folder of the better-sqlite3-multiple-ciphers package (SQLCipher-compatible)
//   PEER_SCHEMA    a file with the extension's schema JSON, PEER_FILE the database file, PEER_KEY its key
//   PEER_ENDPOINT, PEER_TOKEN  the sync service and a token for it
// Prints one JSON line: seconds from connect() to the first completed sync, rows, peak memory above start
// (MB) and the longest gap of the main thread's event loop (ms).
import { readFileSync, writeFileSync } from 'node:fs';
import { Worker } from 'node:worker_threads';
import { pathToFileURL } from 'node:url';

const env = process.env;
const sdk = await import(pathToFileURL(`${env.PEER_MODULES}/@powersync/node/lib/index.js`).href);
const { PowerSyncDatabase, Schema, Table, column, SyncStreamConnectionMethod } = sdk;

function statusMb(field) {
  const line = readFileSync('/proc/self/status', 'utf8').split('\n').find((l) => l.startsWith(field));
  return line ? Number(line.slice(field.length).trim().split(/\s+/)[0]) / 1024 : 0;
}

function schemaOf(json) {
  const types = { TEXT: column.text, INTEGER: column.integer, REAL: column.real };
  const tables = {};
  for (const table of json.tables) {
    const columns = {};
    for (const c of table.columns) columns[c.name] = types[c.type] ?? column.text;
    const indexes = {};
    for (const index of table.indexes) indexes[index.name] = index.columns.map((c) => (c.ascending ? c.name : `-${c.name}`));
    tables[table.name] = new Table(columns, { indexes, localOnly: table.local_only });
  }
  return new Schema(tables);
}

const keySql = `PRAGMA key = '${env.PEER_KEY.replaceAll("'", "''")}'`;
const db = new PowerSyncDatabase({
  schema: schemaOf(JSON.parse(readFileSync(env.PEER_SCHEMA, 'utf8'))),
  database: {
    dbFilename: env.PEER_FILE,
    openWorker: (_, options) => new Worker(new URL('./sdk_worker.mjs', import.meta.url), options),
    initializeConnection: async (connection) => {
      // SQLCipher 4's format, as our SQLCipher build writes it; the cipher is chosen before the key.
      await connection.execute("PRAGMA cipher = 'sqlcipher'");
      await connection.execute('PRAGMA legacy = 4');
      await connection.execute(keySql);
      await connection.execute('PRAGMA user_version');
      await connection.execute('PRAGMA cache_size = -16384');
    },
  },
});
await db.init();

const connector = {
  fetchCredentials: async () => ({ endpoint: env.PEER_ENDPOINT, token: env.PEER_TOKEN }),
  uploadData: async () => {},
};
writeFileSync('/proc/self/clear_refs', '5');
const startMb = statusMb('VmRSS:');
let longestGapMs = 0;
let last = performance.now();
const ticker = setInterval(() => {
  const now = performance.now();
  longestGapMs = Math.max(longestGapMs, now - last);
  last = now;
}, 1);
const started = performance.now();
await db.connect(connector, { connectionMethod: SyncStreamConnectionMethod.HTTP });
await db.waitForFirstSync();
const seconds = (performance.now() - started) / 1000;
clearInterval(ticker);
const peakMb = statusMb('VmHWM:');
const rows = (await db.get('SELECT count(*) AS c FROM clients')).c;
await db.disconnect();
await db.close();
console.log(JSON.stringify({ seconds, rows, peak_mb_above_start: peakMb - startMb, longest_gap_ms: longestGapMs }));
