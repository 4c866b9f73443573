#pragma once

// What the truck benchmarks seed alike: the delivery statuses, the clients and their plans, written
// through one insert helper, and the tap on a chip's face as a user makes it.

#include "base/data/sync/sync_database.h"
#include "tests/support/async.h"

#include <QApplication>
#include <QMouseEvent>
#include <QUuid>
#include <QWidget>

namespace tarvesk::bench {

inline QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

inline QCoro::Task<void> insertAll(WriteContext& tx, QString sql, QList<QVariantList> rows) {
    for (const QVariantList& row : rows) co_await tx.execute(sql, row);
}

// The rows in one write transaction.
inline void insert(SyncDatabase& db, const QString& sql, const QList<QVariantList>& rows) {
    auto body = [sql, rows](WriteContext& tx) { return insertAll(tx, sql, rows); };
    test::await(db.writeTransaction(std::move(body)));
}

// New (the initial), loading, done (final) and cancelled.
inline void seedStatuses(SyncDatabase& db) {
    insert(db,
           "INSERT INTO delivery_statuses (id, name_ar, color, sort_order, is_initial, is_final, is_cancelled, active)"
           " VALUES (?, ?, ?, ?, ?, ?, ?, 1)",
           {{"s-new", QString::fromUtf8("جديد"), "#90CAF9", 1, 1, 0, 0},
            {"s-loading", QString::fromUtf8("جاري التحميل"), "#FFB74D", 2, 0, 0, 0},
            {"s-done", QString::fromUtf8("تم"), "#66BB6A", 3, 0, 1, 0},
            {"s-cancel", QString::fromUtf8("ملغي"), "#BDBDBD", 4, 0, 0, 1}});
}

struct PlanTarget {
    QString unit;
    int target = 0;
};

// `count` active clients in order, each with a monthly, renewing plan per target from `start`; yields their ids.
inline QStringList seedClients(SyncDatabase& db, int count, const QList<PlanTarget>& targets, const QString& start) {
    QStringList ids;
    QList<QVariantList> clients;
    QList<QVariantList> plans;
    for (int c = 0; c < count; ++c) {
        const QString id = uuid();
        ids << id;
        clients << QVariantList{id, QString::fromUtf8("عميل %1").arg(c + 1), c, 1};
        for (const PlanTarget& plan : targets) plans << QVariantList{uuid(), id, plan.unit, plan.target, start};
    }
    insert(db, "INSERT INTO clients (id, name_ar, sort_order, active) VALUES (?, ?, ?, ?)", clients);
    insert(db,
           "INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date, end_date, auto_renew)"
           " VALUES (?, ?, ?, ?, 'monthly', ?, '9999-12-31', 1)",
           plans);
    return ids;
}

inline void tapOn(QWidget* face) {
    const QPointF at = QRectF(face->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, face->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, face->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(face, &press);
    QApplication::sendEvent(face, &release);
}

}  // namespace tarvesk::bench
