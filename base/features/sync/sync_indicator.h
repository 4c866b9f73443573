#pragma once

#include "base/core/state/provider_scope.h"
#include "base/data/sync/sync_info.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarvesk {

class ElidedLabel;
class ProviderContainer;

// The sync status chip: a dot in the state's colour and the state's text. Compact in the app bars of
// the main screens (with a tooltip holding the full text), full on the account screen (with the schema
// banner below when the server's database is behind). Shows nothing without a sync summary.
class SyncIndicator : public QWidget {
    Q_OBJECT

public:
    SyncIndicator(ProviderContainer& container, bool compact, std::function<void()> onTap = {},
                  QWidget* parent = nullptr);

    // The text on the chip (the full or the narrow form).
    QString shownText() const;

    // Windows narrower than this show the narrow text in the compact form.
    static constexpr int narrowWindow = 480;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    bool compact_;
    std::function<void()> onTap_;
    std::optional<SyncInfo> info_;
    QFrame* chip_;
    QWidget* dot_;
    ElidedLabel* text_;
    QPointer<QWidget> watchedWindow_;
    ProviderScope scope_;
};

}  // namespace tarvesk
