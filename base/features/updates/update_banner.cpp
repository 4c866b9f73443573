/*
 * Puts a strip above a child widget while a release is on offer that the user has not put off. The
 * watched provider fills release_, the "later" button fills dismissedVersion_, and both end in
 * refresh, which decides from these two fields whether the strip shows. The download button starts
 * install, a coroutine that hands the address to the launcher and then shows the manual
 * installation steps, or a message if the launcher reports failure.
 */
#include "base/features/updates/update_banner.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/styling.h"
#include "base/providers/updates/available_update_provider.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace tarvesk {

UpdateBanner::UpdateBanner(ProviderContainer& container, QWidget* child, QWidget* parent, UrlLauncher launcher)
    : QWidget(parent),
      child_(child),
      launcher_(std::move(launcher)),
      scope_(container, this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    strip_ = new QFrame(this);
    strip_->setObjectName(QStringLiteral("UpdateStrip"));
    auto* row = new QHBoxLayout(strip_);
    Styling::setDirectionalMargins(row, this, 16, 8, 12, 8);
    row->setSpacing(12);
    auto* icon = new QLabel(strip_);
    icon->setPixmap(AppIcons::pixmap(AppIcon::update, 22, SignalColors::of(parent).accent, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    text_ = new ElidedLabel(strip_, 2);
    text_->setObjectName(QStringLiteral("UpdateText"));
    row->addWidget(text_, 1, Qt::AlignVCenter);
    auto* later = Styling::button(QStringLiteral(u"لاحقاً"), QStringLiteral("text"), strip_);
    later->setObjectName(QStringLiteral("LaterButton"));
    row->addWidget(later, 0, Qt::AlignVCenter);
    auto* download = Styling::button(QStringLiteral(u"تنزيل"), QStringLiteral("filled"), strip_);
    download->setObjectName(QStringLiteral("DownloadButton"));
    row->addWidget(download, 0, Qt::AlignVCenter);
    strip_->setVisible(false);
    column->addWidget(strip_);

    // The banner becomes the Qt parent, so the child is destroyed with it. Only the child has a
    // stretch factor, so it takes the height the strip leaves, and all of it while the strip is
    // hidden.
    child_->setParent(this);
    column->addWidget(child_, 1);

    connect(later, &QPushButton::clicked, this, [this] {
        // Stores the version and not a flag: after "1.2" is put off, an offer of "1.3" shows the
        // strip again. The value lives in this widget alone, so a new banner starts with nothing
        // put off.
        if (release_) dismissedVersion_ = release_->version;
        refresh();
    });
    connect(download, &QPushButton::clicked, this, [this] {
        if (release_) install(*release_);  // runs on by itself
    });
    // Subscribes last, because the callback reaches refresh, which uses strip_ and text_.
    scope_.watch(availableUpdateProvider, [this](const AsyncValue<std::optional<AppRelease>>& value) {
        const auto offered = value.valueOrNull();
        // No value yet and a value without a release both leave release_ empty, which hides the
        // strip.
        release_ = offered ? *offered : std::nullopt;
        refresh();
    });
}

bool UpdateBanner::openInBrowser(const QUrl& address) { return QDesktopServices::openUrl(address); }

void UpdateBanner::refresh() {
    // An empty dismissedVersion_ compares unequal to any version, so the first offer is shown.
    const bool show = release_.has_value() && release_->version != dismissedVersion_;
    if (show) {
        QString text = QStringLiteral(u"تحديث متاح: الإصدار ") + release_->version;
        if (!release_->notes.isEmpty()) text += QStringLiteral(u" — ") + release_->notes;
        text_->setFullText(text);
    }
    strip_->setVisible(show);
}

// Takes the release by value: the coroutine keeps its own copy while the dialog is open, even if
// the provider replaces release_ meanwhile. A release without a Windows address ends here
// silently.
QCoro::Task<void> UpdateBanner::install(AppRelease release) {
    if (!release.windows) co_return;
    if (!launcher_(QUrl(*release.windows))) {
        MessageBarHost* host = MessageBarHost::of(this);
        host->hideCurrent();
        host->showMessage(QStringLiteral(u"تعذر فتح رابط التنزيل."));
        co_return;
    }
    co_await windowsSteps(this, std::move(release));
}

QCoro::Task<void> UpdateBanner::windowsSteps(QWidget* context, AppRelease release) {
    const QStringList steps{QStringLiteral(u"يُنزَّل الملف الآن في المتصفح. بعد اكتماله:"),
                            QStringLiteral(u"1. أغلق هذا التطبيق."),
                            QStringLiteral(u"2. فك ضغط الملف فوق مجلد التطبيق الحالي (استبدال كل الملفات)."),
                            QStringLiteral(u"3. شغّل التطبيق من جديد.")};
    // Named before the await (README: coroutines under GCC 12).
    const QString title = QStringLiteral(u"تحديث ") + release.version;
    const QString text = steps.join(u'\n');
    const QString dialogName = QStringLiteral("UpdateStepsDialog");
    co_await showNotice(context, title, text, dialogName);
}

}  // namespace tarvesk
