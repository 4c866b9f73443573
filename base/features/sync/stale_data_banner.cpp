/*
 * Combines the latest sync information with the clock to decide whether a warning is shown. Both
 * the provider watch and the Ticking object lead to refresh(), which hides the strip or writes its
 * text anew from the stored information.
 */
#include "base/features/sync/stale_data_banner.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/sync/sync_display.h"
#include "base/features/sync/ticking.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/styling.h"
#include "base/providers/sync/sync_info_provider.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>

namespace tarvesk {

StaleDataBanner::StaleDataBanner(ProviderContainer& container, QString message, QWidget* parent)
    : QFrame(parent),
      message_(std::move(message)),
      scope_(container, this) {
    setObjectName(QStringLiteral("StaleDataBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        AppIcons::pixmap(AppIcon::cloudOff, 22, SignalColors::of(parent).warning.color, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    text_ = Styling::label(QString(), TextRole::bodyMedium, this);
    text_->setObjectName(QStringLiteral("StaleDataText"));
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    setVisible(false);

    // Data grows stale by time passing alone, without a new provider value, so the provider watch
    // would not be enough.
    new Ticking(this, [this] { refresh(); });
    scope_.watch(syncInfoProvider, [this](const AsyncValue<std::optional<SyncInfo>>& value) {
        const auto latest = value.valueOrNull();
        // Flattens two kinds of absence, no provider value and a value holding no information,
        // into one empty optional.
        info_ = latest ? *latest : std::nullopt;
        refresh();
    });
}

QString StaleDataBanner::text() const { return text_->text(); }

void StaleDataBanner::refresh() {
    const QDateTime now = QDateTime::currentDateTime();
    // Connected with a sync 29 minutes ago stays hidden; at 30 minutes the strip appears. Without
    // a connection it appears even if the last sync was a minute ago. Unknown information hides
    // it.
    if (!info_ || (info_->connected && !SyncDisplay(*info_).isStale(now))) {
        setVisible(false);
        return;
    }
    text_->setText(SyncDisplay(*info_).lastSynced(now) + QStringLiteral(". ") + message_);
    if (parentWidget() != nullptr) setVisible(true);  // never as a window of its own
}

}  // namespace tarvesk
