/*
 * Tells the user that the running version is too old and lets them run replication for a limited
 * time to look for a changed minimum. The session and the settings are both watched, and a change
 * in either refreshes the text with the running and the required version. The button starts a
 * coroutine that connects, waits and disconnects, while the checking state disables the button and
 * turns its icon into a spinner. The screen may be destroyed meanwhile, so once suspended the
 * coroutine works from local copies and a guarded pointer.
 */
#include "base/features/shell/update_required_screen.h"

#include "base/core/errors/logging.h"
#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/styling.h"
#include "base/providers/reference/session_flags.h"
#include "base/providers/session/session_values.h"

#include <qcoro/qcorotimer.h>
#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

// The exact flavor "admin" selects the admin minimum; any other value falls to the staff minimum.
QString _minimumFor(const AppSession& session, const AppSettings& settings) {
    return session.flavor == QLatin1String("admin") ? settings.minAppVersionAdmin : settings.minAppVersionStaff;
}

}  // namespace

// A small spinning arc shown as the button's icon while a check runs.
class UpdateRequiredScreen::Spinner : public QObject {
public:
    // The button owns the spinner that draws on it, so the timer ends with the button.
    explicit Spinner(QPushButton* button)
        : QObject(button),
          button_(button) {
        timer_.setInterval(40);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // 24 degrees every 40 ms make a full turn in 15 ticks, or 600 ms; the remainder brings
            // 336 + 24 back to 0.
            angle_ = (angle_ + 24) % 360;
            paint();
        });
    }

    void start() {
        angle_ = 0;
        paint();
        timer_.start();
    }
    void stop() { timer_.stop(); }

private:
    void paint() {
        const qreal ratio = button_->devicePixelRatioF();
        QPixmap pixmap(QSize(18, 18) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(SignalColors::of(button_).inkFaint, 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start
        // makes the arc turn clockwise. At 24 degrees it starts at -384 and spans 4320, three
        // quarters of a circle.
        painter.drawArc(QRectF(2, 2, 14, 14), -angle_ * 16, 270 * 16);
        painter.end();
        button_->setIcon(QIcon(pixmap));
    }

    QPushButton* button_;
    QTimer timer_;
    int angle_ = 0;
};

UpdateRequiredScreen::UpdateRequiredScreen(ProviderContainer& container, QWidget* parent,
                                           std::chrono::milliseconds checkWait)
    : QWidget(parent),
      checkWait_(checkWait),
      scope_(container, this) {
    setObjectName(QStringLiteral("Page"));
    setAttribute(Qt::WA_StyledBackground);
    const SignalColors colors = SignalColors::of(parent);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* column = new QVBoxLayout();
    column->setSpacing(16);

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcons::pixmap(AppIcon::systemUpdate, 64, colors.accent, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon, 0, Qt::AlignHCenter);

    auto* title = Styling::label(QStringLiteral(u"يجب تحديث التطبيق"), TextRole::headlineSmall, this);
    title->setObjectName(QStringLiteral("UpdateRequiredTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    text_ = Styling::label(QString(), TextRole::bodyLarge, this);
    text_->setObjectName(QStringLiteral("UpdateRequiredText"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    text_->setMaximumWidth(560);
    column->addWidget(text_, 0, Qt::AlignHCenter);
    column->addSpacing(8);

    button_ = Styling::button(QStringLiteral(u"تحقق مرة أخرى"), QStringLiteral("filled"), this);
    button_->setObjectName(QStringLiteral("CheckAgainButton"));
    button_->setIconSize(QSize(18, 18));
    column->addWidget(button_, 0, Qt::AlignHCenter);
    spinner_ = new Spinner(button_);
    // Sets the idle icon; button_ and spinner_ must both exist by now.
    setChecking(false);

    outer->addLayout(column);
    outer->addStretch(1);

    connect(button_, &QPushButton::clicked, this, [this] { checkAgain(); });
    scope_.watch(appSessionProvider, [this](const std::optional<AppSession>& session) {
        version_ = session ? session->appVersion : QString();
        // The minimum depends on the session and the settings, so each of the two watchers reads
        // the other value afresh. Without a session it is empty.
        minimum_ = session ? _minimumFor(*session, scope_.container().read(currentSettingsProvider)) : QString();
        refreshText();
    });
    scope_.watch(currentSettingsProvider, [this](const AppSettings& settings) {
        const auto session = scope_.container().read(appSessionProvider);
        minimum_ = session ? _minimumFor(*session, settings) : QString();
        refreshText();
    });
}

QString UpdateRequiredScreen::text() const { return text_->text(); }

void UpdateRequiredScreen::refreshText() {
    text_->setText(
        QStringLiteral(u"هذه النسخة (") + version_ + QStringLiteral(u") أقدم من الحد الأدنى المطلوب (") + minimum_ +
        QStringLiteral(u"). اضغط «تثبيت» في الشريط أعلى الشاشة، أو اطلب النسخة الجديدة من الإدارة وثبّتها فوق هذه.") +
        QStringLiteral("\n\n") +
        QStringLiteral(u"بياناتك المحفوظة على الهاتف باقية، وما لم يُرفع منها سيُرفع بعد التحديث."));
}

void UpdateRequiredScreen::setChecking(bool checking) {
    checking_ = checking;
    button_->setEnabled(!checking);
    if (checking) {
        spinner_->start();
    } else {
        spinner_->stop();
        // The icon takes the button's own text colour from the style sheet.
        button_->ensurePolished();
        button_->setIcon(
            AppIcons::icon(AppIcon::refresh, button_->palette().color(QPalette::Active, QPalette::ButtonText)));
    }
}

QCoro::Task<void> UpdateRequiredScreen::checkAgain() {
    // A second press during a check ends here, so two checks of this screen cannot overlap and
    // disconnect each other.
    if (checking_) co_return;
    const std::optional<SessionControls> controls = scope_.container().read(sessionControlsProvider);
    if (!controls) co_return;
    setChecking(true);
    // Taken before the first suspension, like the wait: afterwards the screen may be gone, and its
    // members with it.
    const QPointer<UpdateRequiredScreen> self(this);
    const std::chrono::milliseconds wait = checkWait_;
    try {
        co_await controls->connect();
    } catch (const std::exception& error) {
        // A failed connect is logged and the check goes on, so the wait and the disconnect still
        // follow.
        logSwallowed(lcUi, "Connecting for the update check", error);
    }
    co_await QCoro::sleepFor(wait);
    if (!self) co_return;  // the update is no longer required: replication stays connected
    try {
        co_await controls->disconnect();
    } catch (const std::exception& error) {
        logSwallowed(lcUi, "Disconnecting after the update check", error);
    }
    // The disconnect suspends too, so the screen is tested once more before its button is touched.
    if (self) self->setChecking(false);
}

}  // namespace tarvesk
