// backend/sync_rules.yaml as the sync service reads it: its own rules library (pinned in third_party, run
// by backend/testing/sync_rules_check.mjs) parses the rules against the synced tables with no error or
// warning, and puts sample rows and users into the buckets the local backend gives them.

#include "server/server_schema.h"
#include "server/sync_rules.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>

namespace tarvesk::test {
namespace {
namespace sync_rules_library {

using namespace Qt::Literals::StringLiterals;

QString sourceDir() { return qEnvironmentVariable("TARVESK_SOURCE_DIR"); }

// A list of texts as one line, so that a difference reads plainly.
std::string listed(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray()) list.append(item.toString());
    return list.join(u"  "_s).toStdString();
}
std::string listed(const QStringList& list) { return list.join(u"  "_s).toStdString(); }

QString pgType(server::ValueKind kind) {
    switch (kind) {
    case server::ValueKind::Integer: return u"int8"_s;
    case server::ValueKind::Real: return u"float8"_s;
    case server::ValueKind::Json: return u"jsonb"_s;
    case server::ValueKind::Text: break;
    }
    return u"text"_s;
}

// Tables that move with the history window carry the bundle's in_history column.
bool windowed(const TableDefinition& table) {
    return server::SyncRules::place(table, {}, 0).bucket.endsWith(u"_recent[]"_s);
}

// The source schema as the bundle's database holds it: the synced tables with their types, in_history,
// and the gates the parameter queries read.
QJsonArray sourceSchema(const server::ServerSchema& schema) {
    QJsonArray tables;
    for (const TableDefinition& table : schema.tables()) {
        QJsonArray columns{QJsonObject{{u"name"_s, u"id"_s}, {u"pg_type"_s, u"text"_s}}};
        for (const Column& column : table.columns)
            columns.append(QJsonObject{{u"name"_s, column.name}, {u"pg_type"_s, pgType(schema.kind(table, column.name))}});
        if (windowed(table)) columns.append(QJsonObject{{u"name"_s, u"in_history"_s}, {u"pg_type"_s, u"bool"_s}});
        tables.append(QJsonObject{{u"name"_s, table.name}, {u"columns"_s, columns}});
    }
    QJsonArray gates;
    for (const QString& column : {u"id"_s, u"user_id"_s, u"gate"_s})
        gates.append(QJsonObject{{u"name"_s, column}, {u"pg_type"_s, u"text"_s}});
    tables.append(QJsonObject{{u"name"_s, u"sync_gates"_s}, {u"columns"_s, gates}});
    return tables;
}

class HostedSyncRulesTest : public TempDirTest {};

TEST_F(HostedSyncRulesTest, TheServicesLibraryPlacesRowsAndUsersAsTheLocalBackend) {
    const server::ServerSchema schema;
    const qint64 cutoff = 1000;

    // Each table's row once older and once newer than the window's cutoff. in_history is what the bundle's
    // window keeps (held to the local placement by the hosted backend's own test).
    struct Sample {
        QString table;
        QString expected;
    };
    QList<Sample> samples;
    QJsonArray rows;
    for (const TableDefinition& table : schema.tables()) {
        for (const bool old : {true, false}) {
            server::RowValues values{{u"user_id"_s, u"u1"_s}, {u"scheduled_date"_s, old ? u"1970-01-01"_s : u"2020-01-01"_s}};
            for (const Column& column : table.columns)
                if (column.type == ColumnType::Integer && column.name != u"deleted_at"_s)
                    values.insert(column.name, qlonglong(old ? 1 : 5000));
            const QString bucket = server::SyncRules::place(table, values, cutoff).bucket;
            QJsonObject record = QJsonObject::fromVariantMap(values);
            record.insert(u"id"_s, table.name + (old ? u"-old"_s : u"-new"_s));
            if (!server::ServerSchema::hasColumn(table, u"user_id"_s)) record.remove(u"user_id"_s);
            if (!server::ServerSchema::hasColumn(table, u"scheduled_date"_s)) record.remove(u"scheduled_date"_s);
            if (windowed(table)) record.insert(u"in_history"_s, bucket.contains(u"history"_s));
            rows.append(QJsonObject{{u"table"_s, table.name}, {u"values"_s, record}});
            samples.append({table.name, bucket});
        }
    }

    // Users of every kind, with the gates the bundle's access refresh gives their resources.
    struct User {
        QStringList resources;
        bool history;
    };
    const QList<User> users = {
        {{}, false},
        {{u"core"_s}, false},
        {{u"core"_s}, true},
        {{u"core"_s, u"module_finance"_s}, false},
        {{u"core"_s, u"module_finance"_s}, true},
        {{u"module_finance"_s}, true},  // suspended: the role's grant without core
    };
    QJsonArray userCases;
    for (qsizetype i = 0; i < users.size(); ++i) {
        QJsonArray gates;
        if (users[i].resources.contains(u"core"_s)) gates.append(u"core"_s);
        if (users[i].resources.contains(u"core"_s) && users[i].resources.contains(u"module_finance"_s))
            gates.append(u"finance"_s);
        userCases.append(QJsonObject{
            {u"user_id"_s, u"u"_s + QString::number(i)}, {u"gates"_s, gates}, {u"history"_s, users[i].history}});
    }

    QFile cases(path(u"cases.json"_s));
    ASSERT_TRUE(cases.open(QIODevice::WriteOnly));
    cases.write(QJsonDocument(QJsonObject{{u"schema"_s, sourceSchema(schema)}, {u"rows"_s, rows}, {u"users"_s, userCases}})
                    .toJson(QJsonDocument::Compact));
    cases.close();

    QProcess node;
    node.start(u"node"_s, {sourceDir() + u"/backend/testing/sync_rules_check.mjs"_s, sourceDir() + u"/third_party/node_modules"_s,
                           sourceDir() + u"/backend/sync_rules.yaml"_s, cases.fileName()});
    ASSERT_TRUE(node.waitForFinished(60000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    const QJsonObject result = QJsonDocument::fromJson(node.readAllStandardOutput()).object();

    // No error and no warning: parameter queries without columns and the in_history comparison included.
    EXPECT_EQ(listed(result.value(u"problems"_s)), "");
    const QJsonArray placed = result.value(u"rows"_s).toArray();
    ASSERT_EQ(placed.size(), samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i)
        EXPECT_EQ(listed(placed[i]), samples[i].expected.toStdString()) << samples[i].table.toStdString() << " row " << i;
    const QJsonArray given = result.value(u"users"_s).toArray();
    ASSERT_EQ(given.size(), users.size());
    for (qsizetype i = 0; i < users.size(); ++i) {
        QStringList expected = server::SyncRules::bucketsFor(u"u"_s + QString::number(i), users[i].resources, users[i].history);
        expected.sort();
        EXPECT_EQ(listed(given[i]), listed(expected)) << users[i].resources.join(u","_s).toStdString() << " history " << users[i].history;
    }
}

}  // namespace sync_rules_library
}  // namespace
}  // namespace tarvesk::test
