#pragma once

#include "base/data/sync/sync_info.h"

#include <QDateTime>
#include <QString>

namespace tarvesk {

// What the sync chip says about a SyncInfo; the first state that applies, in this order.
enum class SyncState { refused, syncing, synced, never, offline };

// The texts of the sync indicator and banners. "now" is the device clock's time, comparable with
// SyncInfo::lastSyncedAt.
class SyncDisplay {
public:
    explicit SyncDisplay(SyncInfo info)
        : info_(std::move(info)) {}

    SyncState state() const;
    QString label() const;
    // "لم تتم أي مزامنة بعد", or "آخر مزامنة " and the relative time.
    QString lastSynced(const QDateTime& now) const;
    // Never synced, or the last sync lies 30 minutes or more before now.
    bool isStale(const QDateTime& now) const;

    // The chip's whole text: label, last sync and, with queued uploads, their number.
    QString fullText(const QDateTime& now) const;
    // The chip's text on a narrow window: the label and the bare number of queued uploads.
    QString compactText() const;

    // Relative Arabic time from then to now, in whole units rounded toward zero.
    static QString ago(const QDateTime& then, const QDateTime& now);

private:
    SyncInfo info_;
};

}  // namespace tarvesk
