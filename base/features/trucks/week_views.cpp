#include "base/features/trucks/week_views.h"

#include "base/core/theme/app_theme.h"
#include "base/core/trucks/plan_rules.h"
#include "base/core/utils/fmt.h"
#include "base/features/trucks/truck_visuals.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/fraction_bar.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/styling.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tarvesk {
namespace {

QList<Delivery> _passing(const QList<Delivery>& trucks, const TruckFilter& filter) {
    if (!filter) return trucks;
    QList<Delivery> kept;
    for (const Delivery& truck : trucks) {
        if (filter(truck)) kept << truck;
    }
    return kept;
}

QLabel* _figureLabel(const QString& text, const QColor& color, QWidget* parent, bool large = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(figureFont(large ? 15 : 13));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

// The figures of one plan period: label (with a tick when reached), detail, bar.
void _addPlanFigures(QVBoxLayout* column, QWidget* owner, const PlanProgress& progress, const QDate& today) {
    const SignalColors colors = SignalColors::of(owner);
    const bool reached = progress.done >= progress.plan.target;
    const bool behind = !reached && progress.behindPace(today);
    const QColor colour = behind    ? colors.danger.color
                          : reached ? colors.success.color
                                    : Styling::theme(owner).scheme().primary;
    QString label = progress.label();
    if (reached) label += QStringLiteral(u" ✓");
    QLabel* first = _figureLabel(label, behind || reached ? colour : colors.inkMuted, owner);
    first->setObjectName(QStringLiteral("PlanLabel"));
    column->addWidget(first);
    if (const std::optional<QString> detail = progress.detail()) {
        auto* second = new ElidedLabel(owner, 2);
        second->setObjectName(QStringLiteral("PlanDetail"));
        second->setFont(figureFont(13));
        second->setStyleSheet(QStringLiteral("color: %1;").arg(colors.inkMuted.name()));
        second->setFullText(*detail);
        column->addWidget(second);
    }
    const double share = progress.plan.target > 0 ? std::clamp(progress.done / progress.plan.target, 0.0, 1.0) : 0.0;
    column->addSpacing(2);
    auto* bar = new FractionBar(share, colour, owner);
    bar->setObjectName(QStringLiteral("PlanBar"));
    bar->setFixedHeight(4);
    column->addWidget(bar);
    column->addSpacing(1);
}

// The weekday name (semi-bold, accent on today, with the today tag) over the day and month.
QWidget* _dayLabel(const QDate& day, bool today, QWidget* parent) {
    const SignalColors colors = SignalColors::of(parent);
    const AppTheme theme = Styling::theme(parent);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("DayLabel"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(2);
    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    QLabel* name = Styling::label(Fmt::dayAr(day), TextRole::titleSmall, box);
    QFont font = name->font();
    name->setStyleSheet(QStringLiteral("font-weight: 600; %1")
                            .arg(today ? QStringLiteral("color: %1;").arg(colors.accent.name()) : QString()));
    name->setFont(font);
    top->addWidget(name);
    if (today) {
        QLabel* tag = Styling::label(QStringLiteral(u"اليوم"), TextRole::labelSmall, box);
        tag->setObjectName(QStringLiteral("TodayTag"));
        tag->setStyleSheet(QStringLiteral("background-color: %1; color: %2; border-radius: 4px; padding: 0px 4px;")
                               .arg(theme.scheme().primary.name(), theme.scheme().onPrimary.name()));
        top->addWidget(tag);
    }
    top->addStretch();
    column->addLayout(top);
    column->addWidget(_figureLabel(Fmt::dayMonth(day), colors.inkMuted, box));
    column->addStretch();
    return box;
}

// The week grid: today's row tinted, hairlines round and between the cells.
class GridCanvas : public QWidget {
public:
    explicit GridCanvas(QWidget* parent)
        : QWidget(parent) {}
    QGridLayout* grid = nullptr;
    int todayRow = -1;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!grid || grid->rowCount() == 0) return;
        const SignalColors colors = SignalColors::of(this);
        QPainter painter(this);
        // The items' own geometries: they are already mirrored right to left.
        const auto at = [this](int row, int column) {
            QLayoutItem* item = grid->itemAtPosition(row, column);
            return item ? item->geometry() : QRect();
        };
        const int columns = grid->columnCount();
        const int rows = grid->rowCount();
        QRect all;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) all = all.united(at(r, c));
        }
        if (todayRow >= 0) {
            QRect row;
            for (int c = 0; c < columns; ++c) row = row.united(at(todayRow, c));
            painter.fillRect(row, colors.accentSoft);
        }
        painter.setPen(QPen(colors.border, 1));
        for (int r = 1; r < rows; ++r) {
            const int y = at(r, 0).top();
            painter.drawLine(all.left(), y, all.right(), y);
        }
        for (int c = 0; c < columns; ++c) {
            const QRect cell = at(0, c);
            painter.drawLine(cell.left(), all.top(), cell.left(), all.bottom());
        }
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(all.adjusted(0, 0, -1, -1));
    }
};

// The painted face of the many-trucks chip.
class ManyFace : public QAbstractButton {
public:
    explicit ManyFace(QWidget* parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("ManyChipFace"));
        setCursor(Qt::PointingHandCursor);
        SingleClick::attach(this);
    }
    QString count;
    QList<QColor> bars;
    std::optional<double> tons;

    QSize sizeHint() const override {
        const QFontMetrics figures(figureFont(15, true));
        int width = figures.horizontalAdvance(count) + 8 + static_cast<int>(bars.size()) * 8;
        int height = figures.height();
        if (tons) {
            const TonsLabel probe(*tons, Qt::black);
            width = std::max(width, probe.sizeHint().width());
            height += probe.sizeHint().height();
        }
        return {width + 16, height + 10};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const SignalColors colors = SignalColors::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? colors.track.darker(110) : colors.track);
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        const QFont figures = figureFont(15, true);
        const QFontMetrics metrics(figures);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int countWidth = metrics.horizontalAdvance(count);
        const int total = countWidth + 8 + static_cast<int>(bars.size()) * 8;
        int x = (width() - total) / 2;
        const int lineTop = 5;
        const int lineHeight = metrics.height();
        const QRect countBox(rtl ? x + total - countWidth : x, lineTop, countWidth, lineHeight);
        painter.setFont(figures);
        painter.setPen(colors.ink);
        painter.drawText(countBox, Qt::AlignCenter, count);
        int barX = rtl ? countBox.left() - 8 - 5 : countBox.right() + 9;
        painter.setPen(Qt::NoPen);
        for (const QColor& colour : bars) {
            painter.setBrush(colour);
            painter.drawRoundedRect(QRectF(barX, lineTop + 3, 5, lineHeight - 6), 2, 2);
            barX += rtl ? -8 : 8;
        }
        if (tons) {
            TonsLabel caption(*tons, colors.ink);
            caption.setLayoutDirection(layoutDirection());
            const QSize size = caption.sizeHint();
            caption.resize(size);
            painter.translate((width() - size.width()) / 2, lineTop + lineHeight);
            caption.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        }
    }
};

}  // namespace

QString dayTitle(const QDate& day) { return Fmt::dayAr(day) + u' ' + Fmt::dayMonth(day); }

QString cellKey(const QString& clientId, const QDate& day) { return clientId + u'|' + day.toString(Qt::ISODate); }

// --- client heading ---

ClientHeading::ClientHeading(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ClientHeading"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 6, 8, 6);
    column_->setSpacing(0);
}

QList<PlanProgress> ClientHeading::weekPlans(const TruckWeek& week, const QString& clientId) {
    QList<PlanProgress> plans;
    if (const std::optional<PlanProgress> heading = week.progress(clientId)) plans << *heading;
    plans << week.otherPlans(clientId);
    return plans;
}

int ClientHeading::headerHeight(const TruckWeek& week) {
    // The lines as high as their fonts draw them, with the heading's margins round the name. The theme's
    // style sheet gives every label its text font, so the figure lines are body text lines.
    const QFontMetrics figures(AppTheme::light().font(TextRole::bodyMedium));
    const QFontMetrics title(AppTheme::light().font(TextRole::titleSmall));
    const int line = std::max(figures.height(), figures.lineSpacing());
    const int name = std::max(title.height(), title.lineSpacing()) + 12;
    int best = 60;
    for (const Client& client : week.clients()) {
        const QList<PlanProgress> plans = weekPlans(week, client.id);
        const int n = static_cast<int>(plans.size());
        if (n == 0) continue;
        int lines = 0;
        for (const PlanProgress& plan : plans) lines += 1 + (plan.detail() ? 2 : 0) + (n > 1 ? 1 : 0);
        best = std::max(best, line * lines + name + 7 * n + 4 * (n - 1));
    }
    return best;
}

void ClientHeading::show(const TruckWeek& week, const Client& client, std::optional<QDate> day) {
    const SignalColors colors = SignalColors::of(this);
    const QList<PlanProgress> plans = day ? week.plansOn(client.id, *day) : weekPlans(week, client.id);
    // A reload after one truck moved changes one client's figures at most: the other headings keep
    // their widgets instead of being made again.
    Shown shown{client,
                plans,
                week.today(),
                {colors.danger.color, colors.success.color, colors.inkMuted, Styling::theme(this).scheme().primary}};
    if (shown_ == shown) return;
    shown_ = std::move(shown);
    Styling::clearLayout(column_);
    auto* name = new ElidedLabel(this, 1);
    name->setObjectName(QStringLiteral("ClientName"));
    name->setProperty("textStyle", textRoleName(TextRole::titleSmall));
    name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    name->setFullText(client.nameAr);
    column_->addWidget(name);
    QStringList tips;
    for (const PlanProgress& plan : plans) {
        const QString shortName = PlanRules::shortName(plan.plan, plan.period);
        if (plans.size() > 1) {
            QLabel* label = _figureLabel(shortName, colors.inkMuted, this);
            label->setObjectName(QStringLiteral("PlanName"));
            column_->addWidget(label);
        }
        _addPlanFigures(column_, this, plan, week.today());
        QStringList parts{shortName, QStringLiteral(u"محمّل ") + plan.label()};
        if (const std::optional<QString> detail = plan.detail()) parts << *detail;
        parts << u'(' + plan.equivalent() + u')';
        tips << parts.join(QStringLiteral(" · "));
    }
    column_->addStretch();
    setToolTip(tips.join(u'\n'));
}

// --- many trucks ---

ManyChip::ManyChip(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ManyChip"));
    auto* face = new ManyFace(nullptr);
    face_ = face;
    ring_ = new LateRing(face, this);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(ring_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(face_, &QAbstractButton::clicked, this, [onTap] { onTap(); });
}

void ManyChip::show(const TruckWeek& week, const TruckCellSummary& cell) {
    auto* face = static_cast<ManyFace*>(face_);
    const SignalColors colors = SignalColors::of(this);
    QList<QColor> bars;
    for (const QString& id : cell.statuses) {
        const std::optional<DeliveryStatus> status = week.statusBook()[id];
        bars << (status ? DeliveryStatusVisuals::swatch(*status) : colors.inkFaint);
    }
    // The same figures again (every cell but the one a write touched) leave the chip as it is.
    Shown shown{cell, bars};
    if (shown_ == shown) return;
    shown_ = std::move(shown);
    face->bars = bars;
    face->count = u'×' + QString::number(cell.count);
    face->tons = cell.tons;
    ring_->setLate(cell.late);
    QStringList spoken{QString::number(cell.count) + QStringLiteral(u" سيارات")};
    if (cell.tons) spoken << Fmt::tons(*cell.tons);
    if (cell.late) spoken << QStringLiteral(u"بينها متأخر");
    face_->setAccessibleName(spoken.join(QStringLiteral(u"، ")));
    face_->updateGeometry();
    face_->update();
    updateGeometry();
}

// --- one cell ---

WeekCell::WeekCell(const WeekActions& actions, QWidget* parent)
    : QWidget(parent),
      actions_(actions) {
    setObjectName(QStringLiteral("WeekCell"));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(6, 4, 6, 4);
    box->setSpacing(0);
    add_ = new QToolButton(this);
    add_->setObjectName(QStringLiteral("AddTruckButton"));
    add_->setToolTip(QStringLiteral(u"إضافة عربية"));
    add_->setIcon(AppIcons::icon(AppIcon::add, SignalColors::of(this).inkMuted));
    add_->setIconSize({18, 18});
    add_->setFixedSize(36, 32);
    add_->setCursor(Qt::PointingHandCursor);
    SingleClick::attach(add_);
    connect(add_, &QToolButton::clicked, this, [this] { actions_.add(client_, day_); });
    chip_ = new TruckChip([this](const Delivery& truck) { actions_.advance(truck); },
                          [this](const Delivery& truck) { actions_.details(truck); }, this);
    many_ = new ManyChip([this] { actions_.openCell(client_, day_); }, this);
    box->addWidget(add_);
    box->addWidget(chip_);
    box->addWidget(many_);
    box->addStretch();
    add_->hide();
    chip_->hide();
    many_->hide();
}

void WeekCell::show(const TruckWeek& week, const Client& client, const QDate& day, const TruckFilter& filter) {
    client_ = client;
    day_ = day;
    // Unfiltered, the cell's figures come worked out with the week: only a lone truck is copied here.
    QList<Delivery> shown;
    TruckCellSummary summary;
    if (filter) {
        shown = _passing(week.cell(client.id, day), filter);
        summary = week.summarize(shown);
    } else {
        summary = week.cellSummary(client.id, day);
        if (summary.count == 1) shown = week.cell(client.id, day);
    }
    add_->setVisible(week.cellCount(client.id, day) == 0);
    chip_->setVisible(summary.count == 1);
    many_->setVisible(summary.count >= 2);
    if (summary.count == 1) {
        // The chip is drawn again only when what it shows changed.
        const Delivery& truck = shown.first();
        Lone lone{truck, week.statusBook()[truck.statusId], week.number(truck), week.isLate(truck)};
        if (lone_ != lone) {
            lone_ = std::move(lone);
            chip_->show(week, truck, true);
        }
    } else {
        lone_.reset();
    }
    if (summary.count >= 2) many_->show(week, summary);
}

// --- table ---

WeekTable::WeekTable(WeekActions actions, QWidget* parent)
    : QScrollArea(parent),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("WeekTable"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    auto* canvas = new GridCanvas(this);
    canvas_ = canvas;
    grid_ = new QGridLayout(canvas_);
    grid_->setContentsMargins(1, 1, 1, 80);  // room under the last row for the floating button
    grid_->setSpacing(0);
    grid_->setSizeConstraint(QLayout::SetFixedSize);
    canvas->grid = grid_;
    // One sheet for every cell's add button: a sheet of each button's own is parsed and polished once per
    // cell when the table is made.
    const SignalColors colors = SignalColors::of(canvas_);
    canvas_->setStyleSheet(
        QStringLiteral("QToolButton#AddTruckButton { border: 1px solid %1; border-radius: 8px; background: transparent; }"
                       "QToolButton#AddTruckButton:hover { background-color: %2; }")
            .arg(colors.border.name(), colors.track.name()));
    setWidget(canvas_);
}

WeekCell* WeekTable::cell(const QString& clientId, const QDate& day) const {
    return cells_.value(cellKey(clientId, day));
}

ClientHeading* WeekTable::heading(const QString& clientId) const { return headings_.value(clientId); }

void WeekTable::rebuild(const TruckWeek& week) {
    // The same days: the clients still shown keep their heading and cells, so an import that adds a
    // client or two makes only theirs. The grid is laid out again with them in their new columns.
    const bool sameDays = week.days() == days_;
    QHash<QString, ClientHeading*> headings = std::exchange(headings_, {});
    QHash<QString, WeekCell*> cells = std::exchange(cells_, {});
    QSet<QWidget*> kept;
    if (sameDays) {
        for (const Client& client : week.clients()) {
            if (ClientHeading* heading = headings.value(client.id)) kept.insert(heading);
            for (const QDate& day : days_) {
                if (WeekCell* cell = cells.value(cellKey(client.id, day))) kept.insert(cell);
            }
        }
    }
    while (QLayoutItem* item = grid_->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && !kept.contains(widget)) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    dayLabels_.clear();
    clientIds_.clear();
    days_ = week.days();
    auto* corner = Styling::label(QStringLiteral(u"اليوم"), TextRole::labelLarge, canvas_);
    corner->setContentsMargins(8, 6, 8, 6);
    corner->setFixedWidth(dayColumnWidth);
    grid_->addWidget(corner, 0, 0, Qt::AlignTop);
    int column = 1;
    for (const Client& client : week.clients()) {
        clientIds_ << client.id;
        ClientHeading* heading = kept.contains(headings.value(client.id)) ? headings.value(client.id) : nullptr;
        if (!heading) {
            heading = new ClientHeading(canvas_);
            heading->setFixedWidth(clientColumnWidth);
        }
        headings_.insert(client.id, heading);
        grid_->addWidget(heading, 0, column, Qt::AlignTop);
        for (int row = 0; row < days_.size(); ++row) {
            const QString key = cellKey(client.id, days_[row]);
            WeekCell* cell = kept.contains(cells.value(key)) ? cells.value(key) : nullptr;
            if (!cell) {
                cell = new WeekCell(actions_, canvas_);
                cell->setFixedSize(clientColumnWidth, rowHeight);
            }
            cells_.insert(key, cell);
            grid_->addWidget(cell, row + 1, column);
        }
        ++column;
    }
}

void WeekTable::setWeek(const TruckWeek& week, const TruckFilter& filter) {
    QStringList ids;
    for (const Client& client : week.clients()) ids << client.id;
    const bool rebuilt = ids != clientIds_ || week.days() != days_ || dayLabels_.isEmpty();
    if (rebuilt) rebuild(week);
    // Day labels follow today, which moves with the clock; made again only when it moved, as the
    // grid is laid out and painted again with them.
    auto* canvas = static_cast<GridCanvas*>(canvas_);
    if (rebuilt || week.today() != labelsToday_) {
        labelsToday_ = week.today();
        for (QWidget* label : dayLabels_) label->deleteLater();
        dayLabels_.clear();
        canvas->todayRow = -1;
        for (int row = 0; row < days_.size(); ++row) {
            const bool today = days_[row] == week.today();
            if (today) canvas->todayRow = row + 1;
            QWidget* label = _dayLabel(days_[row], today, canvas_);
            label->setFixedSize(dayColumnWidth, rowHeight);
            grid_->addWidget(label, row + 1, 0);
            dayLabels_ << label;
        }
        canvas_->update();
    }
    const int headingHeight = ClientHeading::headerHeight(week);
    for (const Client& client : week.clients()) {
        ClientHeading* heading = headings_.value(client.id);
        heading->setFixedHeight(headingHeight);
        heading->show(week, client);
        for (const QDate& day : days_) cells_.value(cellKey(client.id, day))->show(week, client, day, filter);
    }
    canvas_->adjustSize();
}

// --- day cards ---

DayCards::DayCards(WeekActions actions, QWidget* parent)
    : QScrollArea(parent),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("DayCards"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column_ = new QWidget(this);
    column_->setObjectName(QStringLiteral("DayCardsColumn"));
    list_ = new QVBoxLayout(column_);
    list_->setContentsMargins(12, 8, 12, 80);  // room under the last card for the floating button
    list_->setSpacing(10);
    list_->addStretch();
    setWidget(column_);
}

QList<QDate> DayCards::cardOrder(const TruckWeek& week) {
    const QList<QDate>& days = week.days();
    const qsizetype today = days.indexOf(week.today());
    if (today < 0) return days;
    return days.mid(today) + days.mid(0, today);
}

Card* DayCards::card(const QDate& day) const { return cards_.value(day); }

void DayCards::setWeek(const TruckWeek& week, const TruckFilter& filter) {
    const QList<QDate> order = cardOrder(week);
    if (order != order_) {
        for (Card* card : std::as_const(cards_)) card->deleteLater();
        cards_.clear();
        order_ = order;
        int at = 0;
        for (const QDate& day : order_) {
            auto* card = new Card(column_, 12);
            card->setObjectName(QStringLiteral("DayCard"));
            cards_.insert(day, card);
            list_->insertWidget(at++, card);
        }
    }
    for (const QDate& day : order_) fill(cards_.value(day), week, day, filter);
}

void DayCards::fill(Card* card, const TruckWeek& week, const QDate& day, const TruckFilter& filter) {
    Styling::clearLayout(card->body());
    const AppTheme theme = Styling::theme(card);
    const bool today = day == week.today();
    const bool past = day < week.today();
    card->setOutline(today ? std::optional<QColor>(theme.scheme().primary) : std::nullopt);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    QLabel* name = Styling::label(Fmt::dayAr(day) + u' ', TextRole::titleMedium, card);
    name->setObjectName(QStringLiteral("DayName"));
    if (today) name->setStyleSheet(QStringLiteral("color: %1; font-weight: 800;").arg(theme.scheme().primary.name()));
    header->addWidget(name);
    header->addWidget(Styling::label(Fmt::dayMonth(day), TextRole::bodySmall, card));
    if (today) {
        QLabel* tag = Styling::label(QStringLiteral(u"  اليوم"), TextRole::labelMedium, card);
        tag->setStyleSheet(QStringLiteral("color: %1;").arg(theme.scheme().primary.name()));
        header->addWidget(tag);
    }
    header->addStretch();
    const qsizetype all = week.dayCount(day);
    if (all > 0) {
        QLabel* count = Styling::label(QString::number(all) + QStringLiteral(u" عربية"), TextRole::labelMedium, card);
        count->setObjectName(QStringLiteral("DayCount"));
        header->addWidget(count);
    }
    auto* add = new QToolButton(card);
    add->setObjectName(QStringLiteral("AddOnDayButton"));
    add->setToolTip(QStringLiteral(u"إضافة عربية يوم ") + Fmt::dayAr(day));
    add->setIcon(AppIcons::icon(AppIcon::add, theme.scheme().primary));
    add->setIconSize({22, 22});
    add->setAutoRaise(true);
    add->setCursor(Qt::PointingHandCursor);
    SingleClick::attach(add);
    connect(add, &QToolButton::clicked, card, [this, day] { actions_.addOnDay(day); });
    header->addWidget(add);
    card->body()->addLayout(header);

    bool any = false;
    for (const Client& client : week.clients()) {
        const QList<Delivery> shown = _passing(week.cell(client.id, day), filter);
        if (shown.isEmpty()) continue;
        any = true;
        auto* heading = new ClientHeading(card);
        heading->show(week, client, day);
        card->body()->addWidget(heading);
        auto* chips = new QWidget(card);
        chips->setObjectName(QStringLiteral("DayChips"));
        auto* flow = new FlowLayout(chips, 6, 6);
        flow->setContentsMargins(4, 0, 4, 4);
        for (const Delivery& truck : shown) {
            auto* chip = new TruckChip([this](const Delivery& t) { actions_.advance(t); },
                                       [this](const Delivery& t) { actions_.details(t); }, chips);
            chip->show(week, truck, false);
            flow->addWidget(chip);
        }
        auto* more = new QToolButton(chips);
        more->setObjectName(QStringLiteral("AddMoreButton"));
        more->setToolTip(QStringLiteral(u"عربية أخرى"));
        more->setIcon(AppIcons::icon(AppIcon::addCircle, theme.scheme().primary));
        more->setIconSize({22, 22});
        more->setAutoRaise(true);
        more->setCursor(Qt::PointingHandCursor);
        SingleClick::attach(more);
        connect(more, &QToolButton::clicked, chips, [this, client, day] { actions_.add(client, day); });
        flow->addWidget(more);
        card->body()->addWidget(chips);
    }
    if (!any) {
        QLabel* empty =
            Styling::label(past ? QStringLiteral(u"لم تكن هناك عربيات") : QStringLiteral(u"لا توجد عربيات بعد"),
                           TextRole::bodySmall, card);
        empty->setObjectName(QStringLiteral("DayEmpty"));
        card->body()->addWidget(empty);
    }
}

}  // namespace tarvesk
