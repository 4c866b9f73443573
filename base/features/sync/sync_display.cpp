/*
 * Turns one SyncInfo into a state and the Arabic texts built on it. The longer texts are assembled
 * from label() and lastSynced(), and the times come from a "now" passed in by the caller, so the
 * results depend on the arguments and the stored information alone.
 */
#include "base/features/sync/sync_display.h"

namespace tarvesk {
namespace {

QString _separator() { return QStringLiteral(" · "); }

}  // namespace

SyncState SyncDisplay::state() const {
    // Refusals outrank everything: one rejected change during a running, connected sync still
    // gives refused. A missing sync time is looked at only when there is neither activity nor a
    // connection.
    if (info_.rejected >= 1) return SyncState::refused;
    if (info_.busy) return SyncState::syncing;
    if (info_.connected) return SyncState::synced;
    if (!info_.lastSyncedAt) return SyncState::never;
    return SyncState::offline;
}

QString SyncDisplay::label() const {
    switch (state()) {
    case SyncState::refused: return QStringLiteral(u"تغييرات رفضها الخادم");
    case SyncState::syncing: return QStringLiteral(u"جارٍ المزامنة…");
    case SyncState::synced: return QStringLiteral(u"متصل");
    case SyncState::never:
    case SyncState::offline: return QStringLiteral(u"غير متصل");
    }
    return {};
}

QString SyncDisplay::lastSynced(const QDateTime& now) const {
    if (!info_.lastSyncedAt) return QStringLiteral(u"لم تتم أي مزامنة بعد");
    return QStringLiteral(u"آخر مزامنة ") + ago(*info_.lastSyncedAt, now);
}

bool SyncDisplay::isStale(const QDateTime& now) const {
    if (!info_.lastSyncedAt) return true;
    // The limit is 30 * 60 * 1000 = 1,800,000 milliseconds, inclusive. A last sync later than now
    // gives a negative distance and counts as fresh.
    return info_.lastSyncedAt->msecsTo(now) >= qint64(30) * 60 * 1000;
}

QString SyncDisplay::fullText(const QDateTime& now) const {
    QString text = label() + _separator() + lastSynced(now);
    if (info_.pending > 0) text += _separator() + QStringLiteral(u"لم يُرفع بعد: ") + QString::number(info_.pending);
    return text;
}

QString SyncDisplay::compactText() const {
    QString text = label();
    if (info_.pending > 0) text += _separator() + QString::number(info_.pending);
    return text;
}

// Each unit is cut, not rounded: 59 seconds read as now, 119 minutes as 1 hour, 47 hours as one
// day. A time in the future gives fewer than one minute and also reads as now.
QString SyncDisplay::ago(const QDateTime& then, const QDateTime& now) {
    const qint64 ms = then.msecsTo(now);
    const qint64 minutes = ms / (60 * 1000);
    if (minutes < 1) return QStringLiteral(u"الآن");
    const QString prefix = QStringLiteral(u"منذ ");
    if (minutes < 60) return prefix + QString::number(minutes) + QStringLiteral(u" د");
    const qint64 hours = minutes / 60;
    if (hours < 24) return prefix + QString::number(hours) + QStringLiteral(u" س");
    const qint64 days = hours / 24;
    // Arabic has its own forms for one and two days, a plural from 3 to 10 and a singular noun
    // from 11 on, hence the separate cases.
    if (days == 1) return QStringLiteral(u"منذ يوم");
    if (days == 2) return QStringLiteral(u"منذ يومين");
    if (days <= 10) return prefix + QString::number(days) + QStringLiteral(u" أيام");
    return prefix + QString::number(days) + QStringLiteral(u" يوماً");
}

}  // namespace tarvesk
