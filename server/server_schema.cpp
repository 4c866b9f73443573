/*
 * Takes the synced table definitions, adds the server's constraints to them, and creates or
 * upgrades the database file to match. The constructor fills tables_ and byName_ once, and the
 * lookups read from these. create() turns each definition into SQL through tableSql(), which draws
 * NOT NULL and foreign keys from two lists keyed by "table.column", and then adds the server's own
 * tables and indexes. Apart from the upgrade, the statements use IF NOT EXISTS, so running
 * create() on a current file keeps what is there.
 */
#include "server/server_schema.h"

#include "schema/receipts/receipts_schema.h"
#include "server/sql_database.h"

#include <QStringList>

#include <stdexcept>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// 2: the sync stream's bucket log and write checkpoints.
// 3: compacted operations in the bucket log, and the positions devices hold.
constexpr int kFileVersion = 3;

// Columns every reader of a row needs; a row without them would break every device's load.
const QSet<QString>& requiredColumns() {
    // The keys have the "table.column" form that tableSql() looks up, so a misspelled entry has no
    // effect and raises no error. A new entry reaches only tables created afterwards: CREATE TABLE
    // IF NOT EXISTS does not alter one already in the file.
    static const QSet<QString> columns = {
        u"app_settings.key"_s,
        u"machine_targets.machine_id"_s,
        u"machine_sessions.machine_id"_s,
        u"machine_sessions.production_date"_s,
        u"machine_sessions.started_at"_s,
        u"machine_phases.session_id"_s,
        u"machine_phases.started_at"_s,
        u"phase_pauses.phase_id"_s,
        u"phase_pauses.paused_at"_s,
        u"client_plans.client_id"_s,
        u"client_plans.start_date"_s,
        u"deliveries.scheduled_date"_s,
        u"delivery_events.delivery_id"_s,
        u"access_grants.user_id"_s,
        u"access_grants.resource"_s,
    };
    return columns;
}

// Which table a column's id points at. Checked at commit, so a change list may name a parent after its
// child.
const QHash<QString, QString>& references() {
    // Where the key is a table's own id, as in delivery_prices.id, the row shares its parent's id,
    // so a delivery has at most one delivery_prices row.
    static const QHash<QString, QString> refs = {
        {u"machine_targets.machine_id"_s, u"machines"_s},
        {u"machine_sessions.machine_id"_s, u"machines"_s},
        {u"machine_phases.session_id"_s, u"machine_sessions"_s},
        {u"phase_pauses.phase_id"_s, u"machine_phases"_s},
        {u"client_plans.client_id"_s, u"clients"_s},
        {u"deliveries.client_id"_s, u"clients"_s},
        {u"deliveries.plan_id"_s, u"client_plans"_s},
        {u"deliveries.status_id"_s, u"delivery_statuses"_s},
        {u"delivery_prices.id"_s, u"deliveries"_s},
        {u"plan_prices.id"_s, u"client_plans"_s},
        {u"delivery_events.delivery_id"_s, u"deliveries"_s},
        {u"profiles.role_id"_s, u"roles"_s},
    };
    return refs;
}

// For deliveries and client_id this gives REFERENCES "clients" (id) DEFERRABLE INITIALLY DEFERRED;
// a column without an entry gives an empty string, which adds nothing to the column's SQL.
QString referenceClause(const QString& table, const QString& column) {
    const QString parent = references().value(table + u'.' + column);
    if (parent.isEmpty()) return {};
    return u" REFERENCES "_s + quoted(parent) + u" (id) DEFERRABLE INITIALLY DEFERRED"_s;
}

// Runs on every start, so each statement must tolerate what already exists. AUTOINCREMENT keeps op
// ids from being reused after the newest rows are deleted. The last indexes sit on synced tables,
// which therefore have to exist first. app_settings_live_key covers only rows that are not
// soft-deleted, so a deleted key can be added again. SessionConflicts names
// machine_sessions_machine_end in INDEXED BY, and its queries fail if that index is renamed or
// dropped.
const char* const kServerTables = R"sql(
CREATE TABLE IF NOT EXISTS auth_users (
  id TEXT PRIMARY KEY NOT NULL,
  email TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  banned INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
) STRICT;
CREATE TABLE IF NOT EXISTS auth_sessions (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL REFERENCES auth_users (id),
  created_at INTEGER NOT NULL,
  revoked_at INTEGER
) STRICT;
CREATE TABLE IF NOT EXISTS auth_refresh_tokens (
  token_hash TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL REFERENCES auth_sessions (id),
  created_at INTEGER NOT NULL,
  used_at INTEGER
) STRICT;
CREATE INDEX IF NOT EXISTS auth_refresh_tokens_session ON auth_refresh_tokens (session_id);
CREATE TABLE IF NOT EXISTS sync_ops (
  op_id INTEGER PRIMARY KEY AUTOINCREMENT,
  table_name TEXT NOT NULL,
  row_id TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('PUT', 'REMOVE')),
  owner_id TEXT,
  at_ms INTEGER NOT NULL
) STRICT;
CREATE INDEX IF NOT EXISTS sync_ops_row ON sync_ops (table_name, row_id);
CREATE TABLE IF NOT EXISTS sync_bucket_ops (
  op_id INTEGER PRIMARY KEY AUTOINCREMENT,
  bucket TEXT NOT NULL,
  table_name TEXT NOT NULL,
  row_id TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('PUT', 'REMOVE', 'MOVE', 'CLEAR')),
  checksum INTEGER NOT NULL,
  first_op_id INTEGER
) STRICT;
CREATE INDEX IF NOT EXISTS sync_bucket_ops_bucket ON sync_bucket_ops (bucket, op_id);
-- A row's operation that still stands on its own, for compaction to find the one a new write supersedes.
CREATE INDEX IF NOT EXISTS sync_bucket_ops_row ON sync_bucket_ops (table_name, row_id, bucket)
  WHERE op IN ('PUT', 'REMOVE');
CREATE TABLE IF NOT EXISTS sync_bucket_rows (
  table_name TEXT NOT NULL,
  row_id TEXT NOT NULL,
  bucket TEXT NOT NULL,
  last_op_id INTEGER NOT NULL,
  live INTEGER NOT NULL,
  age_ms INTEGER,
  PRIMARY KEY (table_name, row_id, bucket)
) STRICT, WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS sync_bucket_rows_age ON sync_bucket_rows (bucket, live, age_ms);
CREATE TABLE IF NOT EXISTS sync_buckets (
  name TEXT PRIMARY KEY NOT NULL,
  last_op_id INTEGER NOT NULL,
  checksum INTEGER NOT NULL,
  op_count INTEGER NOT NULL,
  compacted_op_id INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE TABLE IF NOT EXISTS sync_device_positions (
  client_key TEXT NOT NULL,
  op_id INTEGER NOT NULL,
  seen_ms INTEGER NOT NULL,
  PRIMARY KEY (client_key, op_id)
) STRICT, WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS sync_state (
  key TEXT PRIMARY KEY NOT NULL,
  value INTEGER
) STRICT;
CREATE TABLE IF NOT EXISTS sync_write_checkpoints (
  user_id TEXT NOT NULL,
  client_id TEXT NOT NULL,
  checkpoint INTEGER NOT NULL,
  PRIMARY KEY (user_id, client_id)
) STRICT;
CREATE UNIQUE INDEX IF NOT EXISTS app_settings_live_key ON app_settings ("key") WHERE deleted_at IS NULL;
CREATE UNIQUE INDEX IF NOT EXISTS profiles_username ON profiles (username);
CREATE UNIQUE INDEX IF NOT EXISTS access_grants_user_resource ON access_grants (user_id, resource);
CREATE INDEX IF NOT EXISTS profiles_role ON profiles (role_id);
CREATE INDEX IF NOT EXISTS machine_sessions_machine_end ON machine_sessions (machine_id, ended_at);
)sql";

// A file of version 2 logs only PUTs and REMOVEs: the log's table is rebuilt to take compacted
// operations (a table's checks cannot be altered in place), keeping every op id.
void upgradeBucketLog(SqlDatabase& db) {
    // Op ids are copied explicitly, so a log holding 1, 2 and 5 keeps those numbers and continues
    // at 6. The copied rows get NULL in first_op_id. Dropping the renamed table also drops its
    // indexes, which kServerTables then creates on the new one.
    db.exec(uR"sql(
ALTER TABLE sync_bucket_ops RENAME TO sync_bucket_ops_v2;
CREATE TABLE sync_bucket_ops (
  op_id INTEGER PRIMARY KEY AUTOINCREMENT,
  bucket TEXT NOT NULL,
  table_name TEXT NOT NULL,
  row_id TEXT NOT NULL,
  op TEXT NOT NULL CHECK (op IN ('PUT', 'REMOVE', 'MOVE', 'CLEAR')),
  checksum INTEGER NOT NULL,
  first_op_id INTEGER
) STRICT;
INSERT INTO sync_bucket_ops (op_id, bucket, table_name, row_id, op, checksum)
  SELECT op_id, bucket, table_name, row_id, op, checksum FROM sync_bucket_ops_v2;
DROP TABLE sync_bucket_ops_v2;
ALTER TABLE sync_buckets ADD COLUMN compacted_op_id INTEGER NOT NULL DEFAULT 0;
)sql"_s);
}

}  // namespace

// Device-only tables are left out here, so table() returns null for them. The size taken before
// the append is the position the table is about to get.
ServerSchema::ServerSchema() {
    for (const TableDefinition& table : sessionSchema(moduleFlagKeys(), ReceiptDb::syncedTables())) {
        if (table.localOnly) continue;
        byName_.insert(table.name, tables_.size());
        tables_.append(table);
    }
}

// The pointer leads into tables_, which only the constructor changes, so it stays valid as long as
// this ServerSchema does. RowStore depends on that between a write and its flush.
const TableDefinition* ServerSchema::table(const QString& name) const {
    const auto found = byName_.constFind(name);
    return found == byName_.constEnd() ? nullptr : &tables_.at(*found);
}

bool ServerSchema::hasColumn(const TableDefinition& table, const QString& column) {
    for (const Column& c : table.columns)
        if (c.name == column) return true;
    return false;
}

// The settings value is singled out first, because its declared column type would otherwise
// decide. An unknown column comes back as Text, so this is no test for whether a column exists;
// hasColumn() is.
ValueKind ServerSchema::kind(const TableDefinition& table, const QString& column) const {
    if (table.name == u"app_settings"_s && column == u"value"_s) return ValueKind::Json;
    for (const Column& c : table.columns) {
        if (c.name != column) continue;
        switch (c.type) {
        case ColumnType::Integer: return ValueKind::Integer;
        case ColumnType::Real: return ValueKind::Real;
        case ColumnType::Text: return ValueKind::Text;
        }
    }
    return ValueKind::Text;
}

// A new table replicated per user has to be named here; without that RowStore::flushLog() logs its
// rows with a NULL owner.
QString ServerSchema::ownerColumn(const TableDefinition& table) {
    return table.name == u"access_grants"_s ? u"user_id"_s : QString();
}

// The id is written separately from table.columns and can carry a reference of its own. For
// machine_sessions the machine_id item is the quoted name, its SQL type, NOT NULL and the
// reference to "machines", in that order.
QString ServerSchema::tableSql(const TableDefinition& table) const {
    QStringList items{u"id TEXT PRIMARY KEY NOT NULL"_s + referenceClause(table.name, u"id"_s)};
    for (const Column& column : table.columns) {
        QString item = quoted(column.name) + u' ' + columnTypeSql(column.type);
        if (requiredColumns().contains(table.name + u'.' + column.name)) item += u" NOT NULL"_s;
        item += referenceClause(table.name, column.name);
        items.append(item);
    }
    return u"CREATE TABLE IF NOT EXISTS "_s + quoted(table.name) + u" ("_s + items.join(u", "_s) + u") STRICT"_s;
}

void ServerSchema::create(SqlDatabase& db) const {
    // A newly made SQLite file reports version 0, which passes the check below and gets everything
    // created from nothing.
    const int version = db.queryOne(u"PRAGMA user_version"_s)->value(0).toInt();
    if (version > kFileVersion)
        throw std::runtime_error("the database file was made by a newer server (file version " +
                                 std::to_string(version) + ")");
    // Tables, upgrade and version number share one transaction, so the file never carries the new
    // version without the changes that belong to it.
    SqlTransaction transaction(db);
    for (const TableDefinition& table : tables_) {
        db.exec(tableSql(table));
        for (const Index& index : table.indexes) {
            QStringList columns;
            for (const IndexedColumn& column : index.columns)
                columns.append(quoted(column.name) + (column.ascending ? u" ASC"_s : u" DESC"_s));
            // Index names are shared by the whole SQLite database, so the table name goes in front
            // to keep equal index names of two tables apart.
            db.exec(u"CREATE INDEX IF NOT EXISTS "_s + quoted(table.name + u'_' + index.name) + u" ON "_s +
                    quoted(table.name) + u" ("_s + columns.join(u", "_s) + u')');
        }
    }
    // This has to come before kServerTables: its IF NOT EXISTS would accept the old log table as
    // it stands, and the indexes it creates would be lost when the upgrade drops that table.
    if (version == 2) upgradeBucketLog(db);
    db.exec(QString::fromUtf8(kServerTables));
    db.exec(u"PRAGMA user_version = "_s + QString::number(kFileVersion));
    transaction.commit();
}

}  // namespace tarvesk::server
