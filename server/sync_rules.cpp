/*
 * Decides which replication bucket a row belongs to and which buckets a user receives. place()
 * looks at the table name, then for windowed tables compares the row's own time with the cutoff;
 * bucketsFor() builds the matching list from the user's resources. Both use the same bucket
 * constants, so a row's bucket and a user's list agree on spelling.
 */
#include "server/sync_rules.h"

#include <QDate>
#include <QHash>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kCore = u"core[]"_s;
const QString kOperationsRecent = u"operations_recent[]"_s;
const QString kOperationsHistory = u"operations_history[]"_s;
const QString kFinance = u"finance[]"_s;
const QString kFinanceRecent = u"finance_recent[]"_s;
const QString kFinanceHistory = u"finance_history[]"_s;

struct Windowed {
    QString recent;
    QString history;
    QString timeColumn;
    bool isDate = false;  // an ISO date text rather than milliseconds
};

// Tables that move between a recent and a history bucket, with the column that decides. A table
// absent here, and not handled by name in place(), lands in core[].
const QHash<QString, Windowed>& windowedTables() {
    static const QHash<QString, Windowed> tables = {
        {u"machine_sessions"_s, {kOperationsRecent, kOperationsHistory, u"started_at"_s}},
        {u"machine_phases"_s, {kOperationsRecent, kOperationsHistory, u"started_at"_s}},
        {u"phase_pauses"_s, {kOperationsRecent, kOperationsHistory, u"paused_at"_s}},
        {u"deliveries"_s, {kOperationsRecent, kOperationsHistory, u"scheduled_date"_s, true}},
        {u"delivery_events"_s, {kOperationsRecent, kOperationsHistory, u"changed_at"_s}},
        {u"delivery_prices"_s, {kFinanceRecent, kFinanceHistory, u"created_at"_s}},
        {u"expenses_receipts"_s, {kFinanceRecent, kFinanceHistory, u"created_at"_s}},
        {u"receipt_images"_s, {kFinanceRecent, kFinanceHistory, u"created_at"_s}},
    };
    return tables;
}

// Returns a point in time in milliseconds since the epoch, not a duration. A missing value, an
// unreadable date or a time that is not a LongLong gives nothing.
std::optional<qint64> ageOf(const Windowed& rule, const RowValues& row) {
    const QVariant value = row.value(rule.timeColumn);
    if (value.isNull()) return std::nullopt;
    if (!rule.isDate) {
        if (value.typeId() != QMetaType::LongLong) return std::nullopt;
        return value.toLongLong();
    }
    const QDate date = QDate::fromString(value.toString(), Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    // Midnight UTC keeps the result independent of the server's time zone: 1970-01-02 gives
    // 86400000.
    return date.startOfDay(Qt::UTC).toMSecsSinceEpoch();
}

}  // namespace

QString SyncRules::grantsBucket(const QString& userId) { return u"grants[\""_s + userId + u"\"]"_s; }

SyncRules::Placement SyncRules::place(const TableDefinition& table, const RowValues& row, qint64 cutoffMs) {
    if (table.name == u"access_grants"_s) return {grantsBucket(row.value(u"user_id"_s).toString()), std::nullopt};
    if (table.name == u"plan_prices"_s) return {kFinance, std::nullopt};
    const auto windowed = windowedTables().constFind(table.name);
    if (windowed == windowedTables().constEnd()) return {kCore, std::nullopt};
    const std::optional<qint64> age = ageOf(*windowed, row);
    // Rows without a time stay recent, so nothing undated is ever hidden.
    const bool old = age && *age < cutoffMs;
    return {old ? windowed->history : windowed->recent, age};
}

QStringList SyncRules::bucketsFor(const QString& userId, const QStringList& resources, bool allHistory) {
    QStringList buckets{grantsBucket(userId)};
    // Without "core" the user gets the grants bucket alone, even when holding "module_finance".
    if (!resources.contains(u"core"_s)) return buckets;
    buckets << kCore << kOperationsRecent;
    if (allHistory) buckets << kOperationsHistory;
    if (resources.contains(u"module_finance"_s)) {
        buckets << kFinance << kFinanceRecent;
        if (allHistory) buckets << kFinanceHistory;
    }
    return buckets;
}

// The recent bucket comes first in each pair, its history second.
const QList<std::pair<QString, QString>>& SyncRules::windowedBuckets() {
    static const QList<std::pair<QString, QString>> pairs = {{kOperationsRecent, kOperationsHistory},
                                                             {kFinanceRecent, kFinanceHistory}};
    return pairs;
}

}  // namespace tarvesk::server
