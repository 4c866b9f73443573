/*
 * Builds the table definitions of a session's database and turns them into SQL text. The core list
 * is built once and shared; sessionSchema copies it, then adds the roles table and the modules'
 * tables. createTableSql takes one definition at a time and puts in the id column that the
 * definitions leave out. Nothing here opens a database or runs a statement.
 */
#include "schema/synced_schema.h"

namespace tarvesk {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kText = ColumnType::Text;
// Flags such as active and is_final take this type too, since ColumnType has no boolean. Dates
// such as production_date are text, while the columns ending in _at are integers.
constexpr auto kInteger = ColumnType::Integer;
constexpr auto kReal = ColumnType::Real;

// Each entry is filled by position: name, columns, indexes, then localOnly. That is why
// upload_rejections and local_state need an empty index list before their true; entries that stop
// earlier keep localOnly false. public_profiles has no user column because AccessRules writes its
// rows under the user's own id.
QList<TableDefinition> buildCoreTables() {
    return {
        {u"access_grants"_s, {{u"user_id"_s, kText}, {u"resource"_s, kText}}, {}},
        {u"app_settings"_s, {{u"key"_s, kText}, {u"value"_s, kText}, {u"deleted_at"_s, kInteger}}, {}},
        {u"device_status"_s,
         {{u"user_id"_s, kText},
          {u"device_id"_s, kText},
          {u"app_flavor"_s, kText},
          {u"app_version"_s, kText},
          {u"last_synced_at"_s, kInteger},
          {u"deleted_at"_s, kInteger}},
         {}},
        {u"profiles"_s,
         {{u"username"_s, kText}, {u"display_name"_s, kText}, {u"role_id"_s, kText}, {u"active"_s, kInteger}},
         {}},
        {u"public_profiles"_s, {{u"display_name"_s, kText}}, {}},
        {u"machines"_s,
         {{u"code"_s, kText},
          {u"name_ar"_s, kText},
          {u"sort_order"_s, kInteger},
          {u"active"_s, kInteger},
          {u"deleted_at"_s, kInteger}},
         {}},
        {u"machine_targets"_s,
         {{u"machine_id"_s, kText},
          {u"session_type"_s, kText},
          {u"phase"_s, kText},
          {u"min_minutes"_s, kInteger},
          {u"max_minutes"_s, kInteger},
          {u"source"_s, kText},
          {u"deleted_at"_s, kInteger}},
         {}},
        {u"machine_sessions"_s,
         {{u"machine_id"_s, kText},
          {u"session_type"_s, kText},
          {u"batch_label"_s, kText},
          {u"production_date"_s, kText},
          {u"started_at"_s, kInteger},
          {u"ended_at"_s, kInteger},
          {u"started_by"_s, kText},
          {u"ended_by"_s, kText},
          {u"device_clock_offset_ms"_s, kInteger},
          {u"source_session_id"_s, kText},
          {u"conflict_status"_s, kText},
          {u"conflict_reason"_s, kText},
          {u"conflict_with"_s, kText},
          {u"resolution"_s, kText},
          {u"resolved_by"_s, kText},
          {u"corrected_at"_s, kInteger},
          {u"notes"_s, kText},
          {u"created_at"_s, kInteger},
          {u"deleted_at"_s, kInteger}},
         {ascendingIndex(u"production_date"_s, {u"production_date"_s}),
          ascendingIndex(u"machine"_s, {u"machine_id"_s, u"started_at"_s}),
          ascendingIndex(u"ended_at"_s, {u"ended_at"_s}),
          // The review list and the newest-first reads (usual times, re-heat candidates).
          ascendingIndex(u"conflict_status"_s, {u"conflict_status"_s}),
          ascendingIndex(u"started_at"_s, {u"started_at"_s})}},
        {u"machine_phases"_s,
         {{u"session_id"_s, kText},
          {u"phase"_s, kText},
          {u"started_at"_s, kInteger},
          {u"ended_at"_s, kInteger},
          {u"started_by"_s, kText},
          {u"ended_by"_s, kText},
          {u"corrected_at"_s, kInteger},
          {u"deleted_at"_s, kInteger}},
         {ascendingIndex(u"session"_s, {u"session_id"_s})}},
        {u"phase_pauses"_s,
         {{u"phase_id"_s, kText},
          {u"paused_at"_s, kInteger},
          {u"resumed_at"_s, kInteger},
          {u"reason"_s, kText},
          {u"note"_s, kText},
          {u"deleted_at"_s, kInteger}},
         {ascendingIndex(u"phase"_s, {u"phase_id"_s})}},
        {u"clients"_s,
         {{u"name_ar"_s, kText}, {u"sort_order"_s, kInteger}, {u"active"_s, kInteger}, {u"deleted_at"_s, kInteger}},
         {}},
        {u"client_plans"_s,
         {{u"client_id"_s, kText},
          {u"unit"_s, kText},
          {u"target"_s, kReal},
          {u"period_type"_s, kText},
          {u"start_date"_s, kText},
          {u"end_date"_s, kText},
          {u"auto_renew"_s, kInteger},
          {u"deleted_at"_s, kInteger}},
         {}},
        {u"delivery_statuses"_s,
         {{u"name_ar"_s, kText},
          {u"color"_s, kText},
          {u"sort_order"_s, kInteger},
          {u"is_initial"_s, kInteger},
          {u"is_final"_s, kInteger},
          {u"is_cancelled"_s, kInteger},
          {u"active"_s, kInteger},
          {u"deleted_at"_s, kInteger}},
         {}},
        {u"deliveries"_s,
         {{u"client_id"_s, kText},
          {u"plan_id"_s, kText},
          {u"scheduled_date"_s, kText},
          {u"status_id"_s, kText},
          {u"status_changed_at"_s, kInteger},
          {u"weight_tons"_s, kReal},
          {u"truck_plate"_s, kText},
          {u"driver_name"_s, kText},
          {u"notes"_s, kText},
          {u"created_at"_s, kInteger},
          {u"created_by"_s, kText},
          {u"deleted_at"_s, kInteger}},
         {ascendingIndex(u"scheduled_date"_s, {u"scheduled_date"_s}),
          ascendingIndex(u"client"_s, {u"client_id"_s, u"scheduled_date"_s})}},
        {u"delivery_prices"_s,
         {{u"price_per_ton"_s, kReal}, {u"created_at"_s, kInteger}, {u"deleted_at"_s, kInteger}},
         {}},
        {u"plan_prices"_s, {{u"price_per_ton"_s, kReal}, {u"created_at"_s, kInteger}, {u"deleted_at"_s, kInteger}}, {}},
        {u"delivery_events"_s,
         {{u"delivery_id"_s, kText},
          {u"from_status_id"_s, kText},
          {u"to_status_id"_s, kText},
          {u"changed_by"_s, kText},
          {u"changed_at"_s, kInteger}},
         {ascendingIndex(u"delivery"_s, {u"delivery_id"_s})}},
        {u"upload_rejections"_s, {{u"payload"_s, kText}, {u"reason"_s, kText}, {u"created_at"_s, kInteger}}, {}, true},
        {u"local_state"_s, {{u"value"_s, kText}}, {}, true},
    };
}

}  // namespace

// Column order is kept and decides what the index serves: {machine_id, started_at} finds one
// machine's sessions in order of start, while a read by started_at alone needs the separate
// started_at index.
Index ascendingIndex(const QString& name, const QStringList& columns) {
    Index index{name, {}};
    for (const QString& column : columns) index.columns.append(IndexedColumn{column, true});
    return index;
}

QString columnTypeSql(ColumnType type) {
    switch (type) {
    case ColumnType::Text: return u"TEXT"_s;
    case ColumnType::Integer: return u"INTEGER"_s;
    case ColumnType::Real: return u"REAL"_s;
    }
    // Reached only by a value outside the enumerators; without it such a value would run off the
    // end of the function, which is undefined behavior.
    return u"TEXT"_s;
}

const QList<TableDefinition>& syncedTables() {
    // Built on the first call, and only once even when several threads arrive together, as the
    // language guarantees for a local static.
    static const QList<TableDefinition> tables = buildCoreTables();
    return tables;
}

TableDefinition rolesSyncTable(const QStringList& moduleFlagKeys) {
    TableDefinition roles{u"roles"_s, {{u"name"_s, kText}, {u"display_name_ar"_s, kText}}, {}};
    const QStringList coreFlags = {u"can_view_dashboard"_s, u"can_view_trucks"_s,      u"can_view_stopwatch"_s,
                                   u"can_export"_s,         u"can_review_conflicts"_s, u"can_manage"_s};
    // Keys are appended without a check for repeats: one equal to a core flag or to another key
    // would give two columns of the same name, which CREATE TABLE rejects. With the single key
    // can_view_receipts the table has 2 + 6 + 1 = 9 columns besides id.
    for (const QString& flag : coreFlags + moduleFlagKeys) roles.columns.append(Column{flag, kInteger});
    return roles;
}

// Names go into the text unquoted, so each must be readable as a bare SQL identifier. For
// access_grants the result is "CREATE TABLE access_grants (id TEXT PRIMARY KEY, user_id TEXT,
// resource TEXT)". No column but id gets a constraint, so the others accept null.
QString createTableSql(const TableDefinition& table) {
    QStringList items{u"id TEXT PRIMARY KEY"_s};
    for (const Column& column : table.columns) items.append(column.name + u' ' + columnTypeSql(column.type));
    return u"CREATE TABLE "_s + table.name + u" ("_s + items.join(u", "_s) + u')';
}

QList<TableDefinition> sessionSchema(const QStringList& moduleFlagKeys, const QList<TableDefinition>& moduleTables) {
    // QList shares its data until the first append, which detaches this copy, so the static core
    // list stays unchanged.
    QList<TableDefinition> schema = syncedTables();
    // roles lands at index 19, right after the local-only tables at 17 and 18, so code that wants
    // the replicated tables must test localOnly and not go by position.
    schema.append(rolesSyncTable(moduleFlagKeys));
    schema.append(moduleTables);
    return schema;
}

}  // namespace tarvesk
