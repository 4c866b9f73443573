/*
 * Shows the plant's machines as cards and keeps the heading, the flagged-session strip and the
 * review badge in step with the session data. The constructor builds the fixed widgets first and
 * then registers provider watches; each watch stores its value in a member and calls refresh(),
 * which updates the small parts and hands the card area to rebuildCards(). That area is rebuilt
 * only when its state or its machines change, and layOutCards() then sets the widths, as it does
 * after each resize. Separately, a card can start the one-time notification offer, a coroutine
 * that may outlive the screen and so checks for it after waiting.
 */
#include "base/features/stopwatch/stopwatch_screen.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/utils/responsive.h"
#include "base/data/database/local_state.h"
#include "base/features/stopwatch/alarm_setup_screen.h"
#include "base/features/stopwatch/conflicts_screen.h"
#include "base/features/stopwatch/cooker_card.h"
#include "base/features/stopwatch/daily_sheet_screen.h"
#include "base/features/widgets/scrolling_page.h"
#include "base/features/sync/stale_data_banner.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/page_stack.h"
#include "base/features/widgets/styling.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/notifications/notification_service_provider.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/session_providers.h"
#include "base/providers/sessions/stopwatch_alerts_provider.h"

#include <QDebug>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {

namespace {

constexpr int kWideCardWidth = 380;
// Key in the local state. The presence of a value under it, not its content, means the offer has
// been made.
const QString kNotificationsAsked = QStringLiteral("notifications_asked");

// The one-time question after the first start: yes, or no (also when dismissed).
QCoro::Task<bool> askForNotifications(QWidget* context) {
    // The parent is the window, not the calling widget, so the dialog outlives a screen that is
    // closed beneath it. The QPointer turns null if the window itself is destroyed while the task
    // waits. The context is used only up to this line, before the first suspension, and may vanish
    // afterwards.
    QPointer<QDialog> dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("NotificationOffer"));
    dialog->setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    auto* icon = new QLabel(dialog);
    icon->setPixmap(AppIcons::pixmap(AppIcon::notificationsActive, 32, SignalColors::of(dialog).accent,
                                     dialog->devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = Styling::label(QStringLiteral(u"تنبيهات التشغيل"), TextRole::headlineSmall, dialog);
    title->setObjectName(QStringLiteral("DialogTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* text = Styling::label(
        QStringLiteral(
            u"يرن الهاتف بصوت المنبه عند انتهاء الغليان وانتهاء رفع الضغط، حتى وهو على الصامت والتطبيق مغلق، وينبهك قبل نهاية التشغيلة وعند تجاوز الوقت.") +
            QStringLiteral("\n\n") + QStringLiteral(u"هل تسمح بالتنبيهات؟ بعدها تفتح صفحة إعداد الإنذار لتكملها."),
        TextRole::bodyLarge, dialog);
    text->setObjectName(QStringLiteral("DialogText"));
    text->setWordWrap(true);
    // A wrapping label accepts a narrow column; the minimum keeps this long text from folding into
    // a tall, thin one.
    text->setMinimumWidth(360);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout();
    // Under the right-to-left layout the stretch fills the right side, which puts both buttons at
    // the left with the accepting one outermost.
    buttons->addStretch();
    auto* later = Styling::button(QStringLiteral(u"ليس الآن"), QStringLiteral("text"), dialog);
    later->setObjectName(QStringLiteral("LaterButton"));
    auto* allow = Styling::button(QStringLiteral(u"السماح"), QStringLiteral("filled"), dialog);
    allow->setObjectName(QStringLiteral("AllowButton"));
    buttons->addWidget(later);
    buttons->addWidget(allow);
    column->addLayout(buttons);
    QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(allow, &QPushButton::clicked, dialog, &QDialog::accept);
    // open() returns at once and the coroutine waits instead, so no nested event loop runs here as
    // it would with exec().
    dialog->open();
    const int result = co_await waitForDialog(dialog);
    // Null when the parent window destroyed the dialog during the wait; otherwise the dialog is no
    // longer needed and goes with the next return to the event loop.
    if (dialog) dialog->deleteLater();
    // Only the allow button accepts. The later button and the Escape key both reject, which gives
    // false.
    co_return result == QDialog::Accepted;
}

}  // namespace

// The order matters: the widgets come first, because the watches at the end call refresh(), which
// dereferences the badge, the strip, the heading and the machines area without null checks.
StopwatchScreen::StopwatchScreen(ProviderContainer& container, BarActions barActions, QWidget* parent)
    : QWidget(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("StopwatchScreen"));
    const ScrollingPage frame = buildScrollingPage(this, QStringLiteral(u"ساعة التشغيل"), false);
    AppBar* bar = frame.bar;
    scroll_ = frame.scroll;
    scroll_->setObjectName(QStringLiteral("StopwatchScroll"));
    QWidget* page = scroll_->widget();
    QVBoxLayout* list = frame.content;
    list->setContentsMargins(16, 12, 16, 16);
    review_ = barAction(AppIcon::review, QStringLiteral(u"مراجعة التعارضات"), QStringLiteral("ReviewAction"), bar);
    // The fixed size also gives refresh() a known width for placing the badge in the corner.
    review_->setFixedSize(48, 48);
    // A child of the button outside any layout, so refresh() has to size and position it by hand.
    reviewBadge_ = new QLabel(review_);
    reviewBadge_->setObjectName(QStringLiteral("CountBadge"));
    reviewBadge_->setAlignment(Qt::AlignCenter);
    reviewBadge_->hide();
    connect(review_, &QToolButton::clicked, this, [this] { open(new ConflictsScreen(scope_.container())); });
    auto* alarm = barAction(AppIcon::alarm, QStringLiteral(u"إعداد الإنذار"), QStringLiteral("AlarmAction"), bar);
    connect(alarm, &QToolButton::clicked, this, [this] { open(new AlarmSetupScreen(scope_.container())); });
    auto* sheet = barAction(AppIcon::table, QStringLiteral(u"ورقة اليوم"), QStringLiteral("DailySheetAction"), bar);
    connect(sheet, &QToolButton::clicked, this, [this] { open(new DailySheetScreen(scope_.container())); });
    auto* refreshAction = barAction(AppIcon::refresh, QStringLiteral(u"تحديث"), QStringLiteral("RefreshAction"), bar);
    // Invalidating marks the providers' values as outdated; the new ones arrive through the
    // watches below, so nothing is redrawn directly here.
    connect(refreshAction, &QToolButton::clicked, this, [this] {
        ProviderContainer& c = scope_.container();
        c.invalidate(runningSessionsProvider);
        c.invalidate(machinesProvider);
        c.invalidate(targetBookProvider);
    });
    bar->addAction(review_);
    bar->addAction(alarm);
    bar->addAction(sheet);
    bar->addAction(refreshAction);
    // The shell's entries come after the four of this screen. An empty function is allowed and
    // must be skipped, since calling one throws std::bad_function_call.
    if (barActions) bar->addActions(barActions(bar));

    list->addWidget(
        new StaleDataBanner(container, QStringLiteral(u"قد تكون هناك ماكينة شغّلها زميل ولم تظهر هنا بعد."), page));

    auto* strip = new Card(page, 12);
    strip->setObjectName(QStringLiteral("FlaggedStrip"));
    strip->setClickable(true);
    strip->setBackground(SignalColors::of(this).danger.soft);
    auto* stripRow = new QHBoxLayout();
    auto* report = new QLabel(strip);
    report->setPixmap(AppIcons::pixmap(AppIcon::report, 22, SignalColors::of(this).danger.color, devicePixelRatioF()));
    stripText_ = Styling::label(QString(), TextRole::titleSmall, strip);
    stripText_->setObjectName(QStringLiteral("FlaggedStripText"));
    stripText_->setStyleSheet(QStringLiteral("color: %1;").arg(SignalColors::of(this).danger.color.name()));
    auto* chevron = new QLabel(strip);
    chevron->setPixmap(
        AppIcons::pixmap(AppIcon::chevronForward, 20, SignalColors::of(this).danger.color, devicePixelRatioF()));
    stripRow->addWidget(report);
    stripRow->addWidget(stripText_, 1);
    stripRow->addWidget(chevron);
    strip->body()->addLayout(stripRow);
    connect(strip, &Card::clicked, this, [this] { open(new ConflictsScreen(scope_.container())); });
    // Hidden until refresh() finds a flagged count above zero.
    strip->hide();
    strip_ = strip;
    list->addWidget(strip);

    heading_ = Styling::label(QStringLiteral(u"الماكينات"), TextRole::titleLarge, page);
    heading_->setObjectName(QStringLiteral("MachinesHeading"));
    list->addWidget(heading_);
    machinesArea_ = new QWidget(page);
    machinesArea_->setObjectName(QStringLiteral("MachinesArea"));
    list->addWidget(machinesArea_);
    list->addStretch(1);

    // Keeps the alerts of the running sessions planned while the tab exists.
    alerts_ = container.listen(
        stopwatchAlertsProvider, [](bool) {}, true);
    scope_.watch(accessProvider, [this](const QSet<QString>& access) {
        access_ = access;
        refresh();
    });
    scope_.watch(runningSessionsProvider, [this](const AsyncValue<QList<CookSession>>& running) {
        running_ = running;
        refresh();
    });
    // Only whether the list has loaded is kept from this provider; the machines on the cards come
    // from the active list below. rebuildCards() needs the flag to tell "not loaded yet" from "no
    // machines".
    scope_.watch(machinesProvider, [this](const AsyncValue<QList<Machine>>& machines) {
        machinesLoaded_ = machines.hasValue();
        refresh();
    });
    scope_.watch(activeMachinesProvider, [this](const QList<Machine>& machines) {
        machines_ = machines;
        refresh();
    });
    // Reads access_, so this has to stay after the access watch above. Without the review right
    // the flagged sessions are not watched and flagged_ keeps its initial 0.
    if (access_.contains(QString(AccessResource::review))) {
        scope_.watch(flaggedSessionsProvider, [this](const AsyncValue<QList<CookSession>>& flagged) {
            const auto value = flagged.valueOrNull();
            // No value, as while loading or after a failure, counts as zero, which hides the badge
            // and the strip.
            flagged_ = value ? static_cast<int>(value->size()) : 0;
            refresh();
        });
    }
    // Back in the foreground: the clock and the running sessions are read afresh.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Leaving the foreground also emits this signal; only becoming active matters here.
        if (state != Qt::ApplicationActive) return;
        scope_.container().invalidate(nowTickerProvider);
        scope_.container().invalidate(runningSessionsProvider);
    });
}

QList<CookerCard*> StopwatchScreen::cards() const { return cards_; }

// Runs after each watched change and may be called at any time once the widgets exist, because it
// derives everything from the stored members. The card area is cheap to pass on each time, as
// rebuildCards() returns early when nothing visible there has changed.
void StopwatchScreen::refresh() {
    const bool review = access_.contains(QString(AccessResource::review));
    review_->setVisible(review);
    // Masks the stored count with the current access, so losing the review right hides the badge
    // and the strip even while flagged_ is still above zero.
    const int flagged = review ? flagged_ : 0;
    reviewBadge_->setVisible(flagged > 0);
    reviewBadge_->setText(QString::number(flagged));
    // The label has to take its new size before its width is used for x. Left to right, a badge 18
    // pixels wide on the 48 pixel button lands at 48 - 18 - 2 = 28; right to left it sits at 2.
    reviewBadge_->adjustSize();
    // On the icon's top corner at the end side, as on the navigation's badges.
    const int x = isRightToLeft() ? 2 : review_->width() - reviewBadge_->width() - 2;
    reviewBadge_->move(x, 2);
    reviewBadge_->raise();
    strip_->setVisible(flagged > 0);
    stripText_->setText(QStringLiteral(u"تشغيلات متعارضة تنتظر المراجعة: ") + QString::number(flagged));

    // Without a value the list is empty, so the heading falls back to the plain word with no
    // number.
    const QList<CookSession> running = running_.valueOrNull().value_or(QList<CookSession>());
    const auto counting =
        std::count_if(running.cbegin(), running.cend(), [](const CookSession& s) { return s.countsInStats(); });
    // Only sessions that count in the statistics are numbered: with four running and one of them
    // excluded, the heading ends in "(3 شغالة)". At zero the brackets are left out.
    heading_->setText(counting > 0 ? QStringLiteral(u"الماكينات") + QStringLiteral("  (") + QString::number(counting) +
                                         QStringLiteral(u" شغالة)")
                                   : QStringLiteral(u"الماكينات"));
    rebuildCards();
}

// Works in two steps: it reduces the wanted content to a text key, and replaces the widgets only
// if that key differs from the one last shown. A new list of running sessions with the same
// machines therefore leaves the existing cards in place.
void StopwatchScreen::rebuildCards() {
    // Which state the area shows: the failure, the empty plant, the cards, or loading.
    QString state;
    QList<QString> ids;
    // A settled failure wins even over an older value. While a reload is under way the error is
    // passed over, and the area shows cards if a value is present or the loading sign if not.
    if (running_.hasError() && !running_.isLoading()) {
        state = QStringLiteral("error:") + running_.errorMessage();
    } else if (running_.hasValue() && machinesLoaded_) {
        // A renamed machine gets a card with its new label.
        for (const Machine& machine : machines_) ids << machine.id + u'/' + machine.code + u'/' + machine.nameAr;
        state = ids.isEmpty() ? QStringLiteral("empty") : QStringLiteral("cards");
    } else {
        state = QStringLiteral("loading");
    }
    // Two machines give "cards|id1/code1/name1,id2/code2/name2", so a changed order also counts as
    // a change. The key holds at least the bar and is never empty, which means the first call,
    // with the property still unset, does build the area.
    const QString key = state + u'|' + ids.join(u',');
    if (machinesArea_->property("shown").toString() == key) return;
    machinesArea_->setProperty("shown", key);

    // The old widgets are hidden at once because they stay children of the area until the event
    // loop deletes them, and would otherwise show through the new content. Deferred deletion also
    // keeps a widget alive if its own call led here.
    for (QObject* child : machinesArea_->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) {
            widget->hide();
            widget->deleteLater();
        }
    }
    // A widget holds one layout at a time, so the old one has to go before a new one can be
    // installed. Deleting it does not delete the widgets it arranged.
    delete machinesArea_->layout();
    // The pointers refer to cards already due for deletion; clearing them keeps layOutCards() and
    // cards() from handing them out.
    cards_.clear();

    if (state == QStringLiteral("cards")) {
        auto* flow = new FlowLayout(machinesArea_, 12, 12);
        for (const Machine& machine : machines_) {
            // The callback starts the offer and drops the returned task. The coroutine carries on
            // by itself, which is why offerNotifications() guards against the screen's
            // destruction.
            auto* card = new CookerCard(
                scope_.container(), machine, [this] { offerNotifications(); }, machinesArea_);
            cards_.append(card);
            flow->addWidget(card);
        }
        // New cards need their width now, as a rebuild alone brings no resize event to this
        // screen.
        layOutCards();
        return;
    }
    auto* column = new QVBoxLayout(machinesArea_);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(12);
    if (state.startsWith(QStringLiteral("error:"))) {
        // The key holds the raw error message, while the user reads the friendly wording made from
        // the same error.
        auto* error = Styling::label(friendlyError(running_.error()), TextRole::bodyLarge, machinesArea_);
        error->setObjectName(QStringLiteral("LoadError"));
        error->setWordWrap(true);
        Styling::setStyleProperty(error, "tone", QStringLiteral("danger"));
        column->addWidget(error);
    } else if (state == QStringLiteral("empty")) {
        auto* icon = new QLabel(machinesArea_);
        icon->setPixmap(AppIcons::pixmap(AppIcon::cooker, 72, SignalColors::of(this).inkFaint, devicePixelRatioF()));
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = Styling::label(
            QStringLiteral(u"لا توجد ماكينات بعد. تظهر هنا بعد أول مزامنة، وتضيفها الإدارة من \"الحساب والإعدادات\"."),
            TextRole::bodyLarge, machinesArea_);
        text->setObjectName(QStringLiteral("EmptyText"));
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(text);
    } else {
        auto* waiting = Styling::label(QStringLiteral(u"…"), TextRole::headlineSmall, machinesArea_);
        waiting->setObjectName(QStringLiteral("Loading"));
        waiting->setAlignment(Qt::AlignCenter);
        column->addWidget(waiting);
    }
}

// Wide: cards 380 pixels wide flowing in rows; narrow: stacked at the full width.
void StopwatchScreen::layOutCards() {
    wide_ = Responsive::isWide(window()->width());
    // The page's margins and room for the scroll bar, which comes and goes with the number of cards.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The 32 is the page's left and right margin of 16 each. With a scroll area of 400 and a
    // scroll bar of 14 the cards get 354 pixels; at 250 the result of 204 is raised to the floor
    // of 240. The bar's width is taken off even while it is hidden, so its coming and going does
    // not change the cards.
    const int full = std::max(scroll_->width() - 32 - scrollBar, 240);
    for (CookerCard* card : cards_) card->setFixedWidth(wide_ ? kWideCardWidth : full);
}

void StopwatchScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutCards();
}

// Takes ownership of a page the caller has just created. The stack receives it if this screen lies
// in one; otherwise it is deleted here, so it does not leak.
void StopwatchScreen::open(QWidget* page) {
    if (PageStack* stack = PageStack::of(this)) {
        stack->push(page);
    } else {
        delete page;
    }
}

// Asks at most once per database, and goes on to the alarm set-up after a yes. Each co_await can
// return after the screen is gone, so members may be touched only after checking self.
QCoro::Task<void> StopwatchScreen::offerNotifications() {
    const QPointer<StopwatchScreen> self(this);
    ProviderContainer& container = scope_.container();
    // Both services are fetched before the first suspension, and the shared pointers keep them
    // alive for the coroutine even if the screen goes away.
    const std::shared_ptr<NotificationService> service = container.read(notificationServiceProvider);
    const std::shared_ptr<DatabaseHelper> helper = container.read(databaseHelperProvider);
    try {
        const AppDatabase db = co_await helper->database();
        if ((co_await LocalState::read(db, kNotificationsAsked)).has_value()) co_return;
        // Marked before the question, so a failure or a dismissal never leads to a second offer.
        const QString asked = QStringLiteral("1");
        // Also written when permission already exists, since the permission is checked only
        // afterwards. Such a user gets no offer later either, even if the permission is withdrawn.
        co_await LocalState::write(db, kNotificationsAsked, asked);
        if (co_await service->hasPermission()) co_return;
    } catch (const std::exception& error) {
        // A failure before the mark was written leaves the offer open for the next trigger; one
        // after it, as in the permission query, uses the offer up.
        qWarning().noquote() << "Notification offer skipped:" << error.what();
        co_return;
    }
    // The steps above may have suspended for a while, and the dialog needs a living screen to find
    // its window.
    if (!self) co_return;
    const bool yes = co_await askForNotifications(this);
    if (!yes || !self) co_return;
    co_await service->requestPermission();
    // The result of the request is not examined: the set-up page opens whether the system granted
    // the permission or not.
    if (self) open(new AlarmSetupScreen(scope_.container()));
}

}  // namespace tarvesk
