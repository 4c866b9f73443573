/*
 * Turns calls about trucks, their events and their prices into SQL with bound values, and the rows
 * back into records. The database is asked of its source again in each call and not kept, so a
 * call works on whatever database is open at that time. Writes that stamp a time read the clock
 * before they first wait, so the stamp is the moment of the call and not the moment the database
 * was ready. Deleting only sets deleted_at, which is why the reads of trucks and prices filter on
 * it. Both price tables are written through writePrice.
 */
#include "base/data/database/deliveries_dao.h"

#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/database/dao_values.h"
#include "base/core/models/row_values.h"

#include <QUuid>

#include <utility>

namespace tarvesk {

namespace {

std::optional<double> numberOr(const QVariant& value) {
    return rows::isNumber(value) ? std::optional(value.toDouble()) : std::nullopt;
}

// No row at all and a row whose column is NULL both come out as none.
std::optional<double> firstNumber(const SqlRows& rows, const QString& column) {
    return rows.isEmpty() ? std::nullopt : numberOr(rows.first().value(column));
}

// id -> price rows, refusing a row that is not an id of text with a numeric price.
QHash<QString, double> priceMap(const SqlRows& rows) {
    QHash<QString, double> prices;
    prices.reserve(rows.size());
    for (const SqlRow& row : rows) {
        const QString id = rows::requiredText(row, "id");
        prices.insert(id, rows::number(row, "price_per_ton"));
    }
    return prices;
}

// None becomes an invalid QVariant, which is bound as NULL and so clears the column. Texts that
// must not be NULL go through textArg instead.
QVariant optionalArg(const std::optional<double>& value) { return value ? QVariant(*value) : QVariant(); }
QVariant optionalArg(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

// ISO days sort as text in calendar order ("2024-09-30" before "2024-10-01"), which the BETWEEN
// tests and the ORDER BY on scheduled_date rely on.
QString isoDay(const QDate& day) { return DateUtilsX::toIsoDate(day); }

}  // namespace

DeliveriesDao::DeliveriesDao(DatabaseSource database, Clock clock)
    : database_(std::move(database)),
      clock_(std::move(clock)) {}

// The arguments are taken by value because the coroutine outlives the call expression: references
// to a caller's temporaries could dangle after the first wait. A `from` later than `to` matches no
// rows.
QCoro::Task<SqlRows> DeliveriesDao::daysQuery(QString sql, QDate from, QDate to) const {
    const AppDatabase db = co_await database_();
    const QVariantList args{isoDay(from), isoDay(to)};
    co_return co_await db.rawQuery(sql, args);
}

QCoro::Task<QList<Delivery>> DeliveriesDao::inRange(QDate from, QDate to) const {
    const AppDatabase db = co_await database_();
    // This copy keeps the reader alive until the read ends, even if the DAO is destroyed during
    // the wait.
    const std::shared_ptr<TruckRangeReader> reader = trucks_;
    co_return co_await reader->read(db, from, to);
}

QCoro::Task<QList<DeliveryEvent>> DeliveriesDao::events(QString deliveryId) const {
    const AppDatabase db = co_await database_();
    const QVariantList args{deliveryId};
    // The truck itself is not consulted, so the history of a deleted truck can still be read. The
    // id settles the order of events with the same changed_at.
    const SqlRows rows = co_await db.rawQuery(
        QStringLiteral("SELECT * FROM delivery_events WHERE delivery_id = ? ORDER BY changed_at, id"), args);
    co_return mapRows<DeliveryEvent>(rows);
}

QCoro::Task<QList<DeliveryEvent>> DeliveriesDao::eventsInRange(QDate from, QDate to) const {
    // Not const on purpose: the move into the closure below would silently become a copy of the
    // rows.
    SqlRows rows = co_await daysQuery(
        QStringLiteral("SELECT e.* FROM delivery_events e JOIN deliveries d ON d.id = e.delivery_id "
                       "WHERE d.deleted_at IS NULL AND d.scheduled_date BETWEEN ? AND ? ORDER BY e.changed_at, e.id"),
        from, to);
    // The closure owns the rows, so the worker maps them without sharing anything with this
    // suspended coroutine.
    auto read = [rows = std::move(rows)] { return mapRows<DeliveryEvent>(rows); };
    co_return co_await runOffMainThread(std::move(read));
}

QCoro::Task<std::optional<double>> DeliveriesDao::price(QString deliveryId) const {
    const AppDatabase db = co_await database_();
    const QVariantList args{deliveryId};
    // None can mean three things here: the truck has no price row, its price was cleared, or the
    // stored price is NULL.
    const SqlRows rows = co_await db.rawQuery(
        QStringLiteral("SELECT price_per_ton FROM delivery_prices WHERE id = ? AND deleted_at IS NULL"), args);
    co_return firstNumber(rows, QStringLiteral("price_per_ton"));
}

QCoro::Task<QHash<QString, double>> DeliveriesDao::pricesInRange(QDate from, QDate to) const {
    // The test for NULL prices is needed by priceMap, where a single row without a number would
    // fail the whole map.
    const SqlRows rows = co_await daysQuery(
        QStringLiteral("SELECT p.id, p.price_per_ton FROM delivery_prices p JOIN deliveries d ON d.id = p.id "
                       "WHERE p.deleted_at IS NULL AND d.deleted_at IS NULL AND p.price_per_ton IS NOT NULL "
                       "AND d.scheduled_date BETWEEN ? AND ?"),
        from, to);
    co_return priceMap(rows);
}

QCoro::Task<QHash<QString, double>> DeliveriesDao::prices() const {
    const AppDatabase db = co_await database_();
    SqlRows rows = co_await db.rawQuery(QStringLiteral(
        "SELECT id, price_per_ton FROM delivery_prices WHERE deleted_at IS NULL AND price_per_ton IS NOT NULL"));
    // Mapped on a worker because this covers the whole price table and not just a range of days.
    auto map = [rows = std::move(rows)] { return priceMap(rows); };
    co_return co_await runOffMainThread(std::move(map));
}

QCoro::Task<QHash<QString, double>> DeliveriesDao::planPrices() const {
    const AppDatabase db = co_await database_();
    const SqlRows rows = co_await db.rawQuery(QStringLiteral(
        "SELECT id, price_per_ton FROM plan_prices WHERE deleted_at IS NULL AND price_per_ton IS NOT NULL"));
    co_return priceMap(rows);
}

QCoro::Task<LastLoad> DeliveriesDao::lastLoad(QString clientId) const {
    const AppDatabase db = co_await database_();
    const QVariantList args{clientId};
    // NULLs are filtered before LIMIT 1, so each query skips trucks that lack its value. If the
    // truck of 12 May has a weight of 20 but no price, and the one of 5 May has a price of 300,
    // the result is price 300 and weight 20. Among trucks of one day the one created last wins.
    const SqlRows weights = co_await db.rawQuery(
        QStringLiteral("SELECT weight_tons FROM deliveries WHERE client_id = ? AND deleted_at IS NULL "
                       "AND weight_tons IS NOT NULL ORDER BY scheduled_date DESC, created_at DESC LIMIT 1"),
        args);
    const SqlRows prices = co_await db.rawQuery(
        QStringLiteral("SELECT p.price_per_ton FROM delivery_prices p JOIN deliveries d ON d.id = p.id "
                       "WHERE d.client_id = ? AND p.deleted_at IS NULL AND d.deleted_at IS NULL "
                       "AND p.price_per_ton IS NOT NULL ORDER BY d.scheduled_date DESC, d.created_at DESC LIMIT 1"),
        args);
    co_return LastLoad{.price = firstNumber(prices, QStringLiteral("price_per_ton")),
                       .weight = firstNumber(weights, QStringLiteral("weight_tons"))};
}

QCoro::Task<QStringList> DeliveriesDao::add(QList<NewDelivery> trucks, std::function<void(qsizetype)> inserted) const {
    // An empty list opens no transaction, and `inserted` is not called.
    if (trucks.isEmpty()) co_return QStringList();
    const qint64 now = clock_();
    const AppDatabase db = co_await database_();
    // Capturing by reference works because trucks and inserted live in this coroutine's frame,
    // which stays suspended until the transaction is over.
    co_return co_await db.transaction([&trucks, &inserted, now](AppDatabase& tx) -> QCoro::Task<QStringList> {
        QStringList ids;
        for (qsizetype i = 0; i < trucks.size(); ++i) {
            const NewDelivery& truck = trucks[i];
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ids.append(id);
            // The order must match the column list below. Three trucks added at 1000 all get
            // status_changed_at 1000, but created_at 1000, 1001 and 1002. The driver's name starts
            // as empty text and is filled in by updateDetails.
            const QVariantList args{id,
                                    textArg(truck.clientId),
                                    optionalArg(truck.planId),
                                    isoDay(truck.scheduledDate),
                                    textArg(truck.statusId),
                                    now,
                                    textArg(truck.truckPlate),
                                    QStringLiteral(""),
                                    textArg(truck.notes),
                                    optionalArg(truck.weightTons),
                                    now + i};
            co_await tx.execute(
                QStringLiteral("INSERT INTO deliveries (id, client_id, plan_id, scheduled_date, status_id, "
                               "status_changed_at, truck_plate, driver_name, notes, weight_tons, created_at) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                args);
            // For 600 trucks this reports 250, 500 and 600; for 500 it reports 250 and 500, the
            // last one once although both tests hold. The rows counted are not committed yet, so a
            // later failure still undoes them.
            if (inserted && (ids.size() % kReportEvery == 0 || ids.size() == trucks.size())) inserted(ids.size());
        }
        co_return ids;
    });
}

QCoro::Task<void> DeliveriesDao::setStatus(QString id, QString statusId, std::optional<double> weightTons) const {
    const qint64 now = clock_();
    QString sql = QStringLiteral("UPDATE deliveries SET status_id = ?, status_changed_at = ?");
    QVariantList args{textArg(statusId), now};
    // Placeholders are positional, so the weight has to be appended after the time and before the
    // id, in step with the SQL text.
    if (weightTons) {
        sql += QStringLiteral(", weight_tons = ?");
        args.append(*weightTons);
    }
    sql += QStringLiteral(" WHERE id = ?");
    args.append(id);
    const AppDatabase db = co_await database_();
    co_await db.execute(sql, args);
}

// Unlike setStatus, this writes the weight column even when there is no weight. status_changed_at
// becomes the time of the undo, not the time the former status was set.
QCoro::Task<void> DeliveriesDao::restore(QString id, QString statusId, std::optional<double> weightTons) const {
    const qint64 now = clock_();
    const AppDatabase db = co_await database_();
    const QVariantList args{textArg(statusId), now, optionalArg(weightTons), id};
    co_await db.execute(
        QStringLiteral("UPDATE deliveries SET status_id = ?, status_changed_at = ?, weight_tons = ? WHERE id = ?"),
        args);
}

QCoro::Task<void> DeliveriesDao::updateDetails(QString id, QString driverName, QString notes, QString truckPlate,
                                               std::optional<double> weightTons) const {
    const AppDatabase db = co_await database_();
    // Follows the order of the SET list, which differs from the order of the method's parameters.
    // status_changed_at stays as it is, since the status does not change here.
    const QVariantList args{optionalArg(weightTons), textArg(truckPlate.trimmed()), textArg(driverName.trimmed()),
                            textArg(notes.trimmed()), id};
    co_await db.execute(
        QStringLiteral(
            "UPDATE deliveries SET weight_tons = ?, truck_plate = ?, driver_name = ?, notes = ? WHERE id = ?"),
        args);
}

// The truck's price and event rows are left alone: pricesInRange drops the price through its join,
// while prices() still returns it. Removing a truck twice moves the stamp to the later time.
QCoro::Task<void> DeliveriesDao::remove(QString id) const {
    const qint64 now = clock_();
    const AppDatabase db = co_await database_();
    const QVariantList args{now, id};
    co_await db.execute(QStringLiteral("UPDATE deliveries SET deleted_at = ? WHERE id = ?"), args);
}

QCoro::Task<void> DeliveriesDao::setPrice(QString deliveryId, std::optional<double> price) const {
    const qint64 now = clock_();
    co_await writePrice(co_await database_(), PriceTable::delivery, deliveryId, price, now);
}

QCoro::Task<void> DeliveriesDao::setPlanPrice(QString planId, std::optional<double> price) const {
    const qint64 now = clock_();
    co_await writePrice(co_await database_(), PriceTable::plan, planId, price, now);
}

// Setting 300, then none, then 320 on a new id inserts a row with 300, stamps its deleted_at while
// 300 stays stored, and finally writes 320 and clears deleted_at. The row is the same throughout
// and keeps its first created_at.
QCoro::Task<void> DeliveriesDao::writePrice(AppDatabase db, PriceTable table, QString id, std::optional<double> price,
                                            qint64 now) {
    // Table names cannot be bound, so the name is joined into the statements; it comes from the
    // enum and never from a caller's text.
    const QString name =
        table == PriceTable::delivery ? QStringLiteral("delivery_prices") : QStringLiteral("plan_prices");
    // Probe and write in one transaction, so that two writes of one price cannot both insert.
    co_await db.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        // A softly deleted row counts as present: it is revived, not inserted again.
        const QVariantList probe{id};
        const SqlRows found =
            co_await tx.rawQuery(QStringLiteral("SELECT id FROM ") + name + QStringLiteral(" WHERE id = ?"), probe);
        if (found.isEmpty()) {
            // Clearing a price that was never set is no error and leaves no row behind.
            if (!price) co_return;
            const QVariantList args{id, *price, now};
            co_await tx.execute(QStringLiteral("INSERT INTO ") + name +
                                    QStringLiteral(" (id, price_per_ton, created_at) VALUES (?, ?, ?)"),
                                args);
        } else if (!price) {
            // price_per_ton keeps its old value, so a reader that omits the deleted_at test would
            // see a cleared price as current.
            const QVariantList args{now, id};
            co_await tx.execute(QStringLiteral("UPDATE ") + name + QStringLiteral(" SET deleted_at = ? WHERE id = ?"),
                                args);
        } else {
            // Resetting deleted_at together with the price is what makes a cleared row visible to
            // the reads again; for a live row it changes nothing.
            const QVariantList args{*price, id};
            co_await tx.execute(QStringLiteral("UPDATE ") + name +
                                    QStringLiteral(" SET price_per_ton = ?, deleted_at = NULL WHERE id = ?"),
                                args);
        }
    });
}

}  // namespace tarvesk
