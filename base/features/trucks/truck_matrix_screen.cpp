/*
 * Shows one week of truck deliveries, as a table in a wide window or as day cards in a narrow one,
 * and runs the actions started from it. Weeks arrive through the watch on truckWeekProvider:
 * showWeek keeps the latest in week_, and the navigator, export menu, summary and view are drawn
 * from that copy. The actions are coroutines that ask in dialogs and write through the week's
 * notifier under a guard. The screen can be deleted while one waits, so they check a QPointer to
 * it before they touch members again.
 */
#include "base/features/trucks/truck_matrix_screen.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/friendly_error.h"
#include "base/core/theme/app_theme.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/responsive.h"
#include "base/core/utils/run_detached.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/services/tables/truck_tables.h"
#include "base/data/sync/full_sync_wait.h"
#include "base/data/sync/sync_database.h"
#include "base/features/export/export_actions.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/shell/shell_bar_actions.h"
#include "base/features/trucks/truck_alert_settings.h"
#include "base/features/trucks/truck_dialogs.h"
#include "base/features/trucks/truck_import_preview.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/date_picker.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/styling.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"
#include "base/providers/trucks/truck_alerts_service.h"
#include "base/providers/trucks/truck_import_seams.h"
#include "base/providers/trucks/truck_providers.h"
#include "base/providers/trucks/truck_week_notifier.h"
#include "base/providers/trucks/week_state.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace tarvesk {
namespace {

// Shares filter_ with the status ids and is tested before them in filterFor, so no status may have
// this text as its id.
const QString kLate = QStringLiteral("late");
// How long the undo stays on offer after a status change.
constexpr auto kUndoFor = std::chrono::milliseconds(6000);

// Makes an empty page for the stack, owned by the parent. Callers add their widgets through
// page->layout(), which is the centred column made here.
QWidget* _centred(QWidget* parent, const QString& name) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);
    return page;
}

// Undo of a status change, a guarded write of its own once the bar's button is pressed.
QCoro::Task<void> _undo(QPointer<QWidget> context, std::shared_ptr<TruckWeekNotifier> notifier, Delivery before) {
    // The button can be pressed after the screen is gone, and then there is nothing to show a
    // result on. The truck passed in is the copy from before the change, so it still carries the
    // old status and weight.
    if (!context) co_return;
    auto restore = [notifier, before] { return notifier->undoStatus(before); };
    co_await runGuarded(context.data(), std::move(restore));
}

}  // namespace

TruckMatrixScreen::TruckMatrixScreen(QWidget* parent)
    : QWidget(parent),
      scope_(ContainerAnchor::of(parent), this) {
    setObjectName(QStringLiteral("TruckMatrixScreen"));
    const AppTheme theme = Styling::theme(this);
    const SignalColors colors = SignalColors::of(this);
    // Set before the table and the cards are made, because both take it in their constructors. The
    // callbacks drop the returned tasks: a QCoro task starts at once and runs on without its Task
    // object.
    actions_ = WeekActions{
        .advance = [this](const Delivery& truck) { advance(truck); },
        .details = [this](const Delivery& truck) { details(truck); },
        .add = [this](const Client& client, const QDate& day) { add(client, day); },
        .openCell = [this](const Client& client, const QDate& day) { openCell(client, day); },
        .addOnDay = [this](const QDate& day) { addOnDay(day); },
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new AppBar(QStringLiteral(u"جدول التوريد"), this);
    auto* more = barAction(AppIcon::moreVert, QStringLiteral(u"المزيد"), QStringLiteral("MoreMenuButton"), bar);
    // The menu opens on the press itself, and the style sheet removes the small arrow Qt draws on
    // a button that has a menu.
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("MoreMenu"));
    // Each entry carries a short data string, so it can be told apart without relying on its
    // Arabic text.
    menu->addAction(QStringLiteral(u"نسخ الأسبوع الماضي"), this, [this] { copyPrevious(); })
        ->setData(QStringLiteral("copy"));
    // Access is read once, while the screen is built, so the entry stays as decided here for the
    // life of the screen.
    if (canManage())
        menu->addAction(QStringLiteral(u"عميل جديد"), this, [this] { addClient(); })->setData(QStringLiteral("client"));
    menu->addAction(QStringLiteral(u"تنبيهات التوريد"), this,
                    [this] { showTruckAlertSettings(this, scope_.container()); })
        ->setData(QStringLiteral("alerts"));
    // Throws away the provider's state instead of loading here. The fresh week comes back through
    // the watch, the same way as after the retry button.
    menu->addAction(QStringLiteral(u"تحديث"), this, [this] { scope_.container().invalidate(truckWeekProvider); })
        ->setData(QStringLiteral("refresh"));
    more->setMenu(menu);
    moreMenuButton_ = more;
    // Its entries stay disabled until a week is shown.
    ExportMenuActions none;
    // Set here as well as in refreshExportMenu, so the import entry does not first appear when a
    // week arrives.
    none.showImport = true;
    exportMenu_ = new ExportMenuButton(scope_.container(), none, bar);
    bar->addAction(exportMenu_);
    bar->addAction(more);
    bar->addActions(shellBarActions(bar));
    column->addWidget(bar);

    // Week navigator.
    navigator_ = new QWidget(this);
    navigator_->setObjectName(QStringLiteral("WeekNavigator"));
    navigator_->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the colour on the bar itself. A bare background rule would also reach
    // the buttons inside it.
    navigator_->setStyleSheet(
        QStringLiteral("#WeekNavigator { background-color: %1; }").arg(theme.scheme().surfaceContainerHighest.name()));
    auto* nav = new QHBoxLayout(navigator_);
    nav->setContentsMargins(8, 4, 8, 4);
    auto* previous = barAction(AppIcon::chevronBack, QStringLiteral(u"الأسبوع السابق"),
                               QStringLiteral("PreviousWeekButton"), navigator_);
    // The arrows move the week anchor and load nothing themselves. What is on screen changes when
    // the watch on truckWeekProvider reports.
    connect(previous, &QToolButton::clicked, this,
            [this] { scope_.container().read(weekAnchorProvider.notifier())->previous(); });
    rangeButton_ = new QToolButton(navigator_);
    rangeButton_->setObjectName(QStringLiteral("WeekRangeButton"));
    rangeButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    rangeButton_->setIcon(AppIcons::icon(AppIcon::calendar, theme.scheme().primary));
    rangeButton_->setAutoRaise(true);
    rangeButton_->setCursor(Qt::PointingHandCursor);
    rangeButton_->setProperty("textStyle", textRoleName(TextRole::titleSmall));
    connect(rangeButton_, &QToolButton::clicked, this, [this] { pickWeek(); });
    thisWeek_ = Styling::button(QStringLiteral(u"هذا الأسبوع"), QStringLiteral("text"), navigator_);
    thisWeek_->setObjectName(QStringLiteral("ThisWeekButton"));
    connect(thisWeek_, &QPushButton::clicked, this,
            [this] { scope_.container().read(weekAnchorProvider.notifier())->goToToday(); });
    auto* next = barAction(AppIcon::chevronForward, QStringLiteral(u"الأسبوع التالي"), QStringLiteral("NextWeekButton"),
                           navigator_);
    connect(next, &QToolButton::clicked, this,
            [this] { scope_.container().read(weekAnchorProvider.notifier())->next(); });
    nav->addWidget(previous);
    nav->addStretch();
    nav->addWidget(rangeButton_);
    nav->addWidget(thisWeek_);
    nav->addStretch();
    nav->addWidget(next);
    column->addWidget(navigator_);

    summary_ = new QWidget(this);
    summary_->setObjectName(QStringLiteral("SummaryBar"));
    summaryFlow_ = new FlowLayout(summary_, 8, 8);
    summaryFlow_->setContentsMargins(12, 8, 12, 4);
    summary_->hide();
    column->addWidget(summary_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ReloadBar"));
    progress_->setFixedHeight(3);
    progress_->setTextVisible(false);
    // A range of 0 to 1 at value 0 draws an empty bar, and a range of 0 to 0 is Qt's busy
    // animation. The bar is never hidden, so its 3 pixels stay reserved and the content below does
    // not jump when a reload starts.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent; }"
                                            "QProgressBar::chunk { background-color: %1; }")
                                 .arg(theme.scheme().primary.name()));
    column->addWidget(progress_);

    hint_ = Styling::label(QString(), TextRole::bodySmall, this);
    hint_->setObjectName(QStringLiteral("TapHint"));
    hint_->setProperty("tone", QStringLiteral("muted"));
    hint_->setContentsMargins(16, 4, 16, 4);
    hint_->hide();
    column->addWidget(hint_);

    body_ = new QStackedWidget(this);
    errorView_ = _centred(body_, QStringLiteral("WeekError"));
    auto* errorIcon = new QLabel(errorView_);
    errorIcon->setPixmap(AppIcons::pixmap(AppIcon::errorOutline, 40, theme.scheme().error, devicePixelRatioF()));
    errorIcon->setAlignment(Qt::AlignCenter);
    errorView_->layout()->addWidget(errorIcon);
    errorText_ = Styling::label(QString(), TextRole::bodyMedium, errorView_);
    errorText_->setObjectName(QStringLiteral("WeekErrorText"));
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignCenter);
    errorView_->layout()->addWidget(errorText_);
    QPushButton* retry = Styling::button(QStringLiteral(u"إعادة المحاولة"), QStringLiteral("filled"), errorView_);
    retry->setObjectName(QStringLiteral("RetryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { scope_.container().invalidate(truckWeekProvider); });
    errorView_->layout()->addWidget(retry);
    // layout() gives a plain QLayout, whose addWidget takes no alignment, so the button's is set
    // in a call of its own.
    errorView_->layout()->setAlignment(retry, Qt::AlignCenter);

    loading_ = _centred(body_, QStringLiteral("WeekLoading"));
    auto* spinner = new QProgressBar(loading_);
    // Minimum and maximum both 0 make the bar run as a busy indicator without a value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loading_->layout()->addWidget(spinner);

    // Both views are made at once and stay for the life of the screen. refreshView picks between
    // them by the width of the window.
    table_ = new WeekTable(actions_, body_);
    cards_ = new DayCards(actions_, body_);

    noClients_ = _centred(body_, QStringLiteral("NoClients"));
    auto* truckIcon = new QLabel(noClients_);
    truckIcon->setPixmap(AppIcons::pixmap(AppIcon::truck, 48, colors.inkMuted, devicePixelRatioF()));
    truckIcon->setAlignment(Qt::AlignCenter);
    noClients_->layout()->addWidget(truckIcon);
    // One page serves both cases: managers get the button to add a client, others a text that says
    // who adds them.
    const bool manager = canManage();
    noClientsText_ = Styling::label(manager ? QStringLiteral(u"لا يوجد عملاء بعد.")
                                            : QStringLiteral(u"لا يوجد عملاء بعد. يضيفهم المدير من الإعدادات."),
                                    TextRole::bodyLarge, noClients_);
    noClientsText_->setAlignment(Qt::AlignCenter);
    noClientsText_->setWordWrap(true);
    noClients_->layout()->addWidget(noClientsText_);
    noClientsButton_ = Styling::button(QStringLiteral(u"عميل جديد"), QStringLiteral("filled"), noClients_);
    noClientsButton_->setObjectName(QStringLiteral("NoClientsAddButton"));
    noClientsButton_->setIcon(AppIcons::icon(AppIcon::personAdd, theme.scheme().onPrimary));
    noClientsButton_->setVisible(manager);
    connect(noClientsButton_, &QPushButton::clicked, this, [this] { addClient(); });
    noClients_->layout()->addWidget(noClientsButton_);
    noClients_->layout()->setAlignment(noClientsButton_, Qt::AlignCenter);

    // The casts give the braced list a single element type, without which the loop does not
    // compile. The order of the pages has no effect, since they are selected by pointer.
    for (QWidget* page :
         {errorView_, loading_, static_cast<QWidget*>(table_), static_cast<QWidget*>(cards_), noClients_}) {
        body_->addWidget(page);
    }
    body_->setCurrentWidget(loading_);
    column->addWidget(body_, 1);

    // A child of the screen that is in no layout, so it floats over the content. placeFab must
    // position it after each change of size.
    fab_ = Styling::button(QStringLiteral(u"إضافة عربية"), QStringLiteral("filled"), this);
    fab_->setObjectName(QStringLiteral("AddTruckFab"));
    fab_->setIcon(AppIcons::icon(AppIcon::add, theme.scheme().onPrimary));
    fab_->setMinimumHeight(48);
    fab_->hide();
    SingleClick::attach(fab_);
    connect(fab_, &QPushButton::clicked, this, [this] {
        // The button adds to today when the shown week contains it, and otherwise to the first day
        // of that week: on a week three weeks ahead the truck goes to its first day.
        if (!week_) return;
        addOnDay(week_->containsDay(week_->today()) ? week_->today() : week_->weekStart());
    });

    // The truck alert checks run while this tab exists.
    scope_.watch(truckAlertsProvider, [](bool) {});
    // Comes last because showWeek uses the widgets made above, which must exist before a week can
    // be reported.
    scope_.watch(truckWeekProvider, [this](const AsyncValue<TruckWeek>& week) { showWeek(week); });
}

// The ISO form puts the year first and has no slashes, so the name fits a file and names sort by
// week.
QString TruckMatrixScreen::exportName(const TruckWeek& week) {
    return QStringLiteral(u"جدول_التوريد_") + week.weekStart().toString(Qt::ISODate);
}

// Reads the access at the time of the call, so the import and the client picker go by what holds
// when they start.
bool TruckMatrixScreen::canManage() const {
    return scope_.container().read(accessProvider).contains(QString(AccessResource::manage));
}

// Goes by the whole window and not by this widget, which can be narrower when other parts of the
// shell stand beside it.
bool TruckMatrixScreen::isWide() const { return Responsive::isWide(window()->width()); }

// None while a reload runs, even though the old week is still on screen, so that an action does
// not start from rows about to be replaced. The result is a copy: it stays the same across a wait
// even when week_ changes.
std::optional<TruckWeek> TruckMatrixScreen::actionableWeek() const {
    if (reloading_) return std::nullopt;
    return week_;
}

// The checks run in this order: a reload over a shown week returns early, a new value is stored,
// an error takes the page, no week at all shows the loading page, and the rest draws. A first load
// therefore goes from the loading page to the view, while a refresh keeps the view and runs the
// thin bar.
void TruckMatrixScreen::showWeek(const AsyncValue<TruckWeek>& week) {
    reloading_ = week.isLoading();
    // Busy just when there is a week to look at meanwhile. On a first load the loading page has
    // its own spinner and this bar stays empty.
    progress_->setRange(0, reloading_ && (week_ || week.hasValue()) ? 0 : 1);
    // A reload keeps the week on screen as it is until the new one is in: drawing it again costs a
    // whole matrix for nothing.
    if (reloading_ && week_) {
        // No tap acts on a week that is being replaced.
        if (QWidget* shown = body_->currentWidget(); shown == table_ || shown == cards_)
            shown->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // Taps come back through refreshView, which sets the attribute from reloading_ once the
        // next week is drawn.
        return;
    }
    if (week.hasValue()) {
        // The week replaced holds thousands of trucks: freed on a worker, not between two frames.
        std::optional<TruckWeek> old = std::exchange(week_, week.value());
        // The old week is moved into the task, so it is destroyed where the task runs. The lambda
        // is mutable because reset() changes its capture.
        if (old) QThreadPool::globalInstance()->start([old = std::move(old)]() mutable { old.reset(); });
    }
    // The error page replaces the view even when week_ still holds an earlier week, so the
    // summary, hint and button that belong to that week are hidden with it. A later week shows
    // them again through the refresh calls at the end.
    if (week.hasError() && !week.isLoading()) {
        errorText_->setText(friendlyError(week.error()));
        body_->setCurrentWidget(errorView_);
        summary_->hide();
        hint_->hide();
        fab_->hide();
        return;
    }
    // Reached while the first week is on its way: there is nothing to draw and no error to report.
    if (!week_) {
        body_->setCurrentWidget(loading_);
        // The table's columns are made while the week loads, not in the turn that first shows it.
        if (isWide()) table_->makeAhead();
        return;
    }
    refreshNavigator(*week_);
    refreshExportMenu();
    refreshSummary(*week_);
    refreshView();
}

void TruckMatrixScreen::refreshNavigator(const TruckWeek& week) {
    const QString range = Fmt::range(week.weekStart(), week.weekEnd());
    rangeButton_->setText(range);
    rangeButton_->setAccessibleName(range);
    // The way back to the current week is offered just while another week is shown.
    thisWeek_->setVisible(!week.containsDay(QDate::currentDate()));
}

// The exports take the week as it was shown when the screen was last drawn.
void TruckMatrixScreen::refreshExportMenu() {
    // Built anew for each week that is drawn. Without a week the export callbacks stay unset.
    ExportMenuActions actions;
    actions.showImport = true;
    if (week_) {
        // The tables are made when an export is asked for, on a worker: a week of thousands of trucks
        // would cost the UI thread two tables on every reload.
        QPointer<TruckMatrixScreen> self(this);
        // Held by plain address and used after a wait just when self is still there, so the
        // container must last at least as long as the screen.
        ProviderContainer* shared = &scope_.container();
        actions.onExcel = [self, shared] {
            if (!self || !self->week_) return;
            // The week is copied into the lambda when the export is asked for, so a reload in the
            // meantime does not change what is exported. The coroutine reads its captures from the
            // lambda object, which runDetached must therefore keep until the coroutine ends.
            runDetached(
                [self, shared, week = *self->week_]() -> QCoro::Task<void> {
                    auto make = [week] {
                        return QList<ExportTable>{TruckTables::truckWeekTable(week),
                                                  TruckTables::truckWeekListTable(week)};
                    };
                    // The work on the other thread touches nothing but its own copy of the week.
                    // The screen may be gone when it returns, so self is checked before widgets
                    // are used again.
                    const QList<ExportTable> tables = co_await runOffMainThread(std::move(make));
                    if (self) co_await exportTablesAsExcel(self.data(), *shared, exportName(week), tables);
                },
                "Workbook export");
        };
        actions.onImage = [self, shared] {
            if (!self || !self->week_) return;
            runDetached(
                [self, shared, week = *self->week_]() -> QCoro::Task<void> {
                    // A picture holds a single table, so the list that the workbook adds is not
                    // made here.
                    auto make = [week] { return TruckTables::truckWeekTable(week); };
                    ExportTable grid = co_await runOffMainThread(std::move(make));
                    if (self) co_await exportTableAsImage(self.data(), *shared, exportName(week), std::move(grid));
                },
                "Picture export");
        };
        actions.onImport = [self] {
            if (!self) return;
            runDetached(
                [self]() -> QCoro::Task<void> {
                    // Checked again because the coroutine is started by runDetached, apart from
                    // the check in the callback.
                    if (self) co_await self->importTable();
                },
                "Truck import");
        };
    }
    exportMenu_->setActions(std::move(actions));
}

// Rebuilds the chips from nothing, because label, count and selection are fixed when a chip is
// made. It runs for a new week and for a new filter.
void TruckMatrixScreen::refreshSummary(const TruckWeek& week) {
    Styling::clearLayout(summaryFlow_);
    summary_->setVisible(!week.trucks().isEmpty());
    if (week.trucks().isEmpty()) return;
    const SignalColors colors = SignalColors::of(this);
    // A tap on the selected chip clears the filter, a tap on another switches to it: with filter A
    // set, A gives none and B gives B. filter_ is read at the tap, not when the chip is made.
    const auto toggle = [this](const QString& key) {
        return [this, key] { setFilter(filter_ == key ? std::nullopt : std::optional<QString>(key)); };
    };
    auto* all = new StatusCountChip({.label = QStringLiteral(u"الكل"),
                                     .count = static_cast<int>(week.trucks().size()),
                                     .color = Styling::theme(this).scheme().outline,
                                     .icon = AppIcon::truck,
                                     .selected = !filter_,
                                     .onTap = [this] { setFilter(std::nullopt); }},
                                    summary_);
    summaryFlow_->addWidget(all);
    for (const DeliveryStatus& status : week.statusBook().statuses()) {
        const QString id = status.id.value_or(QString());
        const int count = week.countWithStatus(id);
        // Statuses without a truck this week get no chip, which keeps the bar short.
        if (count == 0) continue;
        auto* chip = new StatusCountChip({.label = status.nameAr,
                                          .count = count,
                                          .color = DeliveryStatusVisuals::swatch(status),
                                          .icon = DeliveryStatusVisuals::icon(status),
                                          .selected = filter_ == id,
                                          .onTap = toggle(id)},
                                         summary_);
        summaryFlow_->addWidget(chip);
    }
    // Being late is not a status: such a truck is also counted under the status it has. Ten
    // trucks, six in one status and four in another, two of them late, show 10, 6, 4 and 2.
    const qsizetype late = week.lateCount();
    if (late > 0) {
        auto* chip = new StatusCountChip({.label = QStringLiteral(u"متأخر"),
                                          .count = static_cast<int>(late),
                                          .color = colors.danger.color,
                                          .icon = AppIcon::warning,
                                          .selected = filter_ == kLate,
                                          .onTap = toggle(kLate)},
                                         summary_);
        chip->setObjectName(QStringLiteral("LateChip"));
        summaryFlow_->addWidget(chip);
    }
}

// The filter is kept even when no week is there yet and then applies to the first one drawn. Both
// redraws are needed: the chips show the selection and the view shows the trucks.
void TruckMatrixScreen::setFilter(const std::optional<QString>& filter) {
    filter_ = filter;
    if (!week_) return;
    refreshSummary(*week_);
    refreshView();
}

// An empty function means no filter. The late test captures its own copy of the week, because the
// view may call it after the reference passed in here is gone.
TruckFilter TruckMatrixScreen::filterFor(const TruckWeek& week) const {
    if (!filter_) return {};
    if (*filter_ == kLate) return [week](const Delivery& truck) { return week.isLate(truck); };
    return [id = *filter_](const Delivery& truck) { return truck.statusId == id; };
}

// Chooses the page for the current width and fills it. It runs for a new week, a new filter and a
// change between wide and narrow.
void TruckMatrixScreen::refreshView() {
    if (!week_) return;
    const bool wide = isWide();
    const bool hasClients = !week_->clients().isEmpty();
    hint_->setVisible(hasClients);
    hint_->setText(QStringLiteral(u"اضغط على العربية لتغيير حالتها · ") +
                   (wide ? QStringLiteral(u"كليك يمين") : QStringLiteral(u"اضغط مطولاً")) +
                   QStringLiteral(u" للتفاصيل"));
    fab_->setVisible(hasClients);
    // Without clients there are no rows to add a truck to, so the hint and the add button are
    // hidden too.
    if (!hasClients) {
        body_->setCurrentWidget(noClients_);
        return;
    }
    QAbstractScrollArea* view = wide ? static_cast<QAbstractScrollArea*>(table_) : static_cast<QAbstractScrollArea*>(cards_);
    // Just the view in use is given the week. The other keeps its older content until the window
    // crosses the width limit and resizeEvent calls this method again.
    if (wide) {
        table_->setWeek(*week_, filterFor(*week_));
    } else {
        cards_->setWeek(*week_, filterFor(*week_));
    }
    body_->setCurrentWidget(view);
    // No tap acts on a week that is being replaced.
    view->setAttribute(Qt::WA_TransparentForMouseEvents, reloading_);
    // The button must be raised again after the page below it has changed.
    placeFab();
}

void TruckMatrixScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Draws again just when the window crosses between wide and narrow, since filling a view is
    // costly. The loading, error and empty pages look the same at both widths and are left alone.
    if (week_ && body_->currentWidget() != errorView_) {
        const bool wide = isWide();
        const bool shownWide = body_->currentWidget() == table_;
        const bool shownNarrow = body_->currentWidget() == cards_;
        if ((wide && shownNarrow) || (!wide && shownWide)) refreshView();
    }
    placeFab();
}

// Puts the button 16 pixels from the bottom and from the trailing edge, which is the left one in a
// right-to-left layout. Left to right, a screen of 800 by 600 and a button of 140 by 48 give x =
// 800 - 140 - 16 = 644 and y = 600 - 48 - 16 = 536. adjustSize comes first because both sums use
// the button's size.
void TruckMatrixScreen::placeFab() {
    fab_->adjustSize();
    const int x = layoutDirection() == Qt::RightToLeft ? 16 : width() - fab_->width() - 16;
    fab_->move(x, height() - fab_->height() - 16);
    fab_->raise();
}

// Takes down the message on show first, so the new text replaces it.
void TruckMatrixScreen::snack(const QString& text) {
    MessageBarHost* host = MessageBarHost::of(this);
    host->hideCurrent();
    host->showMessage(text);
}

QCoro::Task<void> TruckMatrixScreen::pickWeek() {
    // The picker opens on the first day of the shown week, so it needs one.
    if (!week_) co_return;
    QPointer<TruckMatrixScreen> self = this;
    // Named first: a temporary inside the co_await is destroyed twice by GCC 12.
    DatePickerOptions options{.first = QDate(2020, 1, 1),
                              .last = QDate(2100, 1, 1),
                              .initial = week_->weekStart(),
                              .helpText = QStringLiteral(u"الانتقال إلى أسبوع التاريخ")};
    const std::optional<QDate> day = co_await pickDate(this, std::move(options));
    if (!self || !day) co_return;
    scope_.container().read(weekAnchorProvider.notifier())->goTo(*day);
}

// --- status advance ---

QCoro::Task<void> TruckMatrixScreen::advance(Delivery truck) {
    // advancing_ holds the ids of trucks with a change under way, dialog included. A second tap on
    // the same truck is dropped, while other trucks can still be advanced.
    if (!actionableWeek() || advancing_.contains(truck.id)) co_return;
    QPointer<TruckMatrixScreen> self = this;
    // Copied before the truck is moved into advanceOnce, because the id is needed afterwards to
    // release it.
    const QString id = truck.id;
    advancing_.insert(id);
    co_await advanceOnce(std::move(truck));
    // Runs whether the change was made, cancelled or refused, so the truck can be tapped again.
    // When the screen is gone, the set went with it.
    if (self) advancing_.remove(id);
}

// Looks up the status that follows the truck's own in the status book, asks for the weight where
// the week requires it, writes both in one call and then offers the undo.
QCoro::Task<void> TruckMatrixScreen::advanceOnce(Delivery truck) {
    const std::optional<TruckWeek> week = actionableWeek();
    if (!week) co_return;
    QPointer<TruckMatrixScreen> self = this;
    const std::optional<DeliveryStatus> next = week->statusBook().next(truck.statusId);
    // No next status means the truck is cancelled or at the end of the row. The message says
    // which, and points to the details, where a status can be chosen freely.
    if (!next) {
        snack(week->statusBook().isCancelled(truck.statusId)
                  ? QStringLiteral(u"العربية ملغاة. اضغط مطولاً لتغيير حالتها.")
                  : QStringLiteral(u"تم تحميل العربية. اضغط مطولاً لتغيير حالتها."));
        co_return;
    }
    const QString nextId = next->id.value_or(QString());
    std::optional<double> weight;
    // When no confirmation is needed, weight stays none and is passed on as such. Cancelling the
    // question ends here, before anything is written.
    if (week->confirmsWeight(nextId, truck)) {
        weight = co_await askWeight(this, truck.weightTons);
        if (!self || !weight) co_return;
    }
    // The shared pointer in the lambda keeps the notifier alive until the write is over, even if
    // the screen is closed meanwhile.
    const std::shared_ptr<TruckWeekNotifier> notifier = scope_.container().read(truckWeekProvider.notifier());
    auto write = [notifier, truck, nextId, weight] { return notifier->setStatus(truck, nextId, weight); };
    const bool done = co_await runGuarded(this, std::move(write));
    if (!self || !done) co_return;
    QPointer<QWidget> context = this;
    // Advanced from a cell's dialog: the undo shows in that dialog, where it can be pressed.
    QWidget* const front = QApplication::activeModalWidget();
    MessageBarHost* host = nullptr;
    if (front != nullptr) {
        // A second advance from the same dialog finds the host made by the first, so hosts do not
        // pile up. The search stays with direct children, which is where the new host is put.
        host = front->findChild<MessageBarHost*>(QString(), Qt::FindDirectChildrenOnly);
        if (host == nullptr) host = new MessageBarHost(front);  // owned by the dialog
    } else {
        host = MessageBarHost::of(this);
    }
    host->hideCurrent();
    // The action captures the truck as it was before the write, which is what the undo writes
    // back, and a QPointer to the screen, since the button may be pressed later.
    host->show(MessageContent{.text = QStringLiteral(u"الحالة الآن: ") + next->nameAr,
                              .failure = false,
                              .action = MessageAction{QStringLiteral(u"تراجع"),
                                                      [context, notifier, truck] { _undo(context, notifier, truck); }},
                              .duration = kUndoFor});
}

// --- details ---

QCoro::Task<void> TruckMatrixScreen::details(Delivery truck) {
    // The dialog works on this copy of the week, so a reload while it is open does not change its
    // data.
    const std::optional<TruckWeek> week = actionableWeek();
    if (!week) co_return;
    QPointer<TruckMatrixScreen> self = this;
    const std::optional<TruckDetailsResult> answer = co_await showTruckDetails(this, truck, *week);
    if (!self || !answer) co_return;
    const std::shared_ptr<TruckWeekNotifier> notifier = scope_.container().read(truckWeekProvider.notifier());
    // The answer is one of two kinds. Removing asks once more and returns from inside this branch.
    if (std::holds_alternative<TruckDetailsRemove>(*answer)) {
        const bool yes = co_await confirmAction(
            this,
            QStringLiteral(u"للعربيات المضافة بالخطأ فقط. العربية التي لن تأتي تُلغى بدلاً من حذفها، فتبقى في الجدول."),
            QStringLiteral(u"حذف العربية؟"));
        if (!self || !yes) co_return;
        auto remove = [notifier, truck] { return notifier->remove(truck); };
        // Named before the co_await, like the picker's options in pickWeek.
        GuardOptions options{.successMessage = QStringLiteral(u"تم حذف العربية")};
        co_await runGuarded(this, std::move(remove), std::move(options));
        co_return;
    }
    // The removal has returned above, so the variant holds the save here and std::get cannot
    // throw.
    const TruckDetailsSave save = std::get<TruckDetailsSave>(*answer);
    auto write = [notifier, truck, save] {
        return notifier->saveDetails(truck, save.statusId, save.weightTons, save.plate, save.driver, save.notes,
                                     save.priceChange);
    };
    co_await runGuarded(this, std::move(write));
}

// --- adding ---

QCoro::Task<void> TruckMatrixScreen::add(Client client, QDate day) {
    // One add per client and day at a time, dialogs included: a double click adds one truck.
    const QString key = cellKey(client.id, day);
    // The pair of client and day is taken here and given back below, around the whole of addOnce.
    // Adds for other cells can run at the same time.
    if (!actionableWeek() || adding_.contains(key)) co_return;
    QPointer<TruckMatrixScreen> self = this;
    adding_.insert(key);
    co_await addOnce(std::move(client), day);
    // Released after a cancel or a failure too. Otherwise the cell would take no more trucks until
    // the screen is made anew.
    if (self) adding_.remove(key);
}

// Asks up to two questions before it writes: price and weight, then whether to go over the plan.
// When there is no plan and the user does not see prices, the truck is added without a dialog.
QCoro::Task<void> TruckMatrixScreen::addOnce(Client client, QDate day) {
    // add() has just checked that no reload is running, so week_ is taken directly. The copy keeps
    // the plan steady while the dialogs are open.
    const std::optional<TruckWeek> week = week_;
    if (!week) co_return;
    QPointer<TruckMatrixScreen> self = this;
    ProviderContainer& container = scope_.container();
    const std::optional<PlanProgress> plan = week->planOn(client.id, day);
    const bool prices = container.read(canSeePricesProvider);
    const bool tonPlan = plan && plan->plan.unit == PlanUnit::tons;
    std::optional<double> price;
    std::optional<double> weight;
    // The weight matters for a plan in tons and the price for those who may see it. In other cases
    // both stay none in the write below.
    if (tonPlan || prices) {
        NewTruckAsk ask{.client = client, .day = day, .progress = plan, .canSeePrices = prices};
        auto readLast = [&container, id = client.id] { return container.future(lastLoadProvider(id)); };
        // The last load just fills in suggestions. If it cannot be read, the question opens
        // without them and the add goes on.
        if (const std::optional<LastLoad> last = co_await runGuarded(this, std::move(readLast))) {
            ask.lastPrice = last->price;
            ask.lastWeight = last->weight;
        }
        if (!self) co_return;
        // Plan prices are looked up by the plan's id, so a plan without one is skipped, and they
        // are not read for users who may not see prices.
        if (plan && prices && plan->plan.id) {
            auto readPrices = [&container] { return container.future(planPricesProvider); };
            if (const auto planPrices = co_await runGuarded(this, std::move(readPrices))) {
                // contains() is asked first, so a plan without a price leaves planPrice empty
                // instead of taking a default value.
                if (planPrices->contains(*plan->plan.id)) ask.planPrice = planPrices->value(*plan->plan.id);
            }
            if (!self) co_return;
        }
        const std::optional<NewTruckAnswer> answer = co_await askNewTruck(this, ask);
        if (!self || !answer) co_return;
        price = answer->pricePerTon;
        weight = answer->weightTons;
    }
    if (plan) {
        // For a plan in tons the weight just entered decides, and a blank one counts as 0. A plan
        // in another unit needs no weight: the question there is whether it is full once the next
        // truck is in.
        const bool over = tonPlan ? plan->wouldExceedWith(weight.value_or(0)) : plan->fullWithNext();
        if (over) {
            // Going over the plan is allowed after a yes, so this is a question and not a limit.
            const bool yes = co_await confirmOverPlan(this, client, *plan, weight);
            if (!self || !yes) co_return;
        }
    }
    const std::shared_ptr<TruckWeekNotifier> notifier = container.read(truckWeekProvider.notifier());
    auto write = [notifier, id = client.id, day, price, weight] { return notifier->addTruck(id, day, price, weight); };
    const std::optional<AddedTruck> added = co_await runGuarded(this, std::move(write));
    // The truck can be added and still come back with a price error, which is shown as a failure
    // of its own.
    if (self && added && !added->priceError.isEmpty()) MessageBarHost::of(this)->showFailure(added->priceError);
}

QCoro::Task<void> TruckMatrixScreen::addOnDay(QDate day) {
    const std::optional<TruckWeek> week = actionableWeek();
    if (!week) co_return;
    QPointer<TruckMatrixScreen> self = this;
    std::optional<Client> client = co_await pickClient(this, canManage(), day, *week);
    if (!self || !client) co_return;
    // An empty id marks the picker's choice of a new client, who has to be created before a truck
    // can refer to it.
    if (client->id.isEmpty()) {
        const std::optional<QString> id = co_await addClient();
        // week_ is read again because the copy taken at the start predates the new client. If the
        // current week does not have the client yet, the action ends without adding a truck.
        if (!self || !id || !week_) co_return;
        client = week_->client(*id);
        if (!client) co_return;
    }
    // add() makes its own checks, which matters here because a reload may have begun while the
    // dialogs were open.
    co_await add(*client, day);
}

// Gives the id of the new client, or none when the name prompt was cancelled or the write failed.
// The menu entries ignore it, and addOnDay goes on to add a truck with it.
QCoro::Task<std::optional<QString>> TruckMatrixScreen::addClient() {
    QPointer<TruckMatrixScreen> self = this;
    const std::optional<QString> name = co_await askClientName(this);
    if (!self || !name) co_return std::nullopt;
    const std::shared_ptr<TruckWeekNotifier> notifier = scope_.container().read(truckWeekProvider.notifier());
    auto write = [notifier, name = *name] { return notifier->addClient(name); };
    GuardOptions options{.successMessage = QStringLiteral(u"تمت إضافة ") + *name};
    co_return co_await runGuarded(this, std::move(write), std::move(options));
}

// Needs no week on screen, because the notifier does the copying. runCounted hands the copy a
// CountReport, which passes on how far it has come.
QCoro::Task<void> TruckMatrixScreen::copyPrevious() {
    QPointer<TruckMatrixScreen> self = this;
    const std::shared_ptr<TruckWeekNotifier> notifier = scope_.container().read(truckWeekProvider.notifier());
    auto copy = [notifier](CountReport count) { return notifier->copyPreviousWeek(std::move(count)); };
    const std::optional<int> added =
        co_await runCounted(this, QStringLiteral(u"جاري نسخ الأسبوع الماضي…"), std::move(copy));
    // None means the copy failed. A zero is a success with nothing to copy and gets its own text
    // below.
    if (!self || !added) co_return;
    snack(*added > 0
              ? QStringLiteral(u"تم نسخ ") + QString::number(*added) + QStringLiteral(u" عربية من الأسبوع الماضي.")
              : QStringLiteral(u"لا يوجد ما يُنسخ — الأسبوع الماضي فارغ أو تم نسخه بالفعل."));
}

QCoro::Task<void> TruckMatrixScreen::openCell(Client client, QDate day) {
    // The dialog gets the same actions_ as the views, so its buttons run the methods of this
    // screen with their checks for reloads and double taps.
    if (!actionableWeek()) co_return;
    co_await showCellTrucks(this, actions_, std::move(client), day);
}

// --- import ---

QCoro::Task<void> TruckMatrixScreen::importTable() {
    // Goes through picking, reading, checking, preview and older data before it writes. A step
    // that fails or is cancelled ends the chain, and no truck is written before importTrucks near
    // the end.
    QPointer<TruckMatrixScreen> self = this;
    ProviderContainer& container = scope_.container();
    const ImportFilePicker picker = container.read(importFilePickerProvider);
    const TruckImportReader reader = container.read(truckImportReaderProvider);
    // Both are callables supplied by providers and may be empty, in which case there is nothing to
    // run.
    if (!picker || !reader) co_return;
    // Two layers of optional: the outer is none when the guarded call failed, the inner when no
    // file was chosen. Both end here, and the double star below takes the file out.
    const std::optional<std::optional<PickedImportFile>> picked = co_await runGuarded(this, picker);
    if (!self || !picked || !*picked) co_return;
    const PickedImportFile file = **picked;
    const std::shared_ptr<TruckWeekNotifier> notifier = container.read(truckWeekProvider.notifier());
    // The reader takes the status names as an argument, so they are fetched before the file is
    // read.
    auto vocabulary = [notifier] { return notifier->statusNames(); };
    const std::optional<ImportStatusNames> names = co_await runGuarded(this, std::move(vocabulary));
    if (!self || !names) co_return;
    auto read = [reader, file, names = *names] { return reader(file, names); };
    const std::optional<TruckImport> import =
        co_await runWithProgress(this, QStringLiteral(u"جاري قراءة الملف…"), std::move(read));
    if (!self || !import) co_return;
    auto unknown = [notifier, rows = *import] { return notifier->unknownClients(rows); };
    const std::optional<QStringList> unknownNames = co_await runGuarded(this, std::move(unknown));
    if (!self || !unknownNames) co_return;
    auto missing = [notifier, rows = *import] { return notifier->missingStatusKinds(rows); };
    const std::optional<QList<ImportedKind>> missingKinds = co_await runGuarded(this, std::move(missing));
    if (!self || !missingKinds) co_return;
    // Read once and used for both the preview and the write, so unknown clients are treated the
    // way the preview said.
    const bool addMissing = canManage();
    const bool yes =
        co_await showTruckImportPreview(this, addMissing, file.name, *import, *unknownNames, *missingKinds);
    if (!self || !yes) co_return;
    // Comes after the yes, so a user who turns down the preview is not asked to download older
    // data.
    const bool ready = co_await olderDataReady(*import);
    if (!self || !ready) co_return;
    auto write = [notifier, rows = *import, addMissing](CountReport count) {
        return notifier->importTrucks(rows, addMissing, std::move(count));
    };
    const std::optional<ImportOutcome> outcome =
        co_await runCounted(this, QStringLiteral(u"جاري استيراد العربيات…"), std::move(write));
    if (!self || !outcome) co_return;
    snack(outcome->message());
    // Moves the screen to the week of the first truck in the file, so the result can be seen.
    // first() needs a list that is not empty.
    if (!import->trucks.isEmpty()) container.read(weekAnchorProvider.notifier())->goTo(import->trucks.first().date);
}

// The text says that nothing was imported. This holds because importTable writes after
// olderDataReady has given true, and this message goes with a failure.
QString TruckMatrixScreen::olderDataFailedText() {
    return QStringLiteral(u"تعذر تنزيل البيانات الأقدم الآن، فلم يُستورد شيء. تحقق من الاتصال ثم أعد الاستيراد.");
}

// True when the import may go on: no row is older than the device's data, or the older data has
// come in. False stops it, after a refusal, a failure or the loss of the screen.
QCoro::Task<bool> TruckMatrixScreen::olderDataReady(TruckImport import) {
    QPointer<TruckMatrixScreen> self = this;
    ProviderContainer& container = scope_.container();
    const std::shared_ptr<TruckWeekNotifier> notifier = container.read(truckWeekProvider.notifier());
    auto older = [notifier, import] { return notifier->rowsBeforeWindow(import); };
    const std::optional<RowsBeforeWindow> rows = co_await runGuarded(this, std::move(older));
    if (!self || !rows) co_return false;
    if (rows->count == 0) co_return true;
    const std::optional<SessionControls> controls = container.read(sessionControlsProvider);
    const QPointer<SyncDatabase> database = container.read(activeSyncProvider);
    // Without the session's controls or an active sync database the older data cannot be fetched,
    // so the user is told and the import stops.
    if (!controls || !database) {
        snack(TruckWeekNotifier::olderRowsText());
        co_return false;
    }
    const bool switchOn = co_await askOlderDataForImport(this, *rows);
    if (!self || !switchOn) co_return false;
    // The duplicate check needs the trucks of those days on the device: they come with the next full sync.
    auto download = [controls = *controls, database]() -> QCoro::Task<void> {
        // Only a sync that ends after the running stream has stopped can hold the older trucks.
        co_await controls.disconnect();
        // Taken after the disconnect and before the switch. If the old stream's last sync ended at
        // second 5 and this is second 6, that sync does not count, while one that ends at second
        // 90 does.
        const QDateTime since = QDateTime::currentDateTimeUtc();
        co_await controls.setOlderData(true);
        bool in = false;
        // The database can go away during the waits above. in then stays false, and the switch is
        // turned back as after a timeout.
        if (database) in = co_await waitForFullSyncAfter(*database, since, kOlderDataWait);
        if (in) co_return;
        // Left on, a second try would find the switch on and import before the old trucks are in.
        co_await controls.setOlderData(false);
        // Thrown after the switch is back off, so the download ends as a failure with a text meant
        // for the user.
        throw UserMessage(olderDataFailedText());
    };
    const bool done =
        co_await runWithProgress(this, QStringLiteral(u"جاري تنزيل البيانات الأقدم…"), std::move(download));
    // Both must hold: the data is in and the screen that goes on with the import still exists.
    const bool ready = done && !self.isNull();
    co_return ready;
}

}  // namespace tarvesk
