// The sync service's own rules library on backend/sync_rules.yaml: parses the rules against the given
// source schema and places sample rows and users into buckets, as the service would.
//   node sync_rules_check.mjs <node_modules folder> <rules.yaml> <cases.json>
// cases.json: {"schema": [{"name", "columns": [{"name", "pg_type"}]}],
//              "rows": [{"table", "values"}], "users": [{"user_id", "gates": [...], "history"}]}
// Prints {"problems": [...], "rows": [[bucket, ...], ...], "users": [[bucket, ...], ...]}; buckets sorted.
// Rows reach the rules as the service replicates them: int8 as big integers, then the library's own
// conversion of a database row (booleans become 1 and 0).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [modules, rulesFile, casesFile] = process.argv.slice(2);
const packageDir = join(modules, "@powersync", "service-sync-rules");
const entry = JSON.parse(readFileSync(join(packageDir, "package.json"), "utf8")).exports;
const rules = await import(pathToFileURL(join(packageDir, typeof entry === "string" ? entry : entry["."])).href);

const cases = JSON.parse(readFileSync(casesFile, "utf8"));
const connection = "default";
const schema = new rules.StaticSchema([
  { tag: connection, schemas: [{ name: "public", tables: cases.schema }] },
]);
const yaml = readFileSync(rulesFile, "utf8");
const { config, errors } = rules.SqlSyncRules.fromYaml(yaml, { schema, defaultSchema: "public", throwOnError: false });
const problems = errors.map((e) => `${e.type}: ${e.message}`);

const hydrated = config.hydrate({ hydrationState: rules.DEFAULT_HYDRATION_STATE, sqlite: null });
const table = (name) => ({ connectionTag: connection, schema: "public", name });
const sqliteRow = (values) =>
  hydrated.applyRowContext(
    rules.toSyncRulesRow(Object.fromEntries(Object.entries(values).map(([k, v]) => [k, Number.isInteger(v) ? BigInt(v) : v]))),
  );

const rowBuckets = cases.rows.map(({ table: name, values }) => {
  const { results, errors: rowErrors } = hydrated.evaluateRowWithErrors({ sourceTable: table(name), record: sqliteRow(values) });
  for (const e of rowErrors) problems.push(`row of ${name}: ${e.error}`);
  return [...new Set(results.map((r) => r.bucket))].sort();
});

// The parameter rows every user's gates make, looked up as the service's storage would.
const lookups = new Map();
for (const user of cases.users) {
  for (const gate of user.gates) {
    const row = sqliteRow({ id: `${user.user_id}|${gate}`, user_id: user.user_id, gate });
    const { results, errors: rowErrors } = hydrated.evaluateParameterRowWithErrors(table("sync_gates"), row);
    for (const e of rowErrors) problems.push(`gate row: ${e.error}`);
    for (const r of results) {
      const key = r.lookup.serializedRepresentation;
      lookups.set(key, [...(lookups.get(key) ?? []), ...r.bucketParameters]);
    }
  }
}
const source = {
  getParameterSets: async (wanted) => wanted.map((lookup) => ({ lookup, rows: lookups.get(lookup.serializedRepresentation) ?? [] })),
};

const userBuckets = [];
for (const user of cases.users) {
  const token = new rules.BaseJwtPayload({ sub: user.user_id });
  const parameters = new rules.RequestParameters(token, user.history ? { history: "all" } : {});
  const { querier, errors: querierErrors } = hydrated.getBucketParameterQuerier({
    globalParameters: parameters,
    hasDefaultStreams: true,
    streams: {},
  });
  for (const e of querierErrors) problems.push(`user ${user.user_id}: ${e.message}`);
  const buckets = [...querier.staticBuckets, ...(await querier.queryDynamicBucketDescriptions(source))];
  userBuckets.push([...new Set(buckets.map((b) => b.bucket))].sort());
}

process.stdout.write(JSON.stringify({ problems, rows: rowBuckets, users: userBuckets }));
