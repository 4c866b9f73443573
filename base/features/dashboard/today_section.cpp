/*
 * Builds a live view of today: a tile per active machine, a chip counting conflicting sessions,
 * and today's trucks with the late ones listed. TodaySection creates the parts its Shown flags ask
 * for, subscribes to their providers and stores what arrives; showMachines makes the tiles, while
 * refreshConflicts and refreshTrucks redraw from the stored values. A CookerTile has its own
 * subscriptions and turns session, targets, alert minutes and clock into a ring, text lines and a
 * border. In both classes the refresh methods do nothing until ready_ is set at the end of the
 * constructor.
 */
#include "base/features/dashboard/today_section.h"

#include "base/core/dashboard/session_figures.h"
#include "base/core/sessions/phase_progress.h"
#include "base/core/theme/signal_colors.h"
#include "base/core/utils/fmt.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/dashboard/status_chips.h"
#include "base/features/stopwatch/session_visuals.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/progress_ring.h"
#include "base/features/widgets/show_together.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/reference/app_settings_notifier.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/sessions/flagged_sessions_provider.h"
#include "base/providers/sessions/session_providers.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace tarvesk {

namespace {

constexpr int kTileWidth = 164;
// Matches the most lines refresh() can produce: phase with time, who started it, pause, overdue
// and conflict. A sixth text would have no label to go into and would be dropped silently.
constexpr int kMaxLines = 5;
constexpr int kLateShown = 5;

// A frame that reacts to taps over its whole area. The Tappable is a child of the box and the box
// is the connection's context, so both end with it. onTap must hold a function, since it is called
// without a test.
QWidget* clickableBox(QWidget* parent, std::function<void()> onTap) {
    auto* box = new QFrame(parent);
    auto* tap = new Tappable(box);
    tap->setActive(true);
    box->setCursor(Qt::PointingHandCursor);
    QObject::connect(tap, &Tappable::tapped, box, [onTap = std::move(onTap)] { onTap(); });
    return box;
}

}  // namespace

// The initializers follow the order of the members: names_ is built on scope_, so scope_ has to
// exist first.
CookerTile::CookerTile(ProviderContainer& container, Machine machine, std::function<void()> onTap, QWidget* parent)
    : QFrame(parent),
      machine_(std::move(machine)),
      scope_(container, this),
      names_(scope_, [this] { refresh(); }),
      ring_(new ProgressRing(this, 40)),
      tap_(new Tappable(this)) {
    setObjectName(QStringLiteral("CookerTile"));
    setFixedWidth(kTileWidth);
    setCursor(Qt::PointingHandCursor);
    tap_->setActive(true);
    connect(tap_, &Tappable::tapped, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    ElidedLabel* name = DashboardText::line(machine_.label(), this, TextRole::labelLarge);
    name->setObjectName(QStringLiteral("MachineName"));
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    column->addWidget(name);
    // The labels are created once and reused. refresh() only changes their text and visibility, so
    // a tick of the clock creates no widgets.
    for (int i = 0; i < kMaxLines; ++i) {
        ElidedLabel* line = DashboardText::line(QString(), this);
        line->setObjectName(QStringLiteral("StateLine"));
        column->addWidget(line);
        lines_.append(line);
    }
    column->addStretch(1);
    row->addLayout(column, 1);

    // The clock comes after the ring and labels it refreshes, and before ready_ is set, because
    // refresh() reads now_ as soon as a phase is running.
    now_.emplace(scope_, [this] { refresh(); });
    // Each subscription stores its value and then asks for a refresh. A callback that comes before
    // ready_ is set just stores, and the refresh() at the end of the constructor shows everything
    // together.
    scope_.watch(machineSessionProvider(machine_.id), [this](const std::optional<CookSession>& session) {
        session_ = session;
        refresh();
    });
    scope_.watch(currentTargetsProvider, [this](const TargetBook& targets) {
        targets_ = targets;
        refresh();
    });
    scope_.watch(select(currentSettingsProvider, &AppSettings::boilingAlertMinutes), [this](int minutes) {
        boilingAlert_ = minutes;
        refresh();
    });
    scope_.watch(select(currentSettingsProvider, &AppSettings::pressurizingAlertMinutes), [this](int minutes) {
        pressurizingAlert_ = minutes;
        refresh();
    });
    ready_ = true;
    refresh();
}

// Uses isHidden() rather than isVisible(), so the lines are reported even while the tile itself is
// not on screen. The texts are the full ones, not the shortened ones drawn in a narrow tile.
QStringList CookerTile::stateLines() const {
    QStringList shown;
    for (const ElidedLabel* line : lines_) {
        if (!line->isHidden()) shown << line->fullText();
    }
    return shown;
}

// Recomputes the whole tile from the stored values, so it can be called for any change and in any
// order. It collects the texts first and then spreads them over the fixed labels.
void CookerTile::refresh() {
    if (!ready_) return;
    const SignalColors colors = SignalColors::of(this);
    const std::optional<SessionPhase> phase = session_ ? session_->currentPhase() : std::nullopt;
    QStringList texts;
    bool overdue = false;
    // Covers both a machine without a session and a session without a current phase: the ring
    // shows just the power icon and one line says it is stopped. overdue stays false, so a red
    // border left from before is cleared below.
    if (!phase) {
        ring_->showIconOnly(colors.neutral.color, AppIcon::power);
        texts << QStringLiteral(u"متوقفة");
    } else {
        const qint64 now = now_->value();
        // The usual time depends on machine, session type and phase. It goes into PhaseProgress
        // together with both alert limits, and that result decides the fraction and whether the
        // phase is over.
        const std::optional<TargetRange> range =
            SessionFigures::usualTime(targets_, machine_.id, session_->sessionType, phase->phase);
        const PhaseProgress progress = PhaseProgress::of(*phase, now, boilingAlert_, pressurizingAlert_, range);
        overdue = progress.over;
        const std::optional<PhasePause> pause = phase->openPause();
        const QColor color = overdue ? colors.danger.color : CookPhaseVisuals::color(phase->phase, colors);
        // A phase without a fraction shows an empty ring. A pause changes the icon but not the
        // color, so a paused phase that is overdue still shows in the danger color.
        ring_->showProgress(progress.fraction.value_or(0), color,
                            pause ? AppIcon::pause : CookPhaseVisuals::icon(phase->phase));
        // A roasting session is named by its type, whatever its phase; other sessions are named by
        // the phase.
        const QString phaseText =
            session_->sessionType == SessionType::roasting ? QStringLiteral(u"تحميص") : label(phase->phase);
        texts << phaseText + QStringLiteral(u" · ") + Fmt::shortDuration(std::chrono::milliseconds(phase->netMs(now)));
        texts << names_.of(session_->startedBy);
        if (pause) texts << QStringLiteral(u"متوقفة: ") + label(pause->reason);
        if (overdue) texts << QStringLiteral(u"تجاوزت الوقت");
        if (session_->conflictStatus == ConflictStatus::flagged) texts << QStringLiteral(u"⚠ متعارضة");
    }
    // The first texts.size() labels are shown and the rest hidden. With phase, name and overdue,
    // labels 0 to 2 are filled and 3 and 4 disappear.
    for (int i = 0; i < lines_.size(); ++i) {
        lines_[i]->setVisible(i < texts.size());
        if (i < texts.size()) lines_[i]->setFullText(texts[i]);
    }
    // The frame's own painting depends on overdue_ for its border, so a repaint is asked for when
    // that changes and not on each tick.
    if (overdue != overdue_) {
        overdue_ = overdue;
        update();
    }
}

void CookerTile::paintEvent(QPaintEvent*) {
    const AppTheme theme = Styling::theme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centered on the outline, so the box is inset by half its width to keep the stroke
    // inside the widget. At width 2 a tile 164 wide draws its box from 1 to 163; at width 1 the
    // inset is 0.5.
    const qreal width = overdue_ ? 2 : 1;
    painter.setPen(QPen(overdue_ ? theme.colors().danger.color : theme.scheme().outlineVariant, width));
    painter.setBrush(theme.scheme().surface);
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.drawRoundedRect(box, 10, 10);
    // The overlay is painted over the background with the same rounded box, so its corners match.
    // A fully transparent overlay is skipped.
    const QColor overlay = tap_->overlay();
    if (overlay.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(box, 10, 10);
    }
}

// Widgets are built first and subscriptions made afterwards, since the callbacks write into those
// widgets. A part that is not shown keeps null pointers and gets no subscription.
TodaySection::TodaySection(ProviderContainer& container, Shown shown, OpenTab openTab, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      shown_(shown),
      openTab_(std::move(openTab)) {
    setObjectName(QStringLiteral("TodaySection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (shown_.machines) {
        machines_ = new QWidget(this);
        machines_->setObjectName(QStringLiteral("MachineTiles"));
        new FlowLayout(machines_, 8, 8);
        column->addWidget(machines_);
    }
    if (shown_.conflicts) {
        // The wrapper holds the 10 pixel gap above the chip. Hiding the wrapper instead of the
        // chip removes the gap too.
        conflicts_ = new QWidget(this);
        auto* box = new QVBoxLayout(conflicts_);
        box->setContentsMargins(0, 10, 0, 0);
        conflictsChip_ = Styling::button(QString(), QStringLiteral("outlined"), conflicts_);
        conflictsChip_->setObjectName(QStringLiteral("ConflictsChip"));
        conflictsChip_->setIcon(AppIcons::icon(AppIcon::warning, Styling::theme(this).scheme().error));
        conflictsChip_->setIconSize(QSize(18, 18));
        connect(conflictsChip_, &QPushButton::clicked, this, [this] { openTab_(QStringLiteral("operations")); });
        box->addWidget(conflictsChip_, 0, Qt::AlignLeading);
        conflicts_->hide();
        column->addWidget(conflicts_);
    }
    if (shown_.trucks) buildTrucks(column);

    if (shown_.machines) {
        scope_.watch(activeMachinesProvider, [this](const QList<Machine>& machines) { showMachines(machines); });
    }
    if (shown_.conflicts) {
        scope_.watch(flaggedSessionsProvider, [this](const AsyncValue<QList<CookSession>>& flagged) {
            // While there is no value, the last count stays on the chip instead of falling to
            // zero.
            if (!flagged.hasValue()) return;
            flagged_ = int(flagged.value().size());
            refreshConflicts();
        });
    }
    if (shown_.trucks) {
        scope_.watch(truckStatsProvider(StatsRange::today), [this](const AsyncValue<TruckStats>& stats) {
            keepLatest(stats_, stats);
            refreshTrucks();
        });
        scope_.watch(statusBookProvider, [this](const StatusBook& book) {
            statuses_ = book;
            refreshTrucks();
        });
        scope_.watch(clientsProvider, [this](const AsyncValue<QList<Client>>& clients) {
            if (!clients.hasValue()) return;
            // The map is rebuilt from the full list, so clients no longer in it lose their entry.
            clientNames_.clear();
            for (const Client& client : clients.value()) clientNames_.insert(client.id, client.nameAr);
            refreshTrucks();
        });
    }
    ready_ = true;
    refreshConflicts();
    refreshTrucks();
}

// Rebuilds all tiles when the list of machines changes and leaves them alone otherwise, so that
// running tiles keep their state.
void TodaySection::showMachines(const QList<Machine>& machines) {
    QStringList ids;
    // The key joins id and label, for example "m1|Cooker 1", so a renamed machine or a new order
    // also causes a rebuild. Other changes to a machine do not.
    for (const Machine& machine : machines) ids << machine.id + QLatin1Char('|') + machine.label();
    // machineIds_ starts empty, so a first empty list would look unchanged. The second test lets
    // it through to put up the message that there are no machines.
    if (ids == machineIds_ && !machineIds_.isEmpty()) return;
    machineIds_ = ids;
    const ShowTogether together(machines_);
    QLayout* flow = machines_->layout();
    Styling::clearLayout(flow);
    if (machines.isEmpty()) {
        flow->addWidget(DashboardText::muted(QStringLiteral(u"لا توجد ماكينات بعد."), machines_));
        return;
    }
    ProviderContainer& container = scope_.container();
    for (const Machine& machine : machines) {
        // The tiles are children of machines_, which belongs to this section, so the captured this
        // outlives them.
        flow->addWidget(new CookerTile(
            container, machine, [this] { openTab_(QStringLiteral("operations")); }, machines_));
    }
}

// Builds the truck part once with all its states side by side; refreshTrucks() later chooses which
// of them are visible.
void TodaySection::buildTrucks(QVBoxLayout* column) {
    trucks_ = new QWidget(this);
    trucks_->setObjectName(QStringLiteral("TodayTrucks"));
    auto* box = new QVBoxLayout(trucks_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(DashboardText::subtitle(QStringLiteral(u"عربيات اليوم"), trucks_));
    trucksLoading_ = DashboardText::loading(trucks_);
    box->addWidget(trucksLoading_);
    noTrucks_ = DashboardText::muted(QStringLiteral(u"لا توجد عربيات اليوم."), trucks_);
    box->addWidget(noTrucks_);
    chips_ = new StatusChips(8, trucks_);
    box->addWidget(chips_);

    // late_ carries the gap above the box. The gap disappears with it and is not part of the
    // clickable area.
    late_ = new QWidget(trucks_);
    auto* lateArea = new QVBoxLayout(late_);
    lateArea->setContentsMargins(0, 8, 0, 0);
    QWidget* late = clickableBox(late_, [this] { openTab_(QStringLiteral("trucks")); });
    late->setObjectName(QStringLiteral("LateTrucks"));
    lateArea->addWidget(late);
    auto* lines = new QVBoxLayout(late);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    lateHeading_ = Styling::label(QString(), TextRole::bodyMedium, late);
    lateHeading_->setObjectName(QStringLiteral("LateHeading"));
    lateHeading_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(Styling::theme(this).scheme().error.name()));
    lines->addWidget(lateHeading_);
    // The late lines get a column of their own, so adding and removing them cannot disturb the
    // heading above or the "more" label below.
    auto* lateList = new QWidget(late);
    auto* listColumn = new QVBoxLayout(lateList);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    lateLines_.emplace(listColumn);
    lines->addWidget(lateList);
    lateMore_ = DashboardText::muted(QString(), late);
    lines->addWidget(lateMore_);
    box->addWidget(late_);
    column->addWidget(trucks_);
}

void TodaySection::refreshConflicts() {
    // conflicts_ is null when the part was not asked for; the chip exists exactly when conflicts_
    // does.
    if (!ready_ || !conflicts_) return;
    conflicts_->setVisible(flagged_ > 0);
    conflictsChip_->setText(QStringLiteral(u"تشغيلات متعارضة تنتظر المراجعة: ") + QString::number(flagged_));
}

// Without stats the loading widget shows alone. With stats, either the chips or the "no trucks"
// text appears, depending on byStatus, and the late box depends separately on the late list.
void TodaySection::refreshTrucks() {
    if (!ready_ || !trucks_) return;
    trucksLoading_->setVisible(!stats_);
    noTrucks_->setVisible(stats_ && stats_->byStatus.isEmpty());
    chips_->setVisible(stats_ && !stats_->byStatus.isEmpty());
    late_->setVisible(stats_ && !stats_->late.isEmpty());
    if (!stats_) return;
    chips_->setCounts(statuses_, stats_->byStatus);
    const QList<Delivery>& trucks = stats_->late;
    // The heading counts all late trucks, while at most kLateShown are listed. With 8 late it says
    // 8, five lines follow and the last label says 3 more.
    lateHeading_->setText(QStringLiteral(u"⚠ عربيات متأخرة: ") + QString::number(trucks.size()));
    QStringList ids;
    for (qsizetype i = 0; i < std::min<qsizetype>(kLateShown, trucks.size()); ++i) ids << trucks[i].id;
    // The ids are taken from the front of the list in order, so line i belongs to trucks[i]. The
    // texts are set again each time, as names, status or date may change under the same id.
    const QList<ElidedLabel*> lines = DashboardText::syncLines(*lateLines_, ids, QStringLiteral("LateLine"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Delivery& truck = trucks[i];
        const std::optional<DeliveryStatus> status = statuses_[truck.statusId];
        const QDate day = truck.scheduledDate;
        // An unknown client or status leaves its place empty until the data arrives. Day and month
        // are written without leading zeros, so the third of July reads 3/7.
        lines[i]->setFullText(clientNames_.value(truck.clientId) + QStringLiteral(u" · ") + Fmt::dayAr(day) +
                              QLatin1Char(' ') + QString::number(day.day()) + QLatin1Char('/') +
                              QString::number(day.month()) + QStringLiteral(u" · ") +
                              (status ? status->nameAr : QString()));
    }
    // The label is hidden up to and including five trucks, so the zero or negative difference
    // computed for its text is never seen.
    lateMore_->setVisible(trucks.size() > kLateShown);
    lateMore_->setText(QStringLiteral(u"و") + QString::number(trucks.size() - kLateShown) + QStringLiteral(u" أخرى…"));
}

}  // namespace tarvesk
