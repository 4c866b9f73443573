#include "base/features/stopwatch/daily_sheet_screen.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/state/provider_container.h"
#include "base/core/theme/app_theme.h"
#include "base/core/utils/date_utils_x.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/run_detached.h"
#include "base/data/services/tables/session_tables.h"
#include "base/features/export/export_actions.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/stopwatch/scrolling_page.h"
#include "base/features/stopwatch/session_dialogs.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/date_picker.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/styling.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/sessions/production_today_provider.h"
#include "base/providers/sessions/session_providers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvesk {

namespace {

const ColorScheme& schemeOf(const QWidget* widget) {
    static const AppTheme light = AppTheme::light();
    static const AppTheme dark = AppTheme::dark();
    return (SignalColors::of(widget) == SignalColors::dark() ? dark : light).scheme();
}

}  // namespace

SheetTable::SheetTable(const ExportTable& table, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("SheetTable"));
    const ColorScheme& s = schemeOf(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(1, 1, 1, 1);
    grid->setSpacing(1);  // the page shows through as the one-pixel borders
    setAutoFillBackground(true);
    QPalette borders = palette();
    borders.setColor(QPalette::Window, s.outlineVariant);
    setPalette(borders);
    columns_ = int(table.headers.size());
    rows_ = int(table.rows.size()) + 1;
    const auto cell = [&](const QString& text, bool bold, const QColor& fill, int row, int column) {
        auto* label = Styling::label(text, TextRole::bodyMedium, this);
        label->setObjectName(QStringLiteral("SheetCell_%1_%2").arg(row).arg(column));
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(10, 6, 10, 6);
        // The theme's style sheet sets the text style's weight; the cell's own rule comes after it.
        label->setStyleSheet(
            QStringLiteral("background-color: %1; font-weight: %2;").arg(fill.name()).arg(bold ? 700 : 400));
        grid->addWidget(label, row, column);
    };
    for (int c = 0; c < columns_; ++c) cell(table.headers.at(c), true, s.primaryContainer, 0, c);
    for (int r = 0; r < table.rows.size(); ++r) {
        const QList<ExportCell>& cells = table.rows.at(r);
        for (int c = 0; c < columns_; ++c) {
            const ExportCell* e = c < cells.size() ? &cells.at(c) : nullptr;
            const bool running = e && e->tone == CellTone::running;
            cell(e ? e->text : QString(), e && e->bold, running ? s.tertiaryContainer : s.surface, r + 1, c);
        }
    }
}

QString SheetTable::cellText(int row, int column) const {
    const auto* label = findChild<QLabel*>(QStringLiteral("SheetCell_%1_%2").arg(row).arg(column));
    return label ? label->text() : QString();
}

DailySheetScreen::DailySheetScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("DailySheetScreen"));
    const ScrollingPage frame = buildScrollingPage(this, QStringLiteral(u"ورقة اليوم"), true);
    content_ = frame.content;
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

    ProviderContainer* shared = &container;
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

    now_.emplace(scope_, [this] {
        if (sessions_.valueOrNull() && std::any_of(sessions_.valueOrNull()->begin(), sessions_.valueOrNull()->end(),
                                                   [](const CookSession& s) { return !s.endedAt; }))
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

QDate DailySheetScreen::today() const { return scope_.container().read(sheetDayProvider.notifier())->today(); }

QString DailySheetScreen::fileBase() const { return QStringLiteral(u"ورقة_التشغيل_") + DateUtilsX::toIsoDate(day_); }

void DailySheetScreen::watchDay(const QDate& day) {
    day_ = day;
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
    DatePickerOptions options{QDate(2020, 1, 1), today(), day_};
    const std::optional<QDate> picked = co_await pickDate(this, options);
    if (self && picked) scope_.container().read(sheetDayProvider.notifier())->set(*picked);
}

void DailySheetScreen::refresh() {
    if (!day_.isValid()) return;
    const bool isToday = day_ >= today();
    calendar_->setText(Fmt::dayAr(day_) + u' ' + Fmt::date(day_));
    todayButton_->setVisible(!isToday);
    next_->setEnabled(!isToday);

    const std::optional<QList<CookSession>> sessions = sessions_.valueOrNull();
    const qint64 now = now_ ? now_->value() : QDateTime::currentMSecsSinceEpoch();
    sheet_.reset();
    if (sessions) sheet_ = SessionTables::dailySheetTable(day_, machines_, *sessions, now);

    ExportMenuActions actions;
    if (sheet_ && sessions) {
        ProviderContainer* shared = &scope_.container();
        const QString base = fileBase();
        QHash<QString, QString> names;
        for (const CookSession& s : *sessions) {
            for (const std::optional<QString>& id : {s.startedBy, s.endedBy}) {
                if (id && names_->of(id) != UserNames::noName()) names.insert(*id, names_->of(id));
            }
        }
        const ExportTable list = SessionTables::sessionsListTable(day_, day_, *sessions, machinesById_, names, now);
        const ExportTable sheet = *sheet_;
        actions = tableExportActions(this, *shared, base, {sheet, list}, sheet);
    }
    exportMenu_->setActions(std::move(actions));
    rebuildBody();
}

void DailySheetScreen::rebuildBody() {
    QVBoxLayout* column = replaceBody(body_, content_, 12);
    const std::optional<QList<CookSession>> sessions = sessions_.valueOrNull();
    if (!sheet_ || !sessions) {
        QLabel* state = nullptr;
        if (sessions_.hasError()) {
            state = Styling::label(friendlyError(sessions_.error()), TextRole::bodyLarge, body_);
            state->setObjectName(QStringLiteral("SheetError"));
        } else {
            state = Styling::label(QStringLiteral(u"جارٍ التحميل…"), TextRole::bodyLarge, body_);
            state->setObjectName(QStringLiteral("SheetLoading"));
        }
        state->setAlignment(Qt::AlignCenter);
        state->setWordWrap(true);
        column->addStretch();
        column->addWidget(state);
        column->addStretch();
        return;
    }
    auto* intro = Styling::label(
        QStringLiteral(u"يوم الإنتاج يبدأ الساعة %1:00؛ التشغيلة تتبع اليوم الذي بدأت فيه، وتحت وقتيها الزمن الصافي.")
            .arg(startHour_),
        TextRole::bodySmall, body_);
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* sideways = new QScrollArea(body_);
    sideways->setObjectName(QStringLiteral("SheetScroll"));
    sideways->setFrameShape(QFrame::NoFrame);
    sideways->setWidgetResizable(false);
    sideways->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* table = new SheetTable(*sheet_, sideways);
    table->ensurePolished();
    for (QWidget* cell : table->findChildren<QWidget*>()) cell->ensurePolished();
    table->layout()->activate();
    table->resize(table->sizeHint());
    sideways->setWidget(table);
    sideways->setAlignment(Qt::AlignLeading | Qt::AlignTop);  // the start side: the right in Arabic
    // Its whole height, and room for the sideways scroll bar.
    sideways->setFixedHeight(table->height() + sideways->horizontalScrollBar()->sizeHint().height() + 2);
    column->addWidget(sideways);

    for (const QString& note : sheet_->notes) {
        auto* line = Styling::label(note, TextRole::bodyMedium, body_);
        line->setObjectName(QStringLiteral("SheetNote"));
        line->setWordWrap(true);
        column->addWidget(line);
    }
    column->addWidget(Styling::divider(Qt::Horizontal, body_));
    if (sessions->isEmpty()) {
        auto* none = Styling::label(QStringLiteral(u"لا توجد تشغيلات في هذا اليوم."), TextRole::bodyMedium, body_);
        none->setObjectName(QStringLiteral("NoSessions"));
        column->addWidget(none);
    }
    const qint64 now = now_->value();
    for (const CookSession& s : *sessions) column->addWidget(sessionTile(s, now, body_));
    column->addStretch();
}

QWidget* DailySheetScreen::sessionTile(const CookSession& s, qint64 now, QWidget* parent) {
    const bool flagged = s.conflictStatus == ConflictStatus::flagged;
    const bool excluded = !s.countsInStats() && !flagged;
    const AppIcon icon =
        flagged ? AppIcon::report
        : excluded
            ? AppIcon::blocked
            : CookPhaseVisuals::icon(s.sessionType == SessionType::roasting ? CookPhase::roasting : CookPhase::boiling);
    const QString end = s.endedAt ? Fmt::time(QDateTime::fromMSecsSinceEpoch(*s.endedAt)) : QStringLiteral(u"شغالة");
    const QString title = machineLabel(machinesById_, s.machineId) + QStringLiteral(" · ") + label(s.sessionType) +
                          QStringLiteral(" · ") + Fmt::time(QDateTime::fromMSecsSinceEpoch(s.startedAt)) +
                          QStringLiteral(u" ← ") + end;
    QStringList parts{QStringLiteral(u"صافي ") + Fmt::shortDuration(std::chrono::milliseconds(s.netMs(now))),
                      QStringLiteral(u"بدأها ") + names_->of(s.startedBy)};
    if (flagged) parts << QStringLiteral(u"متعارضة — تنتظر المراجعة");
    if (s.resolution) parts << label(*s.resolution);
    if (!s.notes.isEmpty()) parts << s.notes;
    auto* tile = new ListRow({.title = title, .subtitle = parts.join(QStringLiteral(" · ")), .icon = icon}, parent);
    tile->setObjectName(QStringLiteral("SessionTile_") + s.id);
    tile->setProperty("excluded", excluded);
    tile->setClickable(true);
    if (excluded) {
        for (QLabel* l : tile->findChildren<QLabel*>()) {
            if (l->text() != title) continue;
            QFont f = l->font();
            f.setStrikeOut(true);
            l->setFont(f);
        }
    }
    auto* chevron = new QLabel(tile);
    chevron->setPixmap(
        AppIcons::pixmap(AppIcon::chevronForward, 20, SignalColors::of(this).inkMuted, devicePixelRatioF()));
    tile->setTrailing(chevron);
    ProviderContainer* shared = &scope_.container();
    const QString id = s.id;
    QPointer<DailySheetScreen> self(this);
    connect(tile, &ListRow::clicked, this, [self, shared, id] {
        runDetached(
            [self, shared, id]() -> QCoro::Task<void> {
                if (self) co_await showSessionDetails(self.data(), *shared, id);
            },
            "Session details");
    });
    return tile;
}

}  // namespace tarvesk
