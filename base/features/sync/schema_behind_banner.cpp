/*
 * Builds a strip with an icon and a fixed text, and lets one watched provider switch its
 * visibility. The text never changes, so showing and hiding is all that happens after
 * construction.
 */
#include "base/features/sync/schema_behind_banner.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/styling.h"
#include "base/providers/reference/session_flags.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tarvesk {

SchemaBehindBanner::SchemaBehindBanner(ProviderContainer& container, QWidget* parent)
    : QFrame(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("SchemaBehindBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(this);
    // The colours are looked up from the parent, the widget whose surroundings the strip appears
    // in.
    icon->setPixmap(AppIcons::pixmap(AppIcon::info, 22, SignalColors::of(parent).info.color, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = Styling::label(QStringLiteral(u"هذه النسخة من التطبيق أحدث من قاعدة البيانات على الخادم. ما تُدخله "
                                               u"محفوظ على الهاتف، ويُرفع بعد تحديث الخادم."),
                                TextRole::bodyMedium, this);
    text->setObjectName(QStringLiteral("SchemaBehindText"));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    // Starts hidden, so nothing shows until the provider reports true.
    setVisible(false);
    // A widget without a parent would open as a separate window when made visible, hence the
    // second condition.
    scope_.watch(schemaBehindProvider, [this](const bool& behind) { setVisible(behind && parentWidget() != nullptr); });
}

}  // namespace tarvesk
