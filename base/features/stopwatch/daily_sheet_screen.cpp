/*
 * Shows one production day as a sheet with notes and a tile per session. The day buttons write to
 * the shared day provider; its watch leads to watchDay, which subscribes to that day's sessions.
 * Sessions, machines, names, settings and the clock feed refresh, which updates the day bar and
 * then shows loading or failure, or hands copies of the data to a worker. What the worker builds
 * passes through showDay and showBody into widgets made once in the constructor. The counter
 * refreshes_ joins the two halves: a result that belongs to an outdated refresh is dropped.
 */
#include "base/features/stopwatch/daily_sheet_screen.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/state/provider_container.h"
#include "base/core/theme/app_theme.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/local_clock.h"
#include "base/core/utils/run_detached.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/services/tables/session_tables.h"
#include "base/features/export/export_actions.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/widgets/scrolling_page.h"
#include "base/features/stopwatch/session_dialogs.h"
#include "base/features/stopwatch/session_visuals.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/date_picker.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/styling.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/sessions/production_today_provider.h"
#include "base/providers/sessions/session_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {

// The widgets are built first and the watches come last, because the callbacks lead to refresh,
// which uses the day bar, the table and the state label. The day is watched after names_ is
// filled, so refresh can dereference names_ once day_ is valid.
DailySheetScreen::DailySheetScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("DailySheetScreen"));
    const ScrollingPage frame = buildScrollingPage(this, QStringLiteral(u"ورقة اليوم"), true);
    exportMenu_ = new ExportMenuButton(container, {}, frame.bar);
    frame.bar->addAction(exportMenu_);

    // The day bar sits above the scrolling body.
    auto* dayBar = new QWidget(this);
    dayBar->setObjectName(QStringLiteral("DayBar"));
    auto* row = new QHBoxLayout(dayBar);
    row->setContentsMargins(8, 4, 8, 4);
    previous_ = barAction(AppIcon::chevronBack, QStringLiteral(u"اليوم السابق"), QStringLiteral("PreviousDay"), dayBar);
    calendar_ = Styling::button(QString(), QStringLiteral("text"), dayBar);
    calendar_->setObjectName(QStringLiteral("DayPicker"));
    calendar_->setIcon(AppIcons::icon(AppIcon::calendar, SignalColors::of(this).accent));
    todayButton_ = Styling::button(QStringLiteral(u"اليوم"), QStringLiteral("outlined"), dayBar);
    todayButton_->setObjectName(QStringLiteral("TodayButton"));
    next_ = barAction(AppIcon::chevronForward, QStringLiteral(u"اليوم التالي"), QStringLiteral("NextDay"), dayBar);
    row->addWidget(previous_);
    row->addStretch();
    row->addWidget(calendar_);
    row->addWidget(todayButton_);
    row->addStretch();
    row->addWidget(next_);
    if (auto* column = qobject_cast<QVBoxLayout*>(layout())) column->insertWidget(1, dayBar);

    // Loading or the failure, centred.
    stateView_ = new QWidget(frame.content->parentWidget());
    auto* stateColumn = new QVBoxLayout(stateView_);
    stateColumn->setContentsMargins(0, 0, 0, 0);
    state_ = Styling::label(QString(), TextRole::bodyLarge, stateView_);
    state_->setAlignment(Qt::AlignCenter);
    state_->setWordWrap(true);
    stateColumn->addStretch();
    stateColumn->addWidget(state_);
    stateColumn->addStretch();
    frame.content->addWidget(stateView_, 1);

    // The sheet and the list, made once; their contents follow the data.
    dataView_ = new QWidget(frame.content->parentWidget());
    auto* data = new QVBoxLayout(dataView_);
    data->setContentsMargins(0, 0, 0, 0);
    data->setSpacing(12);
    intro_ = Styling::label(QString(), TextRole::bodySmall, dataView_);
    intro_->setWordWrap(true);
    data->addWidget(intro_);
    table_ = new SheetTable(ExportTable{}, dataView_);
    data->addWidget(table_);
    notes_ = new SheetNotesList(dataView_);
    data->addWidget(notes_);
    data->addWidget(Styling::divider(Qt::Horizontal, dataView_));
    // The handlers outlive this constructor, so they keep a pointer to the container, which must
    // live at least as long as the screen.
    ProviderContainer* shared = &container;
    QPointer<DailySheetScreen> self(this);
    tiles_ = new SessionTileList(
        [self, shared](const QString& id) {
            runDetached(
                [self, shared, id]() -> QCoro::Task<void> {
                    if (self) co_await showSessionDetails(self.data(), *shared, id);
                },
                "Session details");
        },
        dataView_);
    data->addWidget(tiles_);
    data->addStretch();
    frame.content->addWidget(dataView_, 1);
    table_->scrollWithPage(frame.scroll);
    notes_->scrollWithPage(frame.scroll);
    tiles_->scrollWithPage(frame.scroll);
    // showBody takes the hidden state as the sign that the page must be laid out before the lists
    // receive rows, and the first loaded day needs that step.
    dataView_->hide();

    // The arrows change the shared day, not day_. The new day comes back through the watch on
    // sheetDayProvider below, the same path that the today button and the picker take.
    connect(previous_, &QToolButton::clicked, this, [shared] { shared->read(sheetDayProvider.notifier())->shift(-1); });
    connect(next_, &QToolButton::clicked, this, [shared] { shared->read(sheetDayProvider.notifier())->shift(1); });
    connect(todayButton_, &QPushButton::clicked, this, [shared] {
        auto notifier = shared->read(sheetDayProvider.notifier());
        notifier->set(notifier->today());
    });
    connect(calendar_, &QPushButton::clicked, this, [this] {
        QPointer<DailySheetScreen> self(this);
        runDetached(
            [self]() -> QCoro::Task<void> {
                if (self) co_await self->chooseDay();
            },
            "Daily sheet day");
    });

    // A tick rebuilds the sheet just while some session of the day has no end, since its net time
    // then grows with the clock. A day of finished sessions costs no more than this search.
    now_.emplace(scope_, [this] {
        // One copy of the list: both ends of the search must come from the same one.
        const std::optional<QList<CookSession>> sessions = sessions_.valueOrNull();
        if (sessions && std::any_of(sessions->begin(), sessions->end(), [](const CookSession& s) { return !s.endedAt; }))
            refresh();
    });
    names_.emplace(scope_, [this] { refresh(); });
    scope_.watch(machinesProvider, [this](const AsyncValue<QList<Machine>>& machines) {
        machines_ = machines.valueOrNull().value_or(QList<Machine>());
        refresh();
    });
    scope_.watch(machinesByIdProvider, [this](const MachinesById& byId) {
        machinesById_ = byId;
        refresh();
    });
    scope_.watch(currentSettingsProvider, [this](const AppSettings& settings) {
        startHour_ = settings.productionDayStartHour;
        refresh();
    });
    scope_.watch(sheetDayProvider, [this](const QDate& day) { watchDay(day); });
    // Past the day start the next day opens up: "today" and the step forward follow it.
    scope_.watch(productionTodayProvider, [this](const QDate&) { refresh(); });
}

// Asks the day notifier, not the calendar, because a production day begins at a set hour: with a
// start at 7, the time 03:00 still belongs to the day before.
QDate DailySheetScreen::today() const { return scope_.container().read(sheetDayProvider.notifier())->today(); }

QString DailySheetScreen::fileBase() const { return QStringLiteral(u"ورقة_التشغيل_") + DateUtilsX::toIsoDate(day_); }

void DailySheetScreen::watchDay(const QDate& day) {
    day_ = day;
    // Dropping the old sessions first keeps the previous day's rows from appearing under the new
    // date. Until the new subscription delivers, refresh finds no value and shows the loading
    // state.
    sessions_ = AsyncValue<QList<CookSession>>();
    daySubscription_ = scope_.container().listen(
        daySessionsProvider(day),
        [this](const AsyncValue<QList<CookSession>>& sessions) {
            sessions_ = sessions;
            refresh();
        },
        true);
    refresh();
}

QCoro::Task<void> DailySheetScreen::chooseDay() {
    const QPointer<DailySheetScreen> self(this);
    // The range ends at the current production day, in line with the forward arrow, which is
    // disabled there. The screen may be destroyed while the picker is open, so self is checked
    // before scope_ is used.
    DatePickerOptions options{QDate(2020, 1, 1), today(), day_};
    const std::optional<QDate> picked = co_await pickDate(this, options);
    if (self && picked) scope_.container().read(sheetDayProvider.notifier())->set(*picked);
}

namespace {

// What the day shows, built from plain data on a worker: the sheet and the sessions' tiles.
struct DayBody {
    ExportTable sheet;
    QList<SessionTileLook> tiles;
    QList<int> columnWidths;  // of the sheet
};

// Runs on a worker, so it takes what it needs as arguments and touches no widget or member.
// Flagged is decided first: such a session may not count in the statistics either, but it should
// read as waiting for review, not as excluded.
SessionTileLook tileLook(const CookSession& s, qint64 now, const ColorScheme& scheme, const MachinesById& machines,
                         const UserNames& names, LocalClock& clocks) {
    const bool flagged = s.conflictStatus == ConflictStatus::flagged;
    SessionTileLook look;
    look.id = s.id;
    look.excluded = !s.countsInStats() && !flagged;
    if (flagged) {
        look.icon = AppIcon::report;
        look.iconColor = scheme.error;
    } else if (look.excluded) {
        look.icon = AppIcon::blocked;
        look.iconColor = scheme.outline;
    } else {
        look.icon =
            CookPhaseVisuals::icon(s.sessionType == SessionType::roasting ? CookPhase::roasting : CookPhase::boiling);
    }
    const QString end = s.endedAt ? clocks.timeOf(*s.endedAt) : QStringLiteral(u"شغالة");
    look.title = machineLabel(machines, s.machineId) + QStringLiteral(" · ") + label(s.sessionType) +
                 QStringLiteral(" · ") + clocks.timeOf(s.startedAt) +
                 QStringLiteral(u" ← ") + end;
    look.net = QStringLiteral(u"صافي ") + Fmt::shortDuration(std::chrono::milliseconds(s.netMs(now)));
    look.rest << QStringLiteral(u"بدأها ") + names.of(s.startedBy);
    if (flagged) look.rest << QStringLiteral(u"متعارضة — تنتظر المراجعة");
    if (s.resolution) look.rest << label(*s.resolution);
    if (!s.notes.isEmpty()) look.rest << s.notes;
    return look;
}

}  // namespace

// Updates the day bar at once and the body later, when the worker is done. Names, machines or
// settings may arrive before a day is set; the call then does nothing.
void DailySheetScreen::refresh() {
    if (!day_.isValid()) return;
    // Raised before the early return below, so that switching to a day that is still loading also
    // outdates a build in progress. For example, refresh 5 is on the worker and a day change makes
    // the counter 6; when 5 comes back, the numbers differ and its result is dropped.
    const quint64 refresh = ++refreshes_;
    // A day past today is treated like today, so the forward arrow stays off there too.
    const bool isToday = day_ >= today();
    calendar_->setText(Fmt::dayAr(day_) + u' ' + Fmt::date(day_));
    todayButton_->setVisible(!isToday);
    next_->setEnabled(!isToday);

    const std::optional<QList<CookSession>> sessions = sessions_.valueOrNull();
    if (!sessions) {
        // The old sheet and its export actions go as well, otherwise the menu could still export
        // the day shown before.
        sheet_.reset();
        exportMenu_->setActions(ExportMenuActions());
        showState();
        return;
    }
    const qint64 now = now_ ? now_->value() : QDateTime::currentMSecsSinceEpoch();
    // A large day's texts take the UI thread too long (local times of thousands of sessions): they are
    // built on a worker, and shown only if no newer refresh began meanwhile.
    const QPointer<DailySheetScreen> self(this);
    // The task works on copies, because the members can change while the worker runs. One value of
    // now serves the sheet, the tiles and the later workbook list, so their running times agree.
    runDetached(
        [self, refresh, day = day_, machines = machines_, byId = machinesById_, names = *names_,
         scheme = Styling::theme(this).scheme(), widths = table_->widths(), daySessions = *sessions,
         now]() -> QCoro::Task<void> {
            auto build = [day, machines, byId, names, scheme, widths, daySessions, now] {
                DayBody body{SessionTables::dailySheetTable(day, machines, daySessions, now), {}, {}};
                // The cells are measured here, not on the UI thread: thousands of them on a large day.
                SheetWidths measure = widths;
                body.columnWidths = measure.columnsOf(body.sheet);
                body.tiles.reserve(daySessions.size());
                LocalClock clocks;
                for (const CookSession& s : daySessions) body.tiles << tileLook(s, now, scheme, byId, names, clocks);
                return body;
            };
            DayBody body = co_await runOffMainThread(std::move(build));
            // The screen may be gone or a newer refresh begun by now. self is tested first, as the
            // counter is one of its members.
            if (!self || self->refreshes_ != refresh) co_return;
            self->showDay(std::move(body.sheet), body.columnWidths, body.tiles, daySessions, now);
        },
        "Daily sheet");
}

void DailySheetScreen::showDay(ExportTable sheet, const QList<int>& columnWidths, const QList<SessionTileLook>& tiles,
                               const QList<CookSession>& sessions, qint64 now) {
    sheet_ = std::move(sheet);
    const QString base = fileBase();
    ExportMenuActions actions = tableExportActions(this, scope_.container(), base, {*sheet_}, *sheet_);
    // The workbook's list of the sessions is written when asked for: a large day takes its time, and a
    // running day would write it again every minute.
    const QPointer<DailySheetScreen> self(this);
    // Replaces just the workbook action, adding the session list as a second sheet. It keeps the
    // sheet, sessions and instant of this refresh, so the file matches them, while user and
    // machine names are looked up at the click.
    actions.onExcel = [self, sheet = *sheet_, base, day = day_, daySessions = sessions, now] {
        if (!self) return;
        const ExportTable list = self->sessionsList(day, daySessions, now);
        tableExportActions(self.data(), self->scope_.container(), base, {sheet, list}, sheet).onExcel();
    };
    exportMenu_->setActions(std::move(actions));
    showBody(tiles, columnWidths);
}

// Collects the names of starters and enders by id. A running session without an ender is skipped
// for that field, and an id that still resolves to the placeholder name stays out of the map.
ExportTable DailySheetScreen::sessionsList(const QDate& day, const QList<CookSession>& sessions, qint64 now) const {
    QHash<QString, QString> names;
    for (const CookSession& s : sessions) {
        for (const std::optional<QString>& id : {s.startedBy, s.endedBy}) {
            if (id && names_->of(id) != UserNames::noName()) names.insert(*id, names_->of(id));
        }
    }
    return SessionTables::sessionsListTable(day, day, sessions, machinesById_, names, now);
}

// Called when the sessions have no value: an error shows its text, and without one the day counts
// as loading. The object name changes along, so the two states can be told apart.
void DailySheetScreen::showState() {
    if (sessions_.hasError()) {
        state_->setText(friendlyError(sessions_.error()));
        state_->setObjectName(QStringLiteral("SheetError"));
    } else {
        state_->setText(QStringLiteral(u"جارٍ التحميل…"));
        state_->setObjectName(QStringLiteral("SheetLoading"));
    }
    dataView_->hide();
    stateView_->show();
}

void DailySheetScreen::showBody(const QList<SessionTileLook>& tiles, const QList<int>& columnWidths) {
    if (dataView_->isHidden()) {
        // Shown and laid out before its lists take the day's rows, so that they measure them once, at the
        // width they have, and make only the rows the page shows.
        stateView_->hide();
        dataView_->show();
        // Lays the page out now instead of in a later pass of the event loop, so that the table,
        // notes and tiles filled below meet their real width.
        if (QLayout* page = dataView_->parentWidget()->layout()) page->activate();
    }
    intro_->setText(
        QStringLiteral(u"يوم الإنتاج يبدأ الساعة %1:00؛ التشغيلة تتبع اليوم الذي بدأت فيه، وتحت وقتيها الزمن الصافي.")
            .arg(startHour_));
    table_->setTable(*sheet_, columnWidths);
    notes_->setNotes(sheet_->notes);
    showTiles(tiles);
}

void DailySheetScreen::showTiles(const QList<SessionTileLook>& tiles) {
    tiles_->setTiles(tiles);
    // The empty-day label is made when first needed and afterwards just shown or hidden. Inserting
    // it at the index of tiles_ puts it directly above the list.
    if (tiles.isEmpty() && !noSessions_) {
        noSessions_ = Styling::label(QStringLiteral(u"لا توجد تشغيلات في هذا اليوم."), TextRole::bodyMedium, dataView_);
        noSessions_->setObjectName(QStringLiteral("NoSessions"));
        auto* column = static_cast<QVBoxLayout*>(dataView_->layout());
        column->insertWidget(column->indexOf(tiles_), noSessions_);
    }
    if (noSessions_) noSessions_->setVisible(tiles.isEmpty());
}

}  // namespace tarvesk
