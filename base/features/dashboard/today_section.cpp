#include "base/features/dashboard/today_section.h"

#include "base/core/dashboard/session_figures.h"
#include "base/core/sessions/phase_progress.h"
#include "base/core/theme/signal_colors.h"
#include "base/core/utils/fmt.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/progress_ring.h"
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
constexpr int kMaxLines = 5;
constexpr int kLateShown = 5;

QString machineName(const Machine& machine) { return machine.nameAr.isEmpty() ? machine.code : machine.nameAr; }

QWidget* clickableBox(QWidget* parent, std::function<void()> onTap) {
    auto* box = new QFrame(parent);
    auto* tap = new Tappable(box);
    tap->setActive(true);
    box->setCursor(Qt::PointingHandCursor);
    QObject::connect(tap, &Tappable::tapped, box, [onTap = std::move(onTap)] { onTap(); });
    return box;
}

}  // namespace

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
    ElidedLabel* name = DashboardText::line(machineName(machine_), this, TextRole::labelLarge);
    name->setObjectName(QStringLiteral("MachineName"));
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    column->addWidget(name);
    for (int i = 0; i < kMaxLines; ++i) {
        ElidedLabel* line = DashboardText::line(QString(), this);
        line->setObjectName(QStringLiteral("StateLine"));
        column->addWidget(line);
        lines_.append(line);
    }
    column->addStretch(1);
    row->addLayout(column, 1);

    now_.emplace(scope_, [this] { refresh(); });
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

QStringList CookerTile::stateLines() const {
    QStringList shown;
    for (const ElidedLabel* line : lines_) {
        if (!line->isHidden()) shown << line->fullText();
    }
    return shown;
}

void CookerTile::refresh() {
    if (!ready_) return;
    const SignalColors colors = SignalColors::of(this);
    const std::optional<SessionPhase> phase = session_ ? session_->currentPhase() : std::nullopt;
    QStringList texts;
    bool overdue = false;
    if (!phase) {
        ring_->showIconOnly(colors.neutral.color, AppIcon::power);
        texts << QStringLiteral(u"متوقفة");
    } else {
        const qint64 now = now_->value();
        const std::optional<TargetRange> range =
            SessionFigures::usualTime(targets_, machine_.id, session_->sessionType, phase->phase);
        const PhaseProgress progress = PhaseProgress::of(*phase, now, boilingAlert_, pressurizingAlert_, range);
        overdue = progress.over;
        const std::optional<PhasePause> pause = phase->openPause();
        const QColor color = overdue ? colors.danger.color : CookPhaseVisuals::color(phase->phase, colors);
        ring_->showProgress(progress.fraction.value_or(0), color,
                            pause ? AppIcon::pause : CookPhaseVisuals::icon(phase->phase));
        const QString phaseText =
            session_->sessionType == SessionType::roasting ? QStringLiteral(u"تحميص") : label(phase->phase);
        texts << phaseText + QStringLiteral(u" · ") + Fmt::shortDuration(std::chrono::milliseconds(phase->netMs(now)));
        texts << names_.of(session_->startedBy);
        if (pause) texts << QStringLiteral(u"متوقفة: ") + label(pause->reason);
        if (overdue) texts << QStringLiteral(u"تجاوزت الوقت");
        if (session_->conflictStatus == ConflictStatus::flagged) texts << QStringLiteral(u"⚠ متعارضة");
    }
    for (int i = 0; i < lines_.size(); ++i) {
        lines_[i]->setVisible(i < texts.size());
        if (i < texts.size()) lines_[i]->setFullText(texts[i]);
    }
    if (overdue != overdue_) {
        overdue_ = overdue;
        update();
    }
}

void CookerTile::paintEvent(QPaintEvent*) {
    const AppTheme theme = Styling::theme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = overdue_ ? 2 : 1;
    painter.setPen(QPen(overdue_ ? theme.colors().danger.color : theme.scheme().outlineVariant, width));
    painter.setBrush(theme.scheme().surface);
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.drawRoundedRect(box, 10, 10);
    const QColor overlay = tap_->overlay();
    if (overlay.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(box, 10, 10);
    }
}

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
        conflicts_ = new QWidget(this);
        auto* box = new QVBoxLayout(conflicts_);
        box->setContentsMargins(0, 10, 0, 0);
        conflicts_->hide();
        column->addWidget(conflicts_);
    }
    if (shown_.trucks) {
        trucks_ = new QWidget(this);
        trucks_->setObjectName(QStringLiteral("TodayTrucks"));
        auto* box = new QVBoxLayout(trucks_);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
        column->addWidget(trucks_);
    }

    if (shown_.machines) {
        scope_.watch(activeMachinesProvider, [this](const QList<Machine>& machines) { showMachines(machines); });
    }
    if (shown_.conflicts) {
        scope_.watch(flaggedSessionsProvider, [this](const AsyncValue<QList<CookSession>>& flagged) {
            const auto value = flagged.valueOrNull();
            flagged_ = value ? int(value->size()) : 0;
            refreshConflicts();
        });
    }
    if (shown_.trucks) {
        scope_.watch(truckStatsProvider(StatsRange::today), [this](const AsyncValue<TruckStats>& stats) {
            stats_ = stats.valueOrNull();
            refreshTrucks();
        });
        scope_.watch(statusBookProvider, [this](const StatusBook& book) {
            statuses_ = book;
            refreshTrucks();
        });
        scope_.watch(clientsProvider, [this](const AsyncValue<QList<Client>>& clients) {
            clientNames_.clear();
            for (const Client& client : clients.valueOrNull().value_or(QList<Client>())) {
                clientNames_.insert(client.id, client.nameAr);
            }
            refreshTrucks();
        });
    }
    ready_ = true;
    refreshConflicts();
    refreshTrucks();
}

void TodaySection::showMachines(const QList<Machine>& machines) {
    QStringList ids;
    for (const Machine& machine : machines) ids << machine.id + QLatin1Char('|') + machineName(machine);
    if (ids == machineIds_ && !machineIds_.isEmpty()) return;
    machineIds_ = ids;
    QLayout* flow = machines_->layout();
    Styling::clearLayout(flow);
    if (machines.isEmpty()) {
        flow->addWidget(DashboardText::muted(QStringLiteral(u"لا توجد ماكينات بعد."), machines_));
        return;
    }
    ProviderContainer& container = scope_.container();
    for (const Machine& machine : machines) {
        flow->addWidget(new CookerTile(
            container, machine, [this] { openTab_(QStringLiteral("operations")); }, machines_));
    }
}

void TodaySection::refreshConflicts() {
    if (!ready_ || !conflicts_) return;
    Styling::clearLayout(conflicts_->layout());
    conflicts_->setVisible(flagged_ > 0);
    if (flagged_ == 0) return;
    QPushButton* chip = Styling::button(QStringLiteral(u"تشغيلات متعارضة تنتظر المراجعة: ") + QString::number(flagged_),
                                        QStringLiteral("outlined"), conflicts_);
    chip->setObjectName(QStringLiteral("ConflictsChip"));
    chip->setIcon(AppIcons::icon(AppIcon::warning, Styling::theme(this).scheme().error));
    chip->setIconSize(QSize(18, 18));
    connect(chip, &QPushButton::clicked, this, [this] { openTab_(QStringLiteral("operations")); });
    conflicts_->layout()->addWidget(chip);
    static_cast<QVBoxLayout*>(conflicts_->layout())->setAlignment(chip, Qt::AlignLeading);
}

void TodaySection::refreshTrucks() {
    if (!ready_ || !trucks_) return;
    auto* column = static_cast<QVBoxLayout*>(trucks_->layout());
    Styling::clearLayout(column);
    column->addWidget(DashboardText::subtitle(QStringLiteral(u"عربيات اليوم"), trucks_));
    if (!stats_) {
        column->addWidget(DashboardText::loading(trucks_));
        return;
    }
    if (stats_->byStatus.isEmpty()) {
        column->addWidget(DashboardText::muted(QStringLiteral(u"لا توجد عربيات اليوم."), trucks_));
    } else {
        auto* chips = new QWidget(trucks_);
        chips->setObjectName(QStringLiteral("StatusChips"));
        auto* flow = new FlowLayout(chips, 8, 4);
        for (const DeliveryStatus& status : statuses_.statuses()) {
            const int count = status.id ? stats_->byStatus.value(*status.id) : 0;
            if (count <= 0) continue;
            flow->addWidget(new StatusCountChip({.label = status.nameAr,
                                                 .count = count,
                                                 .color = DeliveryStatusVisuals::swatch(status),
                                                 .icon = DeliveryStatusVisuals::icon(status)},
                                                chips));
        }
        column->addWidget(chips);
    }
    if (stats_->late.isEmpty()) return;
    column->addSpacing(8);
    QWidget* late = clickableBox(trucks_, [this] { openTab_(QStringLiteral("trucks")); });
    late->setObjectName(QStringLiteral("LateTrucks"));
    auto* lines = new QVBoxLayout(late);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    QLabel* heading = Styling::label(QStringLiteral(u"⚠ عربيات متأخرة: ") + QString::number(stats_->late.size()),
                                     TextRole::bodyMedium, late);
    heading->setObjectName(QStringLiteral("LateHeading"));
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-weight: 600;").arg(Styling::theme(this).scheme().error.name()));
    lines->addWidget(heading);
    for (qsizetype i = 0; i < std::min<qsizetype>(kLateShown, stats_->late.size()); ++i) {
        const Delivery& truck = stats_->late[i];
        const std::optional<DeliveryStatus> status = statuses_[truck.statusId];
        const QDate day = truck.scheduledDate;
        const QString text = clientNames_.value(truck.clientId) + QStringLiteral(u" · ") + Fmt::dayAr(day) +
                             QLatin1Char(' ') + QString::number(day.day()) + QLatin1Char('/') +
                             QString::number(day.month()) + QStringLiteral(u" · ") +
                             (status ? status->nameAr : QString());
        ElidedLabel* line = DashboardText::line(text, late);
        line->setObjectName(QStringLiteral("LateLine"));
        lines->addWidget(line);
    }
    if (stats_->late.size() > kLateShown) {
        lines->addWidget(DashboardText::muted(
            QStringLiteral(u"و") + QString::number(stats_->late.size() - kLateShown) + QStringLiteral(u" أخرى…"),
            late));
    }
    column->addWidget(late);
}

}  // namespace tarvesk
