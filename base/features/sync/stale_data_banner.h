#pragma once

#include "base/core/state/provider_scope.h"
#include "base/data/sync/sync_info.h"

#include <QFrame>
#include <QString>

#include <optional>

class QLabel;

namespace tarvesk {

class ProviderContainer;

// Warns on a screen whose data may be out of date: shown while replication is not connected, or is
// connected but has not completed a sync in the last 30 minutes.
class StaleDataBanner : public QFrame {
    Q_OBJECT

public:
    StaleDataBanner(ProviderContainer& container, QString message, QWidget* parent = nullptr);

    QString text() const;

private:
    void refresh();

    QString message_;
    std::optional<SyncInfo> info_;
    QLabel* text_;
    ProviderScope scope_;
};

}  // namespace tarvesk
