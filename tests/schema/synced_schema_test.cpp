/*
 * Pins the schema definitions to literal expectations: the names and order of the tables, their
 * columns and indexes, and the SQL generated from them. Two helpers reduce a table list to its
 * names and pick out one table by name. The tests start with the core tables, add the roles table
 * with its optional module flags, and then check the whole session schema, which joins the core
 * tables, roles and a module's tables in that order.
 */
#include "schema/synced_schema.h"
#include "schema/receipts/receipts_schema.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// Keeps the list order, which the comparisons below depend on.
QStringList names(const QList<TableDefinition>& tables) {
    QStringList out;
    for (const TableDefinition& table : tables) out.append(table.name);
    return out;
}

// Returns a reference into the list it was given, so that list has to outlive the result. An
// unknown name throws, which GoogleTest reports as a failure of the calling test.
const TableDefinition& byName(const QList<TableDefinition>& tables, const QString& name) {
    for (const TableDefinition& table : tables) {
        if (table.name == name) return table;
    }
    throw std::out_of_range(name.toStdString());
}

TEST(SyncedSchema, CoreTablesInTheirFixedOrderWithOnlyTheLastTwoLocal) {
    const QStringList expected = {"access_grants",     "app_settings",      "device_status",   "profiles",
                                  "public_profiles",   "machines",          "machine_targets", "machine_sessions",
                                  "machine_phases",    "phase_pauses",      "clients",         "client_plans",
                                  "delivery_statuses", "deliveries",        "delivery_prices", "plan_prices",
                                  "delivery_events",   "upload_rejections", "local_state"};
    EXPECT_EQ(names(syncedTables()), expected);
    for (const TableDefinition& table : syncedTables()) {
        const bool local = table.name == "upload_rejections" || table.name == "local_state";
        EXPECT_EQ(table.localOnly, local) << table.name.toStdString();
        // createTableSql() adds the id by itself; a declared one would appear twice in the CREATE
        // TABLE.
        for (const Column& column : table.columns) EXPECT_NE(column.name, "id") << table.name.toStdString();
    }
}

TEST(SyncedSchema, CreateTableSqlPutsTheTextKeyFirst) {
    EXPECT_EQ(createTableSql(byName(syncedTables(), "public_profiles")),
              "CREATE TABLE public_profiles (id TEXT PRIMARY KEY, display_name TEXT)");
    EXPECT_EQ(createTableSql(byName(syncedTables(), "delivery_prices")),
              "CREATE TABLE delivery_prices (id TEXT PRIMARY KEY, price_per_ton REAL, created_at INTEGER, "
              "deleted_at INTEGER)");
}

TEST(SyncedSchema, DeclaredIndexesKeepTheirColumnOrder) {
    const TableDefinition& sessions = byName(syncedTables(), "machine_sessions");
    ASSERT_EQ(sessions.indexes.size(), 5);
    EXPECT_EQ(sessions.indexes.at(1).name, "machine");
    // The order within an index matters: with machine_id first, SQLite can find one machine's rows
    // and read them by started_at.
    EXPECT_EQ(sessions.indexes.at(1).columns, (QList<IndexedColumn>{{"machine_id", true}, {"started_at", true}}));
    EXPECT_EQ(byName(syncedTables(), "deliveries").indexes.size(), 2);
    EXPECT_TRUE(byName(syncedTables(), "clients").indexes.isEmpty());
}

TEST(SyncedSchema, RolesTableAppendsModuleFlagsAfterTheCoreFlags) {
    const TableDefinition plain = rolesSyncTable();
    EXPECT_EQ(plain.columns.size(), 8);
    const TableDefinition withReceipts = rolesSyncTable({"can_view_receipts"});
    ASSERT_EQ(withReceipts.columns.size(), 9);
    EXPECT_EQ(withReceipts.columns.last(), (Column{"can_view_receipts", ColumnType::Integer}));
    // The eight core columns fill positions 0 to 7, so can_manage stays at 7 and the module's flag
    // lands at 8.
    EXPECT_EQ(withReceipts.columns.at(7), (Column{"can_manage", ColumnType::Integer}));
    EXPECT_FALSE(withReceipts.localOnly);
}

TEST(SyncedSchema, SessionSchemaOrder) {
    // 19 core tables plus roles make 20.
    EXPECT_EQ(sessionSchema().size(), 20);
    EXPECT_EQ(sessionSchema().last(), rolesSyncTable());

    const QList<TableDefinition> withModule = sessionSchema({"can_view_receipts"}, ReceiptDb::syncedTables());
    // mid(19) skips the core tables, leaving roles and then the module's own tables.
    EXPECT_EQ(names(withModule.mid(19)), (QStringList{"roles", "expenses_receipts", "receipt_images"}));
    // Eight columns plus the module flag, so the flag passed to sessionSchema() reached the roles
    // table.
    EXPECT_EQ(withModule.at(19).columns.size(), 9);
}

TEST(SyncedSchema, ReceiptTables) {
    const TableDefinition& receipts = byName(ReceiptDb::syncedTables(), "expenses_receipts");
    EXPECT_EQ(receipts.columns.size(), 12);
    EXPECT_EQ(receipts.columns.first(), (Column{"amount", ColumnType::Real}));
    QStringList indexNames;
    for (const Index& index : receipts.indexes) indexNames.append(index.name);
    EXPECT_EQ(indexNames, (QStringList{"date", "reference", "image"}));
    EXPECT_TRUE(byName(ReceiptDb::syncedTables(), "receipt_images").indexes.isEmpty());

    const LocalTable local = ReceiptDb::localTable();
    EXPECT_EQ(local.countTable, "expenses_receipts");
    ASSERT_EQ(local.createStatements.size(), 4);
    EXPECT_TRUE(local.createStatements.at(0).startsWith(
        "CREATE TABLE expenses_receipts (id TEXT PRIMARY KEY, amount REAL, currency TEXT, date TEXT"));
    EXPECT_TRUE(local.createStatements.at(1).startsWith("CREATE TABLE receipt_images (id TEXT PRIMARY KEY, "));
    // The local SQL spells out its own index name, unlike the short names in the synced definition
    // above.
    EXPECT_EQ(local.createStatements.at(3),
              "CREATE INDEX idx_expenses_receipts_ref ON expenses_receipts (reference_no)");
}

}  // namespace
}  // namespace tarvesk
