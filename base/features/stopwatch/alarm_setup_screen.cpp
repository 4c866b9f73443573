/*
 * Shows whether the device can ring alarms and rebuilds the whole page whenever that answer or the
 * settings change. An asynchronous check stores the readiness reported by the notification
 * service, and the rebuild turns it into a placeholder, a single paragraph or the list of steps. A
 * step's button runs its service call under a guard and then checks again, so the page shows the
 * device's state and not the assumed result of the call. The coroutines hold the service by shared
 * pointer and test a guarded pointer to the screen after suspending, because the page may be
 * closed while they wait.
 */
#include "base/features/stopwatch/alarm_setup_screen.h"

#include "base/features/widgets/scrolling_page.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/styling.h"
#include "base/providers/notifications/notification_service_provider.h"
#include "base/providers/reference/app_settings_notifier.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace tarvesk {

namespace {

// One fixed id for the test alarm, so repeated tests reuse it.
constexpr int kTestAlarmId = 0x7FFFFFF0;

// One row of the page, described as data so that a single loop can lay out the steps with a
// readable state and those with advice alone.
struct Step {
    AppIcon icon;
    QString title;
    QString subtitle;
    // Empty when the state is not known: the row then keeps its own icon in a muted colour instead
    // of a check or an error mark.
    std::optional<bool> done;
    QString buttonText;  // empty: no button
    // The row gets a button when this is set and done is not true; buttonText merely labels it.
    std::function<QCoro::Task<void>(NotificationService&)> action;
};

}  // namespace

AlarmSetupScreen::AlarmSetupScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("AlarmSetupScreen"));
    // Has to be set before the watch and the first check below, since both lead to rebuild(),
    // which fills it.
    list_ = buildScrollingPage(this, QStringLiteral(u"إعداد الإنذار"), true).content;

    scope_.watch(currentSettingsProvider, [this](const AppSettings& settings) {
        settings_ = settings;
        rebuild();
    });
    // A setting changed outside the application is seen on return.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) check();
    });
    check();
}

QCoro::Task<void> AlarmSetupScreen::check() {
    const QPointer<AlarmSetupScreen> self(this);
    // The local shared pointer keeps the service alive across the suspension, even if the screen
    // is destroyed meanwhile.
    const std::shared_ptr<NotificationService> service = scope_.container().read(notificationServiceProvider);
    const AlarmReadiness readiness = co_await service->alarmReadiness();
    if (!self) co_return;
    readiness_ = readiness;
    rebuild();
}

QCoro::Task<void> AlarmSetupScreen::then(QString key, std::function<QCoro::Task<void>(NotificationService&)> call) {
    // The key and the call arrive by value, so they live in the coroutine and survive the rebuild
    // that deletes the pressed button.
    const QPointer<AlarmSetupScreen> self(this);
    const std::shared_ptr<NotificationService> service = scope_.container().read(notificationServiceProvider);
    auto run = [service, call] { return call(*service); };
    // Named before the co_await: GCC 12 destroys temporaries of a co_await expression twice.
    const GuardOptions options{.guardKey = QStringLiteral("alarm-setup:") + key};
    co_await runGuarded(this, std::move(run), options);
    // Whatever the answer, the device may have changed.
    if (self) co_await check();
}

QCoro::Task<void> AlarmSetupScreen::test() {
    const QPointer<AlarmSetupScreen> self(this);
    // Looked up before the suspension and guarded separately, because the host and the screen may
    // not go away together.
    const QPointer<MessageBarHost> host = MessageBarHost::of(this);
    const std::shared_ptr<NotificationService> service = scope_.container().read(notificationServiceProvider);
    // The coroutine reads the service from this closure, not from a copy of its own, so the
    // closure must outlive it; it is therefore moved into runGuarded(). The time is taken when the
    // alarm is shown.
    auto ring = [service]() -> QCoro::Task<void> {
        co_await service->show(ScheduledNotification{
            kTestAlarmId, NotificationChannel::alarm, QStringLiteral(u"تجربة الإنذار"),
            QStringLiteral(u"هكذا يرن الإنذار. اضغط \"أنا عليها\" لإيقافه."), QDateTime::currentDateTime()});
    };
    const GuardOptions options{.guardKey = QStringLiteral("alarm-setup:test")};
    const bool rang = co_await runGuarded(this, std::move(ring), options);
    // The hint says that the alarm should be ringing now, so it is left out when the guarded call
    // did not succeed.
    if (!rang || !self || !host) co_return;
    host->show(
        MessageContent{.text = QStringLiteral(u"يجب أن يرن الآن بصوت المنبه. جرّبه والهاتف صامت وشاشته مقفلة أيضاً."),
                       .failure = false,
                       .action = std::nullopt,
                       .duration = std::chrono::milliseconds(4000)});
}

// Builds the body afresh from readiness_ and settings_. No readiness yet gives the placeholder, an
// unsupported device one paragraph, and anything else the full list. Widgets made here do not
// outlast the next call, so no pointer to them is kept in a member.
void AlarmSetupScreen::rebuild() {
    QVBoxLayout* column = replaceBody(body_, list_, 14);
    const SignalColors colors = SignalColors::of(this);

    // A settings change can lead here before the first check has answered.
    if (!readiness_) {
        auto* waiting = Styling::label(QStringLiteral(u"…"), TextRole::headlineSmall, body_);
        waiting->setObjectName(QStringLiteral("Loading"));
        waiting->setAlignment(Qt::AlignCenter);
        column->addWidget(waiting);
        return;
    }
    if (!readiness_->supported) {
        auto* text = Styling::label(
            QStringLiteral(u"الإنذار يرن على تطبيق الأندرويد فقط. هذا الجهاز يعرض التنبيه على بطاقة الماكينة دون صوت."),
            TextRole::bodyLarge, body_);
        text->setObjectName(QStringLiteral("UnsupportedText"));
        text->setWordWrap(true);
        column->addWidget(text);
        column->addStretch(1);
        return;
    }

    // The minutes come from settings_, which is why a settings change has to rebuild the page.
    auto* intro = Styling::label(
        QStringLiteral(u"يرن الهاتف بصوت المنبه، حتى وهو على الصامت، عند انتهاء الغليان (") +
            QString::number(settings_.boilingAlertMinutes) + QStringLiteral(u" دقيقة) وانتهاء رفع الضغط (") +
            QString::number(settings_.pressurizingAlertMinutes) +
            QStringLiteral(u" دقيقة)، وقبل النطاق المعتاد للتجفيف بـ ") +
            QString::number(settings_.dryingAlarmMinutesBefore) +
            QStringLiteral(
                u" دقيقة، على هاتف من بدأ المرحلة فقط. يستمر الرنين حتى تضغط \"أنا عليها\"، ويرن الغليان ورفع الضغط مرة أخرى بعد 5 و10 دقائق إن لم تنتقل المرحلة."),
        TextRole::bodyLarge, body_);
    intro->setObjectName(QStringLiteral("Explanation"));
    intro->setWordWrap(true);
    column->addWidget(intro);

    // The order matters: row names, guard keys and the divider all follow from the index. The
    // permission request is awaited inside its own coroutine to give the Task<void> that a step
    // needs; its outcome is read by the check that follows.
    const QList<Step> steps = {
        {AppIcon::notificationsActive, QStringLiteral(u"السماح بالتنبيهات"),
         QStringLiteral(u"بدونها لا يظهر الإنذار أبداً."), readiness_->notifications, QStringLiteral(u"سماح"),
         [](NotificationService& s) -> QCoro::Task<void> { co_await s.requestPermission(); }},
        {AppIcon::alarm, QStringLiteral(u"المنبه في وقته بالضبط"), QStringLiteral(u"بدونه قد يتأخر الإنذار عدة دقائق."),
         readiness_->exactAlarms, QStringLiteral(u"فتح الإعداد"),
         [](NotificationService& s) { return s.openExactAlarmSettings(); }},
        {AppIcon::lockScreen, QStringLiteral(u"الظهور فوق شاشة القفل"),
         QStringLiteral(
             u"في أندرويد 14 وما بعده: اسمح للتطبيق بـ\"إشعارات ملء الشاشة\" ليضيء الهاتف ويظهر الإنذار والشاشة مقفلة."),
         std::nullopt, QStringLiteral(u"فتح الإعداد"),
         [](NotificationService& s) { return s.openFullScreenSettings(); }},
        {AppIcon::battery,
         QStringLiteral(u"توفير البطارية"),
         QStringLiteral(
             u"إعدادات الهاتف ← التطبيقات ← هذا التطبيق ← البطارية: اختر \"بدون قيود\". في هواتف شاومي وأوبو وريلمي وإنفينكس وتكنو فعّل أيضاً \"التشغيل التلقائي\". بغير ذلك قد يوقف الهاتف التطبيق ولا يرن."),
         std::nullopt,
         QString(),
         {}},
        {AppIcon::volumeUp,
         QStringLiteral(u"صوت المنبه"),
         QStringLiteral(
             u"الإنذار يستخدم مستوى صوت المنبه، لا صوت الرنين. اجعله عالياً. وضع \"عدم الإزعاج\" يسمح بالمنبهات في أغلب الهواتف؛ تأكد من ذلك في إعداداته."),
         std::nullopt,
         QString(),
         {}},
    };
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        // Separates the first three steps, which have an action, from the two that are advice
        // alone. A step added or moved above this point needs another index.
        if (i == 3) column->addWidget(Styling::divider(Qt::Horizontal, body_));
        auto* row = new QWidget(body_);
        row->setObjectName(QStringLiteral("Step%1").arg(i + 1));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("StepMark"));
        AppIcon icon = step.icon;
        QColor tint = colors.inkMuted;
        // Tests whether a state is known, not whether it is true; the value itself is read with
        // *step.done below.
        if (step.done) {
            icon = *step.done ? AppIcon::check : AppIcon::errorOutline;
            tint = *step.done ? colors.success.color : colors.danger.color;
            mark->setProperty("done", *step.done);
        }
        mark->setPixmap(AppIcons::pixmap(icon, 26, tint, devicePixelRatioF()));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* title = Styling::label(step.title, TextRole::titleMedium, row);
        auto* subtitle = Styling::label(step.subtitle, TextRole::bodyMedium, row);
        subtitle->setWordWrap(true);
        Styling::setStyleProperty(subtitle, "tone", QStringLiteral("muted"));
        texts->addWidget(title);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        // A granted step loses its button. An unknown state also differs from true, so the
        // full-screen step keeps its button permanently.
        if (step.action && step.done != std::optional<bool>(true)) {
            auto* button = Styling::button(step.buttonText, QStringLiteral("tonal"), row);
            button->setObjectName(QStringLiteral("StepButton"));
            // The list is made again after the call: the second press of a double click would land on
            // the new button.
            SingleClick::attach(button);
            // Copied because step refers into the local list, which is gone by the time the button
            // is clicked.
            const auto action = step.action;
            const QString key = QString::number(i + 1);
            connect(button, &QPushButton::clicked, this, [this, key, action] { then(key, action); });
            line->addWidget(button, 0, Qt::AlignVCenter);
        }
        column->addWidget(row);
    }
    auto* test = Styling::button(QStringLiteral(u"تجربة الإنذار الآن"), QStringLiteral("filled"), body_);
    test->setObjectName(QStringLiteral("TestAlarmButton"));
    test->setIcon(AppIcons::icon(AppIcon::alarm, colors.page));
    SingleClick::attach(test);
    // Inside this function the name test means the button, so the method has to be reached through
    // this->.
    connect(test, &QPushButton::clicked, this, [this] { this->test(); });
    column->addWidget(test);
    column->addStretch(1);
}

}  // namespace tarvesk
