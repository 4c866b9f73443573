#include "base/features/dashboard/supply_section.h"

#include "base/core/theme/signal_colors.h"
#include "base/core/utils/fmt.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/day_bars.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/pace_bar.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/tappable.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/session/session_values.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace tarvesk {

namespace {

QLabel* iconLabel(AppIcon icon, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    label->setPixmap(AppIcons::pixmap(icon, size, color, parent->devicePixelRatioF()));
    return label;
}

void colour(QWidget* label, const QColor& color, int weight = 0) {
    QString sheet = QStringLiteral("color: %1;").arg(color.name());
    if (weight > 0) sheet += QStringLiteral(" font-weight: %1;").arg(weight);
    label->setStyleSheet(sheet);
}

QWidget* statusChips(const StatusBook& statuses, const QMap<QString, int>& counts, int spacing, QWidget* parent) {
    auto* chips = new QWidget(parent);
    chips->setObjectName(QStringLiteral("StatusChips"));
    auto* flow = new FlowLayout(chips, spacing, 4);
    for (const DeliveryStatus& status : statuses.statuses()) {
        const int count = status.id ? counts.value(*status.id) : 0;
        if (count <= 0) continue;
        flow->addWidget(new StatusCountChip({.label = status.nameAr,
                                             .count = count,
                                             .color = DeliveryStatusVisuals::swatch(status),
                                             .icon = DeliveryStatusVisuals::icon(status)},
                                            chips));
    }
    return chips;
}

// The details part opens and closes in this time, anchored at the top.
constexpr int kDetailsAnimationMs = 200;

QString dayAndMonth(const QDate& day) {
    return QString::number(day.day()) + QLatin1Char('/') + QString::number(day.month());
}

}  // namespace

QString shortWeekday(const QDate& day) {
    // Monday first, as QDate counts: the weekday names without their article.
    static const QStringList names = {QStringLiteral(u"اثنين"), QStringLiteral(u"ثلاثاء"), QStringLiteral(u"أربعاء"),
                                      QStringLiteral(u"خميس"),  QStringLiteral(u"جمعة"),   QStringLiteral(u"سبت"),
                                      QStringLiteral(u"أحد")};
    return names.value(day.dayOfWeek() - 1);
}

SupplySection::SupplySection(ProviderContainer& container, OpenTab openTab, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      openTab_(std::move(openTab)),
      column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("SupplySection"));
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    scope_.watch(productionTodayProvider, [this](const QDate& today) {
        today_ = today;
        rebuild();
    });
    scope_.watch(statusBookProvider, [this](const StatusBook& book) {
        statuses_ = book;
        rebuild();
    });
    scope_.watch(canSeePricesProvider, [this](bool can) {
        canSeePrices_ = can;
        rebuild();
    });
    scope_.watch(clientsProvider, [this](const AsyncValue<QList<Client>>& clients) {
        clientNames_.clear();
        for (const Client& client : clients.valueOrNull().value_or(QList<Client>())) {
            clientNames_.insert(client.id, client.nameAr);
        }
        rebuild();
    });
    scope_.watch(statsRangeProvider, [this](StatsRange range) { watchRange(range); });
    ready_ = true;
    rebuild();
}

void SupplySection::watchRange(StatsRange range) {
    range_ = range;
    stats_.reset();
    ProviderContainer& container = scope_.container();
    spanWatch_ = container.listen(
        statsSpanProvider(range),
        [this](const DayRange& span) {
            span_ = span;
            rebuild();
        },
        true);
    statsWatch_ = container.listen(
        truckStatsProvider(range),
        [this](const AsyncValue<TruckStats>& stats) {
            stats_ = stats.valueOrNull();
            rebuild();
        },
        true);
}

QString SupplySection::clientName(const QString& id) const {
    const auto found = clientNames_.constFind(id);
    return found == clientNames_.cend() ? QStringLiteral(u"؟") : *found;
}

bool SupplySection::isLate(const Delivery& truck) const {
    return truck.scheduledDate < today_ && statuses_.isOpen(truck.statusId);
}

void SupplySection::rebuild() {
    if (!ready_) return;
    Styling::clearLayout(column_);
    details_ = nullptr;
    if (!stats_) {
        column_->addWidget(DashboardText::loading(this));
        return;
    }
    const TruckStats& stats = *stats_;
    addFigures(column_, stats);
    column_->addWidget(DashboardText::subtitle(QStringLiteral(u"العملاء"), this));
    if (stats.clients.isEmpty()) {
        column_->addWidget(DashboardText::muted(QStringLiteral(u"لا توجد عربيات في هذه الفترة."), this));
    }
    for (const ClientSupply& supply : stats.clients) addClientRow(column_, stats, supply);

    const QColor primary = Styling::theme(this).scheme().primary;
    QPushButton* toggle =
        Styling::button(showDetails_ ? QStringLiteral(u"إخفاء التفاصيل") : QStringLiteral(u"عرض التفاصيل"),
                        QStringLiteral("text"), this);
    toggle->setObjectName(QStringLiteral("DetailsToggle"));
    toggle->setIcon(AppIcons::icon(showDetails_ ? AppIcon::expandLess : AppIcon::expandMore, primary));
    connect(toggle, &QPushButton::clicked, this, [this] { toggleDetails(); });
    column_->addWidget(toggle, 0, Qt::AlignLeading);
    details_ = showDetails_ ? addDetails(column_, stats) : nullptr;
}

void SupplySection::toggleDetails() {
    showDetails_ = !showDetails_;
    if (showDetails_) {
        rebuild();
        if (details_) animateDetails(0, details_->sizeHint().height(), false);
    } else if (details_) {
        animateDetails(details_->height(), 0, true);
    } else {
        rebuild();
    }
}

void SupplySection::animateDetails(int from, int to, bool thenRebuild) {
    auto* animation = new QPropertyAnimation(details_, "maximumHeight", details_);
    animation->setDuration(kDetailsAnimationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    const QPointer<QWidget> details(details_);
    connect(animation, &QPropertyAnimation::finished, this, [this, details, thenRebuild] {
        if (thenRebuild) {
            rebuild();
        } else if (details) {
            details->setMaximumHeight(QWIDGETSIZE_MAX);
        }
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SupplySection::addFigures(QVBoxLayout* column, const TruckStats& stats) {
    auto* figures = new QWidget(this);
    figures->setObjectName(QStringLiteral("Figures"));
    auto* flow = new FlowLayout(figures, 24, 8);
    int late = 0;
    for (const LateCount& count : stats.lateByClient) late += count.count;
    flow->addWidget(
        new DashboardFigure(QStringLiteral(u"عربيات ") + label(range_), QString::number(stats.trucks), false, figures));
    flow->addWidget(new DashboardFigure(QStringLiteral(u"متأخرة"), QString::number(late), late > 0, figures));
    if (stats.tonsLoaded() > 0) {
        flow->addWidget(
            new DashboardFigure(QStringLiteral(u"طن محمّل"), Fmt::amount(stats.tonsLoaded()), false, figures));
    }
    if (canSeePrices_) {
        flow->addWidget(
            new DashboardFigure(QStringLiteral(u"قيمة المحمّل (جنيه)"), Fmt::amount(stats.value()), false, figures));
    }
    const QString loading = stats.avgLoading ? Fmt::shortDuration(*stats.avgLoading) : QStringLiteral(u"—");
    flow->addWidget(new DashboardFigure(QStringLiteral(u"متوسط زمن التحميل"), loading, false, figures));
    column->addWidget(figures);
    if (canSeePrices_ && stats.unvalued() > 0) {
        column->addSpacing(4);
        QLabel* note = DashboardText::muted(
            QString::number(stats.unvalued()) + QStringLiteral(u" عربية محمّلة بلا وزن أو سعر لا تدخل في القيمة."),
            this);
        note->setObjectName(QStringLiteral("UnvaluedNote"));
        column->addWidget(note);
    }
}

void SupplySection::addClientRow(QVBoxLayout* column, const TruckStats& stats, const ClientSupply& supply) {
    const bool expanded = openClientId_ == supply.clientId;
    const AppTheme theme = Styling::theme(this);
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("ClientRow"));
    row->setProperty("clientId", supply.clientId);
    auto* rowColumn = new QVBoxLayout(row);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);

    QStringList parts{QString::number(supply.trucks) + QStringLiteral(u" عربية")};
    if (supply.loaded > 0) parts << QString::number(supply.loaded) + QStringLiteral(u" محمّلة");
    if (supply.tonsLoaded > 0) parts << Fmt::amount(supply.tonsLoaded) + QStringLiteral(u" طن");
    if (canSeePrices_ && supply.value > 0) parts << Fmt::amount(supply.value) + QStringLiteral(u" جنيه");

    auto* header = new QFrame(row);
    header->setObjectName(QStringLiteral("ClientHeader"));
    header->setCursor(Qt::PointingHandCursor);
    auto* tap = new Tappable(header);
    tap->setActive(true);
    const QString id = supply.clientId;
    connect(tap, &Tappable::tapped, this, [this, id] {
        openClientId_ = openClientId_ == id ? std::nullopt : std::optional<QString>(id);
        rebuild();
    });
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(0);
    line->addWidget(
        iconLabel(expanded ? AppIcon::expandLess : AppIcon::expandMore, 18, theme.scheme().onSurfaceVariant, header));
    line->addSpacing(4);
    ElidedLabel* name = DashboardText::line(clientName(supply.clientId), header, TextRole::bodyMedium);
    name->setObjectName(QStringLiteral("ClientName"));
    QFont bold = name->font();
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    line->addWidget(name, 1);
    if (supply.late > 0) {
        QLabel* late =
            Styling::label(QStringLiteral(u"⚠ ") + QString::number(supply.late), TextRole::bodySmall, header);
        late->setObjectName(QStringLiteral("ClientLate"));
        colour(late, theme.scheme().error);
        line->addWidget(late);
        line->addSpacing(6);
    }
    ElidedLabel* summary = DashboardText::line(parts.join(QStringLiteral(u" · ")), header, TextRole::bodySmall, 2);
    summary->setObjectName(QStringLiteral("ClientSummary"));
    summary->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    line->addWidget(summary, 2);
    rowColumn->addWidget(header);

    if (expanded) {
        auto* details = new QWidget(row);
        details->setObjectName(QStringLiteral("ClientDetails"));
        auto* inner = new QVBoxLayout(details);
        Styling::setDirectionalMargins(inner, this, 22, 0, 0, 6);
        inner->setSpacing(0);
        inner->addWidget(statusChips(statuses_, supply.byStatus, 6, details));
        if (supply.plan) {
            QString text = QStringLiteral(u"الخطة: ") + supply.plan->label();
            if (const std::optional<QString> more = supply.plan->detail()) text += QStringLiteral(u" · ") + *more;
            inner->addSpacing(4);
            inner->addWidget(DashboardText::line(text, details));
        }
        if (supply.tons > supply.tonsLoaded) {
            inner->addWidget(DashboardText::line(
                QStringLiteral(u"محجوز ") + Fmt::amount(supply.tons) + QStringLiteral(u" طن"), details));
        }
        if (canSeePrices_ && supply.unvalued > 0) {
            inner->addWidget(DashboardText::line(
                QString::number(supply.unvalued) + QStringLiteral(u" محمّلة بلا وزن أو سعر"), details));
        }
        QList<const Delivery*> trucks;
        for (const Delivery& truck : stats.todayTomorrow) {
            if (truck.clientId == supply.clientId) trucks.append(&truck);
        }
        if (!trucks.isEmpty()) inner->addSpacing(4);
        for (const Delivery* truck : trucks) inner->addWidget(truckLine(*truck, false, details));
        rowColumn->addWidget(details);
    }
    column->addWidget(row);
}

QWidget* SupplySection::truckLine(const Delivery& truck, bool withClient, QWidget* parent) const {
    const AppTheme theme = Styling::theme(this);
    const std::optional<DeliveryStatus> status = statuses_[truck.statusId];
    const bool late = isLate(truck);
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("TruckLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(0);
    row->addWidget(
        status ? iconLabel(DeliveryStatusVisuals::icon(*status), 16, DeliveryStatusVisuals::swatch(*status), line)
               : iconLabel(AppIcon::truck, 16, theme.scheme().onSurfaceVariant, line));
    row->addSpacing(6);
    QStringList parts{Fmt::dayAr(truck.scheduledDate) + QLatin1Char(' ') + Fmt::dayMonth(truck.scheduledDate)};
    if (withClient) parts << clientName(truck.clientId);
    if (!truck.truckPlate.isEmpty()) parts << truck.truckPlate;
    if (!truck.driverName.isEmpty()) parts << truck.driverName;
    if (truck.weightTons) parts << Fmt::amount(*truck.weightTons) + QStringLiteral(u" طن");
    ElidedLabel* text = DashboardText::line(parts.join(QStringLiteral(u" · ")), line);
    text->setObjectName(QStringLiteral("TruckText"));
    row->addWidget(text, 1);
    QLabel* name = Styling::label((status ? status->nameAr : QString()) + (late ? QStringLiteral(u" ⚠") : QString()),
                                  TextRole::bodySmall, line);
    name->setObjectName(QStringLiteral("TruckStatus"));
    if (late) colour(name, theme.scheme().error);
    row->addWidget(name);
    return line;
}

QWidget* SupplySection::addDetails(QVBoxLayout* column, const TruckStats& stats) {
    auto* details = new QWidget(this);
    details->setObjectName(QStringLiteral("Details"));
    auto* inner = new QVBoxLayout(details);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    const AppTheme theme = Styling::theme(this);
    const SignalColors& colors = theme.colors();

    if (!stats.plans.isEmpty()) {
        inner->addWidget(DashboardText::subtitle(QStringLiteral(u"خطط العملاء"), details));
        for (const PlanProgress& progress : stats.plans) {
            const bool behind = progress.behindPace(today_);
            const bool exceeded = progress.exceeded();
            const QColor color = exceeded ? colors.success.color
                                 : behind ? colors.danger.color
                                          : theme.scheme().primary;
            auto* plan = new QWidget(details);
            plan->setObjectName(QStringLiteral("PlanBar"));
            auto* planColumn = new QVBoxLayout(plan);
            planColumn->setContentsMargins(0, 0, 0, 8);
            planColumn->setSpacing(0);
            auto* head = new QHBoxLayout();
            head->addWidget(DashboardText::line(clientName(progress.plan.clientId), plan, TextRole::labelMedium), 1);
            QLabel* figure =
                Styling::label(progress.label() + (behind ? QStringLiteral(u" · متأخرة عن المعدل") : QString()),
                               TextRole::labelMedium, plan);
            figure->setObjectName(QStringLiteral("PlanLabel"));
            colour(figure, color);
            head->addWidget(figure);
            planColumn->addLayout(head);
            planColumn->addSpacing(3);
            auto* bar = new PaceBar(plan);
            const double done = progress.plan.target > 0 ? progress.done / progress.plan.target : 0;
            bar->setProgress(done, color, progress.elapsedShare(today_));
            bar->setMarkerTip(QStringLiteral(u"المعدل المطلوب حتى اليوم"));
            planColumn->addWidget(bar);
            if (const std::optional<QString> more = progress.detail()) {
                planColumn->addSpacing(2);
                planColumn->addWidget(DashboardText::line(*more, plan));
            }
            inner->addWidget(plan);
        }
    }

    if (range_ != StatsRange::today && !stats.perDay.isEmpty()) {
        inner->addWidget(DashboardText::subtitle(QStringLiteral(u"العربيات حسب اليوم"), details));
        const bool compact = span_.first.daysTo(span_.last) + 1 <= 7;
        QList<DayBar> columns;
        for (QDate day = span_.first; day <= span_.last; day = day.addDays(1)) {
            const int count = stats.perDay.value(day);
            columns.append(DayBar{
                .count = count,
                .countText = compact && count > 0 ? QString::number(count) : QString(),
                .label = compact ? shortWeekday(day) : QString::number(day.day()),
                .tip = Fmt::dayAr(day) + QLatin1Char(' ') + dayAndMonth(day) + QStringLiteral(": ") +
                       QString::number(count) + QStringLiteral(u" عربية"),
            });
        }
        auto* bars = new DayBars(details);
        bars->setColumns(columns, compact ? std::nullopt : std::optional<int>(8));
        inner->addWidget(bars);
    }

    inner->addWidget(DashboardText::subtitle(QStringLiteral(u"اليوم وغداً"), details));
    if (stats.todayTomorrow.isEmpty()) {
        inner->addWidget(DashboardText::muted(QStringLiteral(u"لا توجد عربيات اليوم أو غداً."), details));
    }
    for (const Delivery& truck : stats.todayTomorrow) inner->addWidget(truckLine(truck, true, details));
    inner->addSpacing(8);
    QPushButton* open = Styling::button(QStringLiteral(u"فتح جدول التوريد"), QStringLiteral("outlined"), details);
    open->setObjectName(QStringLiteral("OpenTrucks"));
    open->setIcon(AppIcons::icon(AppIcon::table, theme.scheme().primary));
    connect(open, &QPushButton::clicked, this, [this] { openTab_(QStringLiteral("trucks")); });
    inner->addWidget(open, 0, Qt::AlignLeading);
    column->addWidget(details);
    return details;
}

}  // namespace tarvesk
