/*
 * Builds the SQL for single-row writes and simple reads, and sends each statement to the open
 * transaction, the synced database or the older file. The target is chosen on every call, with the
 * transaction tested first. runTransaction makes a copy of the value that carries the
 * transaction's context and hands it to the body, so the same methods work unchanged inside and
 * outside one. Soft deletion lives here too: on the synced side query filters deleted rows out,
 * and remove goes through update.
 */
#include "base/data/database/app_database.h"

#include "base/core/errors/app_errors.h"
#include "base/data/database/dao_values.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace tarvesk {

namespace {

bool isNullValue(const QVariant& value) { return !value.isValid() || value.isNull(); }

// "<verb><table> (a,b) VALUES (?, ?)" for the map's columns in its order. A store write makes this per row:
// measured once and copied piece by piece into one allocation, it costs a fraction of appending the pieces.
QString insertSql(QStringView verb, QStringView table, const QVariantMap& values) {
    constexpr QStringView open = u" (";
    constexpr QStringView middle = u") VALUES (";
    constexpr QStringView first = u"?";
    constexpr QStringView next = u", ?";
    const qsizetype count = values.size();
    qsizetype size = verb.size() + table.size() + open.size() + middle.size() + 1;
    for (auto it = values.cbegin(); it != values.cend(); ++it) size += it.key().size();
    // For columns a and b this adds one comma, "?" and ", ?", 5 characters; with the 13 fixed ones
    // and the 2 of the names, " (a,b) VALUES (?, ?)" comes to 20.
    if (count > 0) size += (count - 1) + first.size() + (count - 1) * next.size();
    // The buffer starts with undefined contents, so the writes below must fill exactly the size
    // measured above; a change to any piece has to be made in both places.
    QString sql(size, Qt::Uninitialized);
    QChar* out = sql.data();
    const auto put = [&out](QStringView text) { out = std::copy(text.begin(), text.end(), out); };
    put(verb);
    put(table);
    put(open);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it != values.cbegin()) *out++ = u',';
        put(it.key());
    }
    put(middle);
    for (qsizetype i = 0; i < count; ++i) put(i == 0 ? first : next);
    *out++ = u')';
    Q_ASSERT(out == sql.constData() + size);
    return sql;
}

}  // namespace

QCoro::Task<int> AppDatabase::run(QString sql, QVariantList args) const {
    // A value inside a transaction still has its database pointer set, so the context must be
    // tested first or the statement would bypass the transaction.
    if (context_) co_return context_->executeNow(sql, args);
    if (synced_) {
        co_await synced_->execute(std::move(sql), std::move(args));
        // No row count comes from this path; update counts the rows itself on the synced side.
        co_return 0;
    }
    if (legacy_) co_return co_await legacy_->execute(std::move(sql), std::move(args));
    throw StateError(QStringLiteral("No database is open."));
}

QCoro::Task<SqlRows> AppDatabase::rawQuery(QString sql, QVariantList args) const {
    if (context_) co_return context_->getAllNow(sql, args);
    if (synced_) co_return co_await synced_->getAll(std::move(sql), std::move(args));
    if (legacy_) co_return co_await legacy_->rawQuery(std::move(sql), std::move(args));
    throw StateError(QStringLiteral("No database is open."));
}

QCoro::Task<void> AppDatabase::forEachRow(QString sql, QVariantList args, SqlRowVisitor visit) const {
    if (context_) {
        context_->forEachRowNow(sql, args, visit);
        co_return;
    }
    // The databases run rows through a visitor only inside a transaction's turn.
    const auto body = [&](AppDatabase& tx) -> QCoro::Task<void> {
        tx.context_->forEachRowNow(sql, args, visit);
        co_return;
    };
    // The body refers to sql, args and visit in this coroutine's frame, which stays alive until
    // the await ends.
    co_await transaction(body);
}

QCoro::Task<void> AppDatabase::execute(QString sql, QVariantList args) const {
    co_await run(std::move(sql), std::move(args));
}

QCoro::Task<SqlRows> AppDatabase::query(QString table, QString where, QVariantList args, QString orderBy,
                                        std::optional<int> limit) const {
    QString sql = QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE ");
    if (synced_) sql += QStringLiteral("deleted_at IS NULL AND ");
    // The parentheses keep an OR in the condition from escaping the deleted_at test. Table,
    // condition and order go in as SQL text; only args are bound.
    sql += QLatin1Char('(') + where + QLatin1Char(')');
    if (!orderBy.isEmpty()) sql += QStringLiteral(" ORDER BY ") + orderBy;
    if (limit) sql += QStringLiteral(" LIMIT ") + QString::number(*limit);
    co_return co_await rawQuery(std::move(sql), std::move(args));
}

QCoro::Task<QString> AppDatabase::insert(QString table, QVariantMap values) const {
    const QString idKey = QStringLiteral("id");
    auto given = values.constFind(idKey);
    // Only a missing or null id is replaced; an empty string that is not null is kept as the id.
    if (given == values.cend() || isNullValue(*given)) {
        given = values.insert(idKey, QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    const QString id = given->toString();
    // On the synced side the view refuses a second row of an id, even a soft-deleted one; writing the row
    // again whole must replace it (and queues a full PUT of it).
    const QStringView verb = synced_ ? u"INSERT OR REPLACE INTO " : u"INSERT INTO ";
    QString sql = insertSql(verb, table, values);
    // Inside a transaction the statement runs here and now, without another coroutine, bound straight
    // from the map in the order insertSql names its columns.
    if (context_) {
        context_->executeValuesNow(sql, values);
        co_return id;
    }
    QVariantList args;
    args.reserve(values.size());
    // The map is walked in key order, as in insertSql, so values for id and name meet the first
    // and second placeholder.
    for (auto it = values.cbegin(); it != values.cend(); ++it) args.append(it.value());
    co_await run(std::move(sql), std::move(args));
    co_return id;
}

QCoro::Task<int> AppDatabase::update(QString table, QVariantMap values, QVariantList args) const {
    // The id only selects the row, through args, and is never reassigned; values needs at least
    // one other column for the SET list.
    values.remove(QStringLiteral("id"));
    QStringList assignments;
    assignments.reserve(values.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) assignments.append(it.key() + QStringLiteral(" = ?"));
    const QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
                        assignments.join(QLatin1Char(',')) + QStringLiteral(" WHERE id = ?");
    // Values come in the same key order as the assignments, and the id goes last for the WHERE:
    // setting name to "x" on row "7" binds "x", "7".
    QVariantList bound = values.values();
    bound.append(args);
    if (!synced_) co_return co_await run(sql, bound);
    // Counted before the write, because a soft delete sets deleted_at and the row would then no
    // longer be found as live.
    const SqlRows live = co_await query(table, QStringLiteral("id = ?"), args);
    co_await run(sql, bound);
    co_return static_cast<int>(live.size());
}

QCoro::Task<int> AppDatabase::remove(QString table, QVariantList args) const {
    if (synced_) {
        QVariantMap deleted;
        deleted.insert(QStringLiteral("deleted_at"), QDateTime::currentMSecsSinceEpoch());
        // Going through update gives the count of live rows, so removing an already deleted row
        // returns 0, though its deleted_at is written again.
        co_return co_await update(std::move(table), std::move(deleted), std::move(args));
    }
    co_return co_await run(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE id = ?"), std::move(args));
}

QCoro::Task<void> AppDatabase::runTransaction(std::function<QCoro::Task<void>(AppDatabase&)> body) const {
    if (context_) {
        // The copy shares the running context, so no second transaction starts, and a failure in
        // the body passes on to the one that did.
        AppDatabase same = *this;
        co_await body(same);
        co_return;
    }
    const AppDatabase outer = *this;
    auto inContext = [&outer, &body](WriteContext& tx) -> QCoro::Task<void> {
        AppDatabase inner = outer;
        // Setting the context is what routes every statement of the body into this transaction;
        // the shared pointer keeps the context object alive while a copy holds it.
        inner.context_ = tx.shared_from_this();
        co_await body(inner);
    };
    if (synced_) {
        co_await synced_->writeTransaction(inContext);
    } else if (legacy_) {
        co_await legacy_->transaction(inContext);
    } else {
        throw StateError(QStringLiteral("No database is open."));
    }
}

QCoro::Task<void> AppDatabase::close() const {
    if (synced_) {
        co_await synced_->close();
    } else if (legacy_ && !context_) {
        // Inside a transaction the older file is left open, and with no database at all close does
        // nothing, where a query would throw StateError.
        co_await legacy_->close();
    }
}

}  // namespace tarvesk
