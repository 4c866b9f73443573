#include "base/data/database/truck_range_reader.h"

#include "base/core/models/row_values.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/database/child_rows.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace tarvesk {

namespace {

QString columnList() { return Delivery::columns().join(QStringLiteral(", ")); }

// Through the view, as the records read them.
const QString& rangeSql() {
    static const QString sql = QStringLiteral("SELECT ") + columnList() +
                               QStringLiteral(" FROM deliveries WHERE deleted_at IS NULL AND scheduled_date BETWEEN ? "
                                              "AND ? ORDER BY scheduled_date, created_at, id");
    return sql;
}

const QString& idsSql() {
    static const QString sql = QStringLiteral("SELECT ") + columnList() +
                               QStringLiteral(" FROM deliveries WHERE deleted_at IS NULL AND id IN (SELECT value FROM "
                                              "json_each(?))");
    return sql;
}

// The stored rows of the same days, found through the index over the view's own day expression.
const QString& storedSql() {
    static const QString sql = [] {
        const ChildTable byDay = childTable(QStringLiteral("deliveries"), QStringLiteral("scheduled_date"),
                                            QStringLiteral("created_at, id"), {QStringLiteral("scheduled_date")});
        return QStringLiteral("SELECT id, data FROM ps_data__deliveries WHERE ") + storedParentTest(byDay) +
               QStringLiteral(" BETWEEN ? AND ?");
    }();
    return sql;
}

constexpr qsizetype kDay = 2;        // scheduled_date in Delivery::columns()
constexpr qsizetype kCreatedAt = 8;  // created_at

// Reads each row of the view into its record and the values it is ordered by.
class ViewRows {
public:
    explicit ViewRows(TruckRangeReader::KnownTrucks& known)
        : known_(known),
          values_(Delivery::columns().size()) {}

    void add(const SqlRowView& row) {
        for (qsizetype i = 0; i < values_.size(); ++i) values_[i] = row.value(int(i));
        Delivery truck = Delivery::fromValues(values_.constData());
        TruckRangeReader::Known& entry = known_[truck.id];
        entry.day = values_[kDay].toString();
        const QVariant& created = values_[kCreatedAt];
        entry.createdAt = rows::isNull(created) ? std::nullopt : std::optional<qint64>(created.toLongLong());
        entry.truck = std::move(truck);
    }

private:
    TruckRangeReader::KnownTrucks& known_;
    QList<QVariant> values_;
};

// SQL's "ORDER BY scheduled_date, created_at, id": texts in BINARY order, a null instant first.
bool truckBefore(const TruckRangeReader::Known* a, const TruckRangeReader::Known* b) {
    if (a->day != b->day) return idBefore(a->day, b->day);
    if (a->createdAt != b->createdAt) return !a->createdAt || (b->createdAt && *a->createdAt < *b->createdAt);
    return idBefore(a->truck->id, b->truck->id);
}

QList<Delivery> inTruckOrder(const TruckRangeReader::KnownTrucks& known, const QStringList& ids) {
    QList<const TruckRangeReader::Known*> live;
    live.reserve(ids.size());
    for (const QString& id : ids) {
        const auto found = known.constFind(id);
        if (found != known.cend() && found->truck) live.append(&*found);
    }
    std::sort(live.begin(), live.end(), &truckBefore);
    QList<Delivery> trucks;
    trucks.reserve(live.size());
    for (const TruckRangeReader::Known* entry : std::as_const(live)) trucks.append(*entry->truck);
    return trucks;
}

}  // namespace

QCoro::Task<QList<Delivery>> TruckRangeReader::read(AppDatabase db, QDate from, QDate to) {
    const QVariantList days{DateUtilsX::toIsoDate(from), DateUtilsX::toIsoDate(to)};
    if (!db.isSynced()) {
        QList<Delivery> trucks;
        QList<QVariant> values(Delivery::columns().size());
        const SqlRowVisitor read = [&trucks, &values](const SqlRowView& row) {
            for (qsizetype i = 0; i < values.size(); ++i) values[i] = row.value(int(i));
            trucks.append(Delivery::fromValues(values.constData()));
        };
        co_await db.forEachRow(rangeSql(), days, read);
        co_return trucks;
    }

    // One turn, so that the stored rows and the view's rows are of one state of the table.
    std::shared_ptr<const KnownTrucks> before = known_;
    auto known = std::make_shared<KnownTrucks>();
    QStringList ids;    // the range's stored rows
    QStringList fresh;  // of those, the ones to read through the view
    const auto body = [&](AppDatabase& tx) -> QCoro::Task<void> {
        const SqlRowVisitor compare = [&](const SqlRowView& row) {
            const QString id = row.value(0).toString();
            const std::optional<QByteArrayView> stored = row.text(1);
            ids.append(id);
            const auto found = before->constFind(id);
            if (stored && found != before->cend() && !found->stored.isNull() &&
                QByteArrayView(found->stored) == *stored) {
                known->insert(id, *found);
                return;
            }
            fresh.append(id);
            known->insert(id, Known{.stored = stored ? stored->toByteArray() : QByteArray()});
        };
        co_await tx.forEachRow(storedSql(), days, compare);
        if (fresh.isEmpty()) co_return;
        ViewRows view(*known);
        const SqlRowVisitor read = [&view](const SqlRowView& row) { view.add(row); };
        // Most rows new (the first read): the range at once rather than a long list of ids.
        if (fresh.size() > ids.size() / 4) {
            co_await tx.forEachRow(rangeSql(), days, read);
        } else {
            const QVariantList changed{
                QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(fresh)).toJson(QJsonDocument::Compact))};
            co_await tx.forEachRow(idsSql(), changed, read);
        }
    };
    co_await db.transaction(body);
    known_ = known;
    // Thousands of trucks to order: on a worker, where the last read's trucks are let go of too.
    auto order = [known, ids = std::move(ids), before = std::move(before)] { return inTruckOrder(*known, ids); };
    co_return co_await runOffMainThread(std::move(order));
}

}  // namespace tarvesk
