/*
 * Shows the truck deliveries of the chosen range: figure boxes, a list of clients of which one can
 * be open, and a folding details part with plans, day bars and the trucks of today and tomorrow.
 * The watched providers write into the section's fields and call refresh(), which hands the latest
 * statistics to the parts on show. Lists get plain value records, so a row is shown again when its
 * record differs. What rows read outside their records, the statuses and the lateness, needs
 * rowsContextChanged_ to reach them.
 */
#include "base/features/dashboard/supply_section.h"

#include "base/core/theme/signal_colors.h"
#include "base/core/utils/fmt.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/dashboard/status_chips.h"
#include "base/features/dashboard/supply_rows.h"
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

namespace tarvesk {

namespace {

QWidget* box(QWidget* parent, const QString& name = {}) {
    auto* widget = new QWidget(parent);
    if (!name.isEmpty()) widget->setObjectName(name);
    return widget;
}

// Rendered at the label's device pixel ratio, so that the icon stays sharp on a scaled display.
void setPixmap(QLabel* label, AppIcon icon, int size, const QColor& color) {
    label->setPixmap(AppIcons::pixmap(icon, size, color, label->devicePixelRatioF()));
}

// An optional line, hidden so that it takes no space in the column until showLine() gives it a
// text.
ElidedLabel* hiddenLine(QWidget* parent, QVBoxLayout* column) {
    ElidedLabel* line = DashboardText::line(QString(), parent);
    line->hide();
    column->addWidget(line);
    return line;
}

// Without a text the line is hidden and keeps its old one, which the next text replaces.
void showLine(ElidedLabel* line, const std::optional<QString>& text) {
    line->setVisible(text.has_value());
    if (text) line->setFullText(*text);
}

// The details part opens and closes in this time, anchored at the top.
constexpr int kDetailsAnimationMs = 200;

// New client rows made in one turn of the event loop: a tall view of clients fills in over a few turns
// instead of holding the UI thread for all of them.
constexpr int kNewClientRowsPerTurn = 6;

// A row's height before one of its shape was measured at the list's width, as the theme's fonts make it:
// a client row, a plan bar without and with its detail line, a truck line. Guessed right, nothing moves
// once the made rows are measured, and the details open to their whole height at once.
constexpr int kGuessedClientRow = 34;
constexpr int kGuessedPlanBar = 43;
constexpr int kGuessedPlanBarWithDetail = 64;
constexpr int kGuessedTruckLine = 24;

// Day before month without leading zeros: 5 March gives "5/3".
QString dayAndMonth(const QDate& day) {
    return QString::number(day.day()) + QLatin1Char('/') + QString::number(day.month());
}

}  // namespace

// dayOfWeek() runs from 1 to 7, so Monday takes index 0 and Sunday index 6. An invalid date gives
// 0, hence index -1, for which value() returns an empty string.
QString shortWeekday(const QDate& day) {
    // Monday first, as QDate counts: the weekday names without their article.
    static const QStringList names = {QStringLiteral(u"اثنين"), QStringLiteral(u"ثلاثاء"), QStringLiteral(u"أربعاء"),
                                      QStringLiteral(u"خميس"),  QStringLiteral(u"جمعة"),   QStringLiteral(u"سبت"),
                                      QStringLiteral(u"أحد")};
    return names.value(day.dayOfWeek() - 1);
}

SupplyTruckLine::SupplyTruckLine(QWidget* parent)
    : QWidget(parent),
      icon_(new QLabel(this)),
      text_(DashboardText::line(QString(), this)),
      status_(Styling::label(QString(), TextRole::bodySmall, this)) {
    setObjectName(QStringLiteral("TruckLine"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(0);
    icon_->setFixedSize(16, 16);
    row->addWidget(icon_);
    row->addSpacing(6);
    text_->setObjectName(QStringLiteral("TruckText"));
    // The text takes the free width and is cut when it runs out, while the status keeps the width
    // it needs.
    row->addWidget(text_, 1);
    status_->setObjectName(QStringLiteral("TruckStatus"));
    row->addWidget(status_);
}

// Puts the day first, then those of client, plate, driver and weight that are known, joined by
// dots. A missing part is dropped along with its separator, so a truck with just a plate reads as
// day, dot, plate.
void SupplyTruckLine::setTruck(const TruckLineValue& line, const StatusBook& statuses) {
    const Delivery& truck = line.truck;
    const bool late = line.late;
    const AppTheme theme = Styling::theme(this);
    const std::optional<DeliveryStatus> status = statuses[truck.statusId];
    if (status) {
        setPixmap(icon_, DeliveryStatusVisuals::icon(*status), 16, DeliveryStatusVisuals::swatch(*status));
    } else {
        // The book may not know the truck's status; the line then has a plain truck icon and no
        // status name.
        setPixmap(icon_, AppIcon::truck, 16, theme.scheme().onSurfaceVariant);
    }
    QStringList parts{Fmt::dayAr(truck.scheduledDate) + QLatin1Char(' ') + Fmt::dayMonth(truck.scheduledDate)};
    if (line.clientName) parts << *line.clientName;
    if (!truck.truckPlate.isEmpty()) parts << truck.truckPlate;
    if (!truck.driverName.isEmpty()) parts << truck.driverName;
    if (truck.weightTons) parts << Fmt::amount(*truck.weightTons) + QStringLiteral(u" طن");
    text_->setFullText(parts.join(QStringLiteral(u" · ")));
    status_->setText((status ? status->nameAr : QString()) + (late ? QStringLiteral(u" ⚠") : QString()));
    // Passing no colour matters when the line is reused: it takes the error colour off a truck
    // that is no longer late.
    DashboardText::setColour(status_, late ? std::optional<QColor>(theme.scheme().error) : std::nullopt);
}

// Members that live in the header start as null, because the header is made in the body. chips_
// takes details_ as its parent and trucks_ is the layout of trucksBox_, so the members'
// declaration order has to keep those two ahead of them.
SupplyClientRow::SupplyClientRow(std::function<void(const QString& clientId)> onToggle, QWidget* parent)
    : QWidget(parent),
      chevron_(nullptr),
      name_(nullptr),
      late_(nullptr),
      summary_(nullptr),
      details_(box(this, QStringLiteral("ClientDetails"))),
      chips_(new StatusChips(6, details_)),
      plan_(nullptr),
      reserved_(nullptr),
      unvalued_(nullptr),
      trucksBox_(box(details_)),
      trucks_(DashboardText::column(trucksBox_)) {
    setObjectName(QStringLiteral("ClientRow"));
    const AppTheme theme = Styling::theme(this);
    QVBoxLayout* rowColumn = DashboardText::column(this);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("ClientHeader"));
    header->setCursor(Qt::PointingHandCursor);
    auto* tap = new Tappable(header);
    tap->setActive(true);
    // The client is read at the tap, not captured here, so a row that has since been given another
    // record toggles the client it now shows. Before the first setRow() a tap does nothing.
    connect(tap, &Tappable::tapped, this, [this, onToggle = std::move(onToggle)] {
        if (shown_) onToggle(shown_->supply.clientId);
    });
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(0);
    chevron_ = new QLabel(header);
    chevron_->setFixedSize(18, 18);
    setPixmap(chevron_, AppIcon::expandMore, 18, theme.scheme().onSurfaceVariant);
    line->addWidget(chevron_);
    line->addSpacing(4);
    name_ = DashboardText::line(QString(), header, TextRole::bodyMedium);
    name_->setObjectName(QStringLiteral("ClientName"));
    QFont bold = name_->font();
    bold.setWeight(QFont::DemiBold);
    name_->setFont(bold);
    line->addWidget(name_, 1);
    late_ = Styling::label(QString(), TextRole::bodySmall, header);
    late_->setObjectName(QStringLiteral("ClientLate"));
    // 6 pixels before the summary
    late_->setContentsMargins(layoutDirection() == Qt::RightToLeft ? QMargins(6, 0, 0, 0) : QMargins(0, 0, 6, 0));
    DashboardText::setColour(late_, theme.scheme().error);
    late_->hide();
    line->addWidget(late_);
    summary_ = DashboardText::line(QString(), header, TextRole::bodySmall, 2);
    summary_->setObjectName(QStringLiteral("ClientSummary"));
    summary_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    // The stretch of 2 against the name's 1 favours the summary, which may also wrap to a second
    // line.
    line->addWidget(summary_, 2);
    rowColumn->addWidget(header);

    // The leading margin of 22 is the chevron's 18 plus the 4 after it, so the details start under
    // the client's name.
    auto* inner = new QVBoxLayout(details_);
    Styling::setDirectionalMargins(inner, this, 22, 0, 0, 6);
    inner->setSpacing(0);
    inner->addWidget(chips_);
    plan_ = hiddenLine(details_, inner);
    plan_->setContentsMargins(0, 4, 0, 0);
    reserved_ = hiddenLine(details_, inner);
    unvalued_ = hiddenLine(details_, inner);
    trucksBox_->layout()->setContentsMargins(0, 4, 0, 0);
    trucksBox_->hide();
    inner->addWidget(trucksBox_);
    details_->hide();
    rowColumn->addWidget(details_);
}

// Fills the header first and, for an open row, the details below it. The late test is passed in
// because lateness depends on the section's date and statuses, which the record does not carry.
void SupplyClientRow::setRow(const ClientRowValue& row, const StatusBook& statuses,
                             const std::function<bool(const Delivery&)>& late) {
    // A closed row shows only the row's own value; an open one also the statuses and the lateness.
    if (!row.expanded && shown_ == row) return;
    shown_ = row;
    const ClientSupply& supply = row.supply;
    setProperty("clientId", supply.clientId);
    // The icon and the visibility change just when the row opens or closes, not at each new
    // figure.
    if (row.expanded != expanded_) {
        expanded_ = row.expanded;
        setPixmap(chevron_, expanded_ ? AppIcon::expandLess : AppIcon::expandMore, 18,
                  Styling::theme(this).scheme().onSurfaceVariant);
        details_->setVisible(expanded_);
    }
    name_->setFullText(row.name);
    late_->setVisible(supply.late > 0);
    late_->setText(QStringLiteral(u"⚠ ") + QString::number(supply.late));
    // Zero amounts are left out: 5 trucks with none loaded reads as the truck count alone, while 3
    // loaded adds their count and, once weighed, their tons. The value also needs the right to see
    // prices.
    QStringList parts{QString::number(supply.trucks) + QStringLiteral(u" عربية")};
    if (supply.loaded > 0) parts << QString::number(supply.loaded) + QStringLiteral(u" محمّلة");
    if (supply.tonsLoaded > 0) parts << Fmt::amount(supply.tonsLoaded) + QStringLiteral(u" طن");
    if (row.showPrices && supply.value > 0) parts << Fmt::amount(supply.value) + QStringLiteral(u" جنيه");
    summary_->setFullText(parts.join(QStringLiteral(u" · ")));
    // A closed row leaves its details as they were. They are filled again on opening, since an
    // expanded row does not take the early return above.
    if (!expanded_) return;

    chips_->setCounts(statuses, supply.byStatus);
    std::optional<QString> plan;
    if (supply.plan) {
        plan = QStringLiteral(u"الخطة: ") + supply.plan->label();
        if (const std::optional<QString> more = supply.plan->detail()) *plan += QStringLiteral(u" · ") + *more;
    }
    showLine(plan_, plan);
    // Shown while some of the tons are not loaded yet. The figure is the client's whole tonnage,
    // not the rest: with 100 tons of which 60 are loaded the line says 100.
    showLine(reserved_, supply.tons > supply.tonsLoaded ? std::optional<QString>(QStringLiteral(u"محجوز ") +
                                                                                 Fmt::amount(supply.tons) +
                                                                                 QStringLiteral(u" طن"))
                                                        : std::nullopt);
    showLine(unvalued_, row.showPrices && supply.unvalued > 0
                            ? std::optional<QString>(QString::number(supply.unvalued) +
                                                     QStringLiteral(u" محمّلة بلا وزن أو سعر"))
                            : std::nullopt);
    // The trucks are matched by id, so a truck that stays keeps its line when others come or go.
    QStringList ids;
    for (const Delivery& truck : row.trucks) ids << truck.id;
    QWidget* parent = trucksBox_;
    const QList<SupplyTruckLine*> lines =
        trucks_.sync(ids, [parent](const QString&) { return new SupplyTruckLine(parent); });
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The client name stays empty because the row's header already gives it.
        lines[i]->setTruck({.truck = row.trucks[i], .late = late(row.trucks[i]), .clientName = {}}, statuses);
    }
    trucksBox_->setVisible(!lines.isEmpty());
}

// The gap above the detail line is a widget rather than a layout spacing so that setPlan() can
// hide it together with that line; a bar without detail is then shorter, as its guessed height
// expects.
SupplyPlanBar::SupplyPlanBar(QWidget* parent)
    : QWidget(parent),
      name_(DashboardText::line(QString(), this, TextRole::labelMedium)),
      figure_(Styling::label(QString(), TextRole::labelMedium, this)),
      bar_(new PaceBar(this)),
      gap_(new QWidget(this)),
      detail_(DashboardText::line(QString(), this)) {
    setObjectName(QStringLiteral("PlanBar"));
    QVBoxLayout* column = DashboardText::column(this, 8);
    auto* head = new QHBoxLayout();
    head->addWidget(name_, 1);
    figure_->setObjectName(QStringLiteral("PlanLabel"));
    head->addWidget(figure_);
    column->addLayout(head);
    column->addSpacing(3);
    bar_->setMarkerTip(QStringLiteral(u"المعدل المطلوب حتى اليوم"));
    column->addWidget(bar_);
    gap_->setFixedHeight(2);
    column->addWidget(gap_);
    column->addWidget(detail_);
}

// Shows one plan against the pace needed by the record's day. That day is part of the record, so a
// new day makes the records differ and the bars are shown again without further notice.
void SupplyPlanBar::setPlan(const PlanBarValue& plan) {
    const PlanProgress& progress = plan.progress;
    const QDate& today = plan.today;
    const AppTheme theme = Styling::theme(this);
    const SignalColors& colors = theme.colors();
    const bool behind = progress.behindPace(today);
    const bool exceeded = progress.exceeded();
    // Exceeding the target wins over being behind the pace; a plan that is neither has the theme's
    // primary colour. The same colour goes to the figure and the bar.
    const QColor color = exceeded ? colors.success.color : behind ? colors.danger.color : theme.scheme().primary;
    name_->setFullText(plan.clientName);
    figure_->setText(progress.label() + (behind ? QStringLiteral(u" · متأخرة عن المعدل") : QString()));
    DashboardText::setColour(figure_, color);
    // 30 done of a target of 120 gives 0.25. A target of zero gives 0, which avoids the division.
    const double done = progress.plan.target > 0 ? progress.done / progress.plan.target : 0;
    bar_->setProgress(done, color, progress.elapsedShare(today));
    const std::optional<QString> more = progress.detail();
    gap_->setVisible(more.has_value());
    showLine(detail_, more);
}

// Builds the widgets before watching anything, because the callbacks end in refresh(), which
// writes to them. Each watch stores its value in a field and asks for a refresh, so it does not
// matter which provider reports first.
SupplySection::SupplySection(ProviderContainer& container, OpenTab openTab, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      openTab_(std::move(openTab)),
      stats_([this] { refresh(); }) {
    setObjectName(QStringLiteral("SupplySection"));
    build();
    scope_.watch(productionTodayProvider, [this](const QDate& today) {
        today_ = today;
        // The open client's trucks are judged late by this date at the time they are shown, and
        // the client's record does not change with it, so the made rows have to be told.
        rowsContextChanged_ = true;
        refresh();
    });
    scope_.watch(statusBookProvider, [this](const StatusBook& book) {
        statuses_ = book;
        rowsContextChanged_ = true;
        refresh();
    });
    // No context flag is needed here: the right to see prices is a field of each client record, so
    // the records themselves change.
    scope_.watch(canSeePricesProvider, [this](bool can) {
        canSeePrices_ = can;
        refresh();
    });
    scope_.watch(clientsProvider, [this](const AsyncValue<QList<Client>>& clients) {
        // While the clients load or after a failure without a value, the names known so far stay
        // in use.
        if (!clients.hasValue()) return;
        clientNames_.clear();
        for (const Client& client : clients.value()) clientNames_.insert(client.id, client.nameAr);
        refresh();
    });
    scope_.watch(statsRangeProvider, [this](StatsRange range) { watchRange(range); });
    // Refreshes asked for by the watches during construction were ignored; this one shows the
    // outcome of them all.
    ready_ = true;
    refresh();
}

// Stacks the spinner and the body in one column, of which refresh() shows the one that fits the
// state of the data. The details start hidden and are filled when first opened.
void SupplySection::build() {
    QVBoxLayout* column = DashboardText::column(this);
    loading_ = DashboardText::loading(this);
    column->addWidget(loading_);
    body_ = box(this);
    column->addWidget(body_);
    QVBoxLayout* inner = DashboardText::column(body_);

    QWidget* figures = box(body_, QStringLiteral("Figures"));
    // The boxes are made in refreshFigures(), since which ones appear depends on the statistics
    // and on the user's rights.
    figures_.emplace(new FlowLayout(figures, 24, 8));
    inner->addWidget(figures);
    unvaluedNote_ = DashboardText::muted(QString(), body_);
    unvaluedNote_->setObjectName(QStringLiteral("UnvaluedNote"));
    unvaluedNote_->setContentsMargins(0, 4, 0, 0);
    inner->addWidget(unvaluedNote_);
    inner->addWidget(DashboardText::subtitle(QStringLiteral(u"العملاء"), body_));
    noClients_ = DashboardText::muted(QStringLiteral(u"لا توجد عربيات في هذه الفترة."), body_);
    inner->addWidget(noClients_);
    clients_ = new SupplyRows<ClientRowValue, SupplyClientRow>(
        QStringLiteral("ClientRows"),
        {.key = [](const ClientRowValue& row) { return row.supply.clientId; },
         .text = [](const ClientRowValue& row) { return row.name; },
         // An open row's height is its own; the closed ones are alike.
         .shape = [](const ClientRowValue& row) { return row.expanded ? QStringLiteral("open") : QString(); },
         .make = [this](QWidget* parent) {
             return new SupplyClientRow([this](const QString& id) { toggleClient(id); }, parent);
         },
         .show =
             [this](SupplyClientRow* widget, const ClientRowValue& row) {
                 // Reads statuses_ and the lateness when a row is shown, outside its record. This
                 // is why refresh() calls updateMadeRows() after one of them changed.
                 widget->setRow(row, statuses_, [this](const Delivery& truck) { return isLate(truck); });
             },
         .guessedHeight = [](const QString&) { return kGuessedClientRow; }},
        body_);
    // Limits the work of a single turn; the remaining rows in view follow in later turns.
    clients_->setRowsPerTurn(kNewClientRowsPerTurn);
    inner->addWidget(clients_);

    toggle_ = Styling::button(QString(), QStringLiteral("text"), body_);
    toggle_->setObjectName(QStringLiteral("DetailsToggle"));
    connect(toggle_, &QPushButton::clicked, this, [this] { toggleDetails(); });
    inner->addWidget(toggle_, 0, Qt::AlignLeading);
    details_ = buildDetails();
    details_->hide();
    inner->addWidget(details_);
}

// Makes the part below the toggle. Its lists stay without records until refreshDetails() gives
// them some, so a section whose details are never opened makes no plan bars or truck lines.
QWidget* SupplySection::buildDetails() {
    QWidget* details = box(body_, QStringLiteral("Details"));
    QVBoxLayout* inner = DashboardText::column(details);
    plansTitle_ = DashboardText::subtitle(QStringLiteral(u"خطط العملاء"), details);
    inner->addWidget(plansTitle_);
    plans_ = new SupplyRows<PlanBarValue, SupplyPlanBar>(
        QStringLiteral("PlanBars"),
        {.key = [](const PlanBarValue& plan) { return plan.key; },
         .text = [](const PlanBarValue& plan) { return plan.clientName; },
         .shape = [](const PlanBarValue& plan) { return plan.progress.detail() ? QStringLiteral("detail") : QString(); },
         .make = [](QWidget* parent) { return new SupplyPlanBar(parent); },
         .show = [](SupplyPlanBar* bar, const PlanBarValue& plan) { bar->setPlan(plan); },
         .guessedHeight = [](const QString& shape) {
             // The shape is empty for a plan without a detail line, which makes its bar shorter:
             // 43 against 64.
             return shape.isEmpty() ? kGuessedPlanBar : kGuessedPlanBarWithDetail;
         }},
        details);
    inner->addWidget(plans_);
    barsTitle_ = DashboardText::subtitle(QStringLiteral(u"العربيات حسب اليوم"), details);
    inner->addWidget(barsTitle_);
    bars_ = new DayBars(details);
    inner->addWidget(bars_);
    inner->addWidget(DashboardText::subtitle(QStringLiteral(u"اليوم وغداً"), details));
    noTodayTomorrow_ = DashboardText::muted(QStringLiteral(u"لا توجد عربيات اليوم أو غداً."), details);
    inner->addWidget(noTodayTomorrow_);
    todayTomorrow_ = new SupplyRows<TruckLineValue, SupplyTruckLine>(
        QStringLiteral("TodayTomorrow"),
        {.key = [](const TruckLineValue& line) { return line.truck.id; },
         .text = [](const TruckLineValue& line) { return line.clientName.value_or(QString()); },
         .shape = [](const TruckLineValue&) { return QString(); },
         .make = [](QWidget* parent) { return new SupplyTruckLine(parent); },
         .show = [this](SupplyTruckLine* line, const TruckLineValue& value) { line->setTruck(value, statuses_); },
         .guessedHeight = [](const QString&) { return kGuessedTruckLine; }},
        details);
    inner->addWidget(todayTomorrow_);
    inner->addSpacing(8);
    QPushButton* open = Styling::button(QStringLiteral(u"فتح جدول التوريد"), QStringLiteral("outlined"), details);
    open->setObjectName(QStringLiteral("OpenTrucks"));
    open->setIcon(AppIcons::icon(AppIcon::table, Styling::theme(this).scheme().primary));
    connect(open, &QPushButton::clicked, this, [this] { openTab_(QStringLiteral("trucks")); });
    inner->addWidget(open, 0, Qt::AlignLeading);
    return details;
}

// Moves the section to another range. The statistics are dropped and followed anew, and the
// listener on the old range's span is replaced by one on the new range's; the span sets the days
// of the bar chart.
void SupplySection::watchRange(StatsRange range) {
    range_ = range;
    stats_.reset();  // the new span's first refresh must not show the figures of the range before
    ProviderContainer& container = scope_.container();
    spanWatch_ = container.listen(
        statsSpanProvider(range),
        [this](const DayRange& span) {
            span_ = span;
            refresh();
        },
        true);
    stats_.follow(container, truckStatsProvider(range));
    refresh();
}

// A client missing from the names, perhaps because the list has not loaded, shows as a question
// mark instead of an empty name.
QString SupplySection::clientName(const QString& id) const {
    const auto found = clientNames_.constFind(id);
    return found == clientNames_.cend() ? QStringLiteral(u"؟") : *found;
}

// A truck is late once its day has passed while its status still counts as open. With today at 10
// May, an open truck of 9 May is late and one of 10 May is not.
bool SupplySection::isLate(const Delivery& truck) const {
    return truck.scheduledDate < today_ && statuses_.isOpen(truck.statusId);
}

// The single path from the fields to the widgets, called after every change of a watched value.
// Without statistics it stops after the spinner and the toggle, so the parts below may rely on
// *stats_.
void SupplySection::refresh() {
    if (!ready_) return;
    const bool loaded = stats_.showIn(loading_, body_);
    refreshToggle();
    // Leaving here keeps rowsContextChanged_ set, so a new date or status book that arrives during
    // loading still reaches the rows at the first refresh with data.
    if (!loaded) return;
    refreshFigures(*stats_);
    refreshClients(*stats_);
    // Closed details are skipped to save the work; toggleDetails() fills them with the current
    // statistics on opening.
    if (showDetails_) refreshDetails(*stats_);
    if (rowsContextChanged_) {
        // What the rows read beside their records: the open client row and the truck lines show it again.
        rowsContextChanged_ = false;
        clients_->updateMadeRows();
        todayTomorrow_->updateMadeRows();
    }
}

// Lists the figures that apply and then matches them to boxes by key. A box whose key remains is
// updated in place, even when an optional figure before it, such as the tons, appears or goes.
void SupplySection::refreshFigures(const TruckStats& stats) {
    struct Figure {
        QString key;
        QString label;
        QString value;
        bool alert = false;
    };
    int late = 0;
    // The late count is summed over the clients: counts of 2 and 3 show as 5, and more than zero
    // turns the box into an alert.
    for (const LateCount& count : stats.lateByClient) late += count.count;
    QList<Figure> shown{
        {QStringLiteral("trucks"), QStringLiteral(u"عربيات ") + label(range_), QString::number(stats.trucks)},
        {QStringLiteral("late"), QStringLiteral(u"متأخرة"), QString::number(late), late > 0},
    };
    if (stats.tonsLoaded() > 0) {
        shown.append({QStringLiteral("tons"), QStringLiteral(u"طن محمّل"), Fmt::amount(stats.tonsLoaded())});
    }
    if (canSeePrices_) {
        shown.append({QStringLiteral("value"), QStringLiteral(u"قيمة المحمّل (جنيه)"), Fmt::amount(stats.value())});
    }
    // Without an average the box stays and shows a dash, unlike the tons, whose box is left out at
    // zero.
    shown.append({QStringLiteral("loading"), QStringLiteral(u"متوسط زمن التحميل"),
                  stats.avgLoading ? Fmt::shortDuration(*stats.avgLoading) : QStringLiteral(u"—")});
    QStringList keys;
    for (const Figure& figure : shown) keys << figure.key;
    QWidget* parent = figures_->box();
    const QList<DashboardFigure*> boxes = figures_->sync(
        keys, [parent](const QString&) { return new DashboardFigure(QString(), QString(), false, parent); });
    for (qsizetype i = 0; i < boxes.size(); ++i) boxes[i]->setFigure(shown[i].label, shown[i].value, shown[i].alert);

    // Trucks without a weight or price matter just to someone who sees the value, as the note
    // explains what that figure leaves out.
    unvaluedNote_->setVisible(canSeePrices_ && stats.unvalued() > 0);
    unvaluedNote_->setText(QString::number(stats.unvalued()) +
                           QStringLiteral(u" عربية محمّلة بلا وزن أو سعر لا تدخل في القيمة."));
}

// Gathers what a client row shows into one comparable value. The trucks are added for the open
// client alone, so a change to a closed client's trucks does not alter its record unless the
// summary changes too.
ClientRowValue SupplySection::clientRow(const ClientSupply& supply, const TruckStats& stats) const {
    ClientRowValue row{.name = clientName(supply.clientId),
                       .supply = supply,
                       .showPrices = canSeePrices_,
                       .expanded = openClientId_ == supply.clientId,
                       .trucks = {}};
    if (row.expanded) {
        for (const Delivery& truck : stats.todayTomorrow) {
            if (truck.clientId == supply.clientId) row.trucks.append(truck);
        }
    }
    return row;
}

// Makes a record for each client in the order of the statistics; no clients at all brings up the
// note in place of rows.
void SupplySection::refreshClients(const TruckStats& stats) {
    noClients_->setVisible(stats.clients.isEmpty());
    QList<ClientRowValue> rows;
    rows.reserve(stats.clients.size());
    for (const ClientSupply& supply : stats.clients) rows.append(clientRow(supply, stats));
    // Told to the list as the rows that changed: the others keep their widgets, the page its place.
    clients_->setRecords(rows);
}

// Opening a client closes the one open before, as a single id is kept; the same id again closes
// it. With A open, a tap on B opens B and closes A, and a second tap on B leaves none open.
void SupplySection::toggleClient(const QString& id) {
    openClientId_ = openClientId_ == id ? std::nullopt : std::optional<QString>(id);
    if (stats_) refreshClients(*stats_);
}

// Fills the plans, the day bars and the trucks of today and tomorrow. It runs on each refresh
// while the details are open and once just before they open.
void SupplySection::refreshDetails(const TruckStats& stats) {
    plansTitle_->setVisible(!stats.plans.isEmpty());
    QList<PlanBarValue> plans;
    plans.reserve(stats.plans.size());
    for (const PlanProgress& progress : stats.plans) {
        // A plan without an id of its own is keyed by its client, so that the list can still
        // recognise it from one refresh to the next.
        plans.append({.key = progress.plan.id.value_or(progress.plan.clientId),
                      .clientName = clientName(progress.plan.clientId),
                      .progress = progress,
                      .today = today_});
    }
    plans_->setRecords(plans);

    // A single day needs no chart, and neither does a range in which no day has an entry.
    const bool withBars = range_ != StatsRange::today && !stats.perDay.isEmpty();
    barsTitle_->setVisible(withBars);
    bars_->setVisible(withBars);
    if (withBars) {
        // Both ends count: 1 to 7 March is 6 days apart, plus 1 gives 7 and is compact, with
        // weekday names and counts on the bars. 1 to 8 March gives 8, so the bars have day numbers
        // and the counts stay in the tips.
        const bool compact = span_.first.daysTo(span_.last) + 1 <= 7;
        QList<DayBar> columns;
        // Goes through the days of the span rather than the entries of perDay, so a day without
        // trucks keeps its place with a count of 0.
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
        bars_->setColumns(columns, compact ? std::nullopt : std::optional<int>(8));
    }

    noTodayTomorrow_->setVisible(stats.todayTomorrow.isEmpty());
    QList<TruckLineValue> lines;
    lines.reserve(stats.todayTomorrow.size());
    for (const Delivery& truck : stats.todayTomorrow) {
        // Here the lateness is worked out into the record, unlike in the client rows, so a truck
        // that becomes late changes its record. The statuses are still read when the line is
        // shown.
        lines.append({.truck = truck, .late = isLate(truck), .clientName = clientName(truck.clientId)});
    }
    todayTomorrow_->setRecords(lines);
}

// Called from refresh() as well as on a tap; the text and the icon name what the next tap will do.
void SupplySection::refreshToggle() {
    toggle_->setText(showDetails_ ? QStringLiteral(u"إخفاء التفاصيل") : QStringLiteral(u"عرض التفاصيل"));
    toggle_->setIcon(AppIcons::icon(showDetails_ ? AppIcon::expandLess : AppIcon::expandMore,
                                    Styling::theme(this).scheme().primary));
}

// Flips the details and animates their maximum height. Closing starts from the height on screen,
// so a tap in the middle of opening shrinks from there; opening starts again from 0.
void SupplySection::toggleDetails() {
    showDetails_ = !showDetails_;
    refreshToggle();
    // The old animation must stop first, or two would set the same height. Stopped before its end
    // it does not emit finished, so an interrupted closing cannot hide the details just opened.
    if (animation_) animation_->stop();
    if (showDetails_) {
        if (stats_) refreshDetails(*stats_);
        // Height 0 goes before show(), otherwise the details would appear at full size for a
        // moment.
        details_->setMaximumHeight(0);
        details_->show();
        // The lists take their rows' heights now, so that the opening ends at the details' whole height.
        plans_->layOutNow();
        todayTomorrow_->layOutNow();
        // The target is read after the fill and the layout, because the size hint depends on the
        // rows the lists now have.
        animateDetails(0, details_->sizeHint().height(), false);
    } else {
        animateDetails(details_->height(), 0, true);
    }
}

// Runs the maximum height from one value to the other. A closing passes thenHide, so that the
// emptied space leaves the layout at the end.
void SupplySection::animateDetails(int from, int to, bool thenHide) {
    auto* animation = new QPropertyAnimation(details_, "maximumHeight", details_);
    animation->setDuration(kDetailsAnimationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    connect(animation, &QPropertyAnimation::finished, this, [this, thenHide] {
        if (thenHide) details_->hide();
        // Lifts the limit again, so that details growing later, with more plans for instance, are
        // not cut at the height they opened to. When closing, the hide comes first, or the details
        // would spring open.
        details_->setMaximumHeight(QWIDGETSIZE_MAX);
    });
    animation_ = animation;
    // The animation deletes itself once stopped, whether it ran to its end or was interrupted, so
    // repeated taps do not pile up animations under details_.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tarvesk
