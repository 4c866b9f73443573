/*
 * Builds two views of a week of truck deliveries: a grid with one column per client and one row
 * per day, and a scrolling list of day cards. Both are driven by setWeek, which stores the week
 * and the filter's result and pushes them down to headings, cells and chips; taps travel back up
 * through the callbacks in WeekActions. The grid makes columns for the clients in view and a few
 * beside them, and sets dropped columns aside for reuse. Headings, cells and chips remember what
 * they last showed and return early when nothing changed, so setWeek can run over the whole grid
 * cheaply. The card list flattens the week into rows whose widgets are made on demand, with
 * heights guessed until they are measured.
 */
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
#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace tarvesk {
namespace {

// Keeps the order of the trucks. A filter with no callable in it lets everything through and
// returns the list as it came, without walking it.
QList<Delivery> _passing(const QList<Delivery>& trucks, const TruckFilter& filter) {
    if (!filter) return trucks;
    QList<Delivery> kept;
    for (const Delivery& truck : trucks) {
        if (filter(truck)) kept << truck;
    }
    return kept;
}

// Sets the colour in the palette and in the label's own style sheet, which takes precedence over
// the palette when the label is drawn. The name() form is #rrggbb, so an alpha value is not
// carried into the sheet. Setting a sheet makes Qt style the label again, which is why
// ClientHeading::show compares colours before calling this.
void _colourFigure(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

QLabel* _figureLabel(const QString& text, const QColor& color, QWidget* parent, bool large = false) {
    auto* label = new QLabel(text, parent);
    label->setFont(figureFont(large ? 15 : 13));
    _colourFigure(label, color);
    return label;
}

// How one plan period's figures look: label (with a tick when reached), its colour, detail, bar.
struct PlanLook {
    QString label;
    QColor labelColour;
    std::optional<QString> detail;
    // The filled part of the bar, from 0 to 1.
    double share = 0;
    QColor barColour;

    // Being behind is tested only while the target is not reached, so the two states exclude each
    // other. Behind gives the danger colour, reached the success colour, and anything between the
    // primary colour on the bar with a muted label.
    static PlanLook of(QWidget* owner, const PlanProgress& progress, const QDate& today) {
        const SignalColors colors = SignalColors::of(owner);
        const bool reached = progress.done >= progress.plan.target;
        const bool behind = !reached && progress.behindPace(today);
        const QColor colour = behind    ? colors.danger.color
                              : reached ? colors.success.color
                                        : Styling::theme(owner).scheme().primary;
        PlanLook look;
        look.label = progress.label();
        if (reached) look.label += QStringLiteral(u" ✓");
        look.labelColour = behind || reached ? colour : colors.inkMuted;
        look.detail = progress.detail();
        // Loaded 30 of a target of 40 gives 0.75; 50 of 40 is held at 1. A target of zero or less
        // skips the division and leaves the bar empty.
        look.share = progress.plan.target > 0 ? std::clamp(progress.done / progress.plan.target, 0.0, 1.0) : 0.0;
        look.barColour = colour;
        return look;
    }
};

// The figures of one plan period: label (with a tick when reached), detail, bar.
ClientHeading::PlanParts _addPlanFigures(QVBoxLayout* column, QWidget* owner, const PlanLook& look) {
    const SignalColors colors = SignalColors::of(owner);
    ClientHeading::PlanParts parts;
    parts.label = _figureLabel(look.label, look.labelColour, owner);
    parts.label->setObjectName(QStringLiteral("PlanLabel"));
    // Remembered beside the label so that a later show can tell whether the label needs a new
    // style sheet.
    parts.labelColour = look.labelColour;
    column->addWidget(parts.label);
    // Without a detail the pointer stays null. ClientHeading::show relies on that to decide
    // whether these widgets fit the next client's lines.
    if (look.detail) {
        parts.detail = new ElidedLabel(owner, 2);
        parts.detail->setObjectName(QStringLiteral("PlanDetail"));
        parts.detail->setFont(figureFont(13));
        parts.detail->setStyleSheet(QStringLiteral("color: %1;").arg(colors.inkMuted.name()));
        parts.detail->setFullText(*look.detail);
        column->addWidget(parts.detail);
    }
    // The 2 above the bar, its height of 4 and the 1 below make the 7 pixels per plan that
    // headerHeight adds. Change them together, or headings in the table get cut short or gain a
    // gap.
    column->addSpacing(2);
    parts.bar = new FractionBar(look.share, look.barColour, owner);
    parts.bar->setObjectName(QStringLiteral("PlanBar"));
    parts.bar->setFixedHeight(4);
    column->addWidget(parts.bar);
    column->addSpacing(1);
    return parts;
}

}  // namespace

// The weekday name (semi-bold, accent on today, with the today tag) over the day and month. Made for
// today's row or another's; shows another day of the same kind in place.
class DayLabel : public QWidget {
public:
    // The accent colour and the tag are settled here for good; setDay changes only the two texts.
    // A row that becomes or stops being today therefore needs a new label, which remakeDayLabels
    // makes. Both texts are empty until setDay is called.
    DayLabel(bool today, QWidget* parent)
        : QWidget(parent),
          today_(today) {
        const SignalColors colors = SignalColors::of(parent);
        const AppTheme theme = Styling::theme(parent);
        setObjectName(QStringLiteral("DayLabel"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 6, 8, 6);
        column->setSpacing(2);
        auto* top = new QHBoxLayout();
        top->setSpacing(6);
        name_ = Styling::label(QString(), TextRole::titleSmall, this);
        QFont font = name_->font();
        name_->setStyleSheet(QStringLiteral("font-weight: 600; %1")
                                 .arg(today ? QStringLiteral("color: %1;").arg(colors.accent.name()) : QString()));
        name_->setFont(font);
        top->addWidget(name_);
        if (today) {
            QLabel* tag = Styling::label(QStringLiteral(u"اليوم"), TextRole::labelSmall, this);
            tag->setObjectName(QStringLiteral("TodayTag"));
            tag->setStyleSheet(QStringLiteral("background-color: %1; color: %2; border-radius: 4px; padding: 0px 4px;")
                                   .arg(theme.scheme().primary.name(), theme.scheme().onPrimary.name()));
            top->addWidget(tag);
        }
        top->addStretch();
        column->addLayout(top);
        date_ = _figureLabel(QString(), colors.inkMuted, this);
        column->addWidget(date_);
        column->addStretch();
    }

    bool isToday() const { return today_; }
    void setDay(const QDate& day) {
        name_->setText(Fmt::dayAr(day));
        date_->setText(Fmt::dayMonth(day));
    }

private:
    bool today_;
    QLabel* name_;
    QLabel* date_;
};

namespace {

// The painted face of the many-trucks chip.
class ManyFace : public QAbstractButton {
public:
    explicit ManyFace(QWidget* parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("ManyChipFace"));
        setCursor(Qt::PointingHandCursor);
        SingleClick::attach(this);
    }
    // ManyChip::show writes these three directly. The face does not notice the change, so the
    // writer must follow with updateGeometry and update.
    QString count;
    QList<QColor> bars;
    std::optional<double> tons;

    // Each bar takes 8 pixels, 5 of colour and 3 of gap, after a gap of 8 behind the count. A
    // count 20 wide with three bars needs 20 + 8 + 24 = 52, and 68 with the side room. A weight
    // goes on a line below, so it adds height and widens the face only when it is the longer of
    // the two.
    QSize sizeHint() const override {
        const QFontMetrics figures(figureFont(15, true));
        int width = figures.horizontalAdvance(count) + 8 + static_cast<int>(bars.size()) * 8;
        int height = figures.height();
        if (tons) {
            const QSize caption = TonsText(*tons).size();
            width = std::max(width, caption.width());
            height += caption.height();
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
        // The painter works in plain left-to-right coordinates, so the mirrored order, with the
        // count at the right and the bars running left from it, has to be worked out by hand.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int countWidth = metrics.horizontalAdvance(count);
        // The same sum as in sizeHint. If the two drift apart, the line sits off centre or runs
        // over the edge of the face.
        const int total = countWidth + 8 + static_cast<int>(bars.size()) * 8;
        int x = (width() - total) / 2;
        const int lineTop = 5;
        const int lineHeight = metrics.height();
        const QRect countBox(rtl ? x + total - countWidth : x, lineTop, countWidth, lineHeight);
        painter.setFont(figures);
        painter.setPen(colors.ink);
        painter.drawText(countBox, Qt::AlignCenter, count);
        // QRect::right() is the last pixel inside the box, so adding 9 leaves a gap of 8. Going
        // left, the bar's own width of 5 comes off as well, because barX is the left edge of a bar
        // in both directions.
        int barX = rtl ? countBox.left() - 8 - 5 : countBox.right() + 9;
        painter.setPen(Qt::NoPen);
        for (const QColor& colour : bars) {
            painter.setBrush(colour);
            painter.drawRoundedRect(QRectF(barX, lineTop + 3, 5, lineHeight - 6), 2, 2);
            barX += rtl ? -8 : 8;
        }
        if (tons) {
            // Placed right under the count line and centred on its own width, which may differ
            // from that of the line above.
            const TonsText caption(*tons);
            const QSize size = caption.size();
            caption.paint(painter, QRect(QPoint((width() - size.width()) / 2, lineTop + lineHeight), size), colors.ink,
                          layoutDirection());
        }
    }
};

}  // namespace

QString dayTitle(const QDate& day) { return Fmt::dayAr(day) + u' ' + Fmt::dayMonth(day); }

// The ISO form of the date does not depend on the locale, so the same client and day give the same
// key wherever it is built. DayRow::of uses it for the section rows.
QString cellKey(const QString& clientId, const QDate& day) { return clientId + u'|' + day.toString(Qt::ISODate); }

// --- client heading ---

ClientHeading::ClientHeading(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ClientHeading"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(8, 6, 8, 6);
    column_->setSpacing(0);
}

// The client's main plan comes first when there is one, then the others; the list may be empty.
// Both headerHeight and show take their plans from here, so the height reserved matches the lines
// drawn.
QList<PlanProgress> ClientHeading::weekPlans(const TruckWeek& week, const QString& clientId) {
    QList<PlanProgress> plans;
    if (const std::optional<PlanProgress> heading = week.progress(clientId)) plans << *heading;
    plans << week.otherPlans(clientId);
    return plans;
}

// One height for the whole heading row: that of the client needing the most lines. It is worked
// out from the plans and fonts alone, so clients whose columns were never made count too, and
// scrolling does not change the row's height.
int ClientHeading::headerHeight(const TruckWeek& week) {
    // The lines as high as their fonts draw them, with the heading's margins round the name. The theme's
    // style sheet gives every label its text font, so the figure lines are body text lines.
    const QFontMetrics figures(AppTheme::light().font(TextRole::bodyMedium));
    const QFontMetrics title(AppTheme::light().font(TextRole::titleSmall));
    const int line = std::max(figures.height(), figures.lineSpacing());
    const int name = std::max(title.height(), title.lineSpacing()) + 12;
    // The least height, which also serves a week in which no client has a plan.
    int best = 60;
    for (const Client& client : week.clients()) {
        const QList<PlanProgress> plans = weekPlans(week, client.id);
        const int n = static_cast<int>(plans.size());
        if (n == 0) continue;
        int lines = 0;
        // A plan takes one line for its label, two for a detail, since that label may wrap to two,
        // and one for the plan's name when the client has several.
        for (const PlanProgress& plan : plans) lines += 1 + (plan.detail() ? 2 : 0) + (n > 1 ? 1 : 0);
        best = std::max(best, line * lines + name + 7 * n + 4 * (n - 1));
    }
    return best;
}

// With a day, the figures are those of the plans on that day, as the day cards use it; without
// one, those of the whole week, as the table does. The heading then takes one of three ways:
// nothing to do, new values in the widgets it has, or all lines made anew.
void ClientHeading::show(const TruckWeek& week, const Client& client, std::optional<QDate> day) {
    const SignalColors colors = SignalColors::of(this);
    const QList<PlanProgress> plans = day ? week.plansOn(client.id, *day) : weekPlans(week, client.id);
    // A reload after one truck moved changes one client's figures at most: the other headings keep
    // their widgets instead of being made again.
    Shown shown{client,
                plans,
                week.today(),
                {colors.danger.color, colors.success.color, colors.inkMuted, Styling::theme(this).scheme().primary}};
    // Today's date and the theme colours are part of the comparison because the look depends on
    // them as well: a plan can fall behind overnight, or the theme can switch, while the plan's
    // figures stay the same.
    if (shown_ == shown) return;
    shown_ = std::move(shown);
    QList<PlanLook> looks;
    QStringList shortNames;
    QStringList tips;
    for (const PlanProgress& plan : plans) {
        looks << PlanLook::of(this, plan, week.today());
        shortNames << PlanRules::shortName(plan.plan, plan.period);
        QStringList parts{shortNames.last(), QStringLiteral(u"محمّل ") + plan.label()};
        if (const std::optional<QString> detail = plan.detail()) parts << *detail;
        parts << u'(' + plan.equivalent() + u')';
        tips << parts.join(QStringLiteral(" · "));
    }
    // Set before the ways part, so the tooltip is renewed whether the widgets are reused or made
    // again.
    setToolTip(tips.join(u'\n'));
    // The same widgets for the same lines (another client's, shown again): their texts and colours set
    // in place cost a fraction of making and polishing them.
    const auto sameLine = [](const PlanParts& parts, const PlanLook& look) {
        return (parts.detail != nullptr) == look.detail.has_value();
    };
    // No name exists before the first build. The sizes are compared before std::equal, which reads
    // as many looks as there are parts. Equal sizes also settle the plan names, since those exist
    // exactly when there is more than one plan.
    const bool sameLines =
        name_ && parts_.size() == looks.size() && std::equal(parts_.cbegin(), parts_.cend(), looks.cbegin(), sameLine);
    if (sameLines) {
        name_->setFullText(client.nameAr);
        for (qsizetype i = 0; i < looks.size(); ++i) {
            PlanParts& parts = parts_[i];
            const PlanLook& look = looks[i];
            // Null for a client with a single plan, whose line carries no name of its own.
            if (parts.planName) parts.planName->setText(shortNames[i]);
            parts.label->setText(look.label);
            // Most reuse keeps the colour, and skipping the new style sheet then is where the
            // saving lies.
            if (parts.labelColour != look.labelColour) {
                _colourFigure(parts.label, look.labelColour);
                parts.labelColour = look.labelColour;
            }
            // sameLines has established that the look has a detail wherever the parts do, so the
            // optional holds a value here.
            if (parts.detail) parts.detail->setFullText(*look.detail);
            parts.bar->setFraction(look.share, look.barColour);
        }
        return;
    }
    // name_ and the entries of parts_ still point at the widgets of the old lines, so both are
    // replaced here before anything reads them again.
    Styling::clearLayout(column_);
    parts_.clear();
    // Cut off to a single line, because headerHeight counts one title line for the name.
    name_ = new ElidedLabel(this, 1);
    name_->setObjectName(QStringLiteral("ClientName"));
    name_->setProperty("textStyle", textRoleName(TextRole::titleSmall));
    name_->setStyleSheet(QStringLiteral("font-weight: 600;"));
    name_->setFullText(client.nameAr);
    column_->addWidget(name_);
    for (qsizetype i = 0; i < looks.size(); ++i) {
        QLabel* planName = nullptr;
        if (plans.size() > 1) {
            planName = _figureLabel(shortNames[i], colors.inkMuted, this);
            planName->setObjectName(QStringLiteral("PlanName"));
            column_->addWidget(planName);
        }
        PlanParts parts = _addPlanFigures(column_, this, looks[i]);
        parts.planName = planName;
        parts_ << parts;
    }
    // The table gives each heading the height of the tallest one. The stretch takes up the
    // difference, so shorter headings keep their lines at the top instead of spreading them.
    column_->addStretch();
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
    // With a fixed policy the chip takes exactly its size hint, so a change of figures reaches the
    // layout through the updateGeometry calls at the end of show.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The callback is copied into the connection and called without a test, so it must not be
    // empty: calling an empty std::function throws.
    connect(face_, &QAbstractButton::clicked, this, [onTap] { onTap(); });
}

void ManyChip::show(const TruckWeek& week, const TruckCellSummary& cell) {
    // The constructor stored a ManyFace in this member, and the cast depends on that.
    auto* face = static_cast<ManyFace*>(face_);
    const SignalColors colors = SignalColors::of(this);
    QList<QColor> bars;
    for (const QString& id : cell.statuses) {
        const std::optional<DeliveryStatus> status = week.statusBook()[id];
        // A status id the book does not know still gets a bar, in a faint colour, so the number of
        // bars matches the number of statuses in the cell.
        bars << (status ? DeliveryStatusVisuals::swatch(*status) : colors.inkFaint);
    }
    // The same figures again (every cell but the one a write touched) leave the chip as it is.
    Shown shown{cell, bars};
    // The bar colours are compared along with the cell, so a status given another colour in the
    // book redraws a chip whose trucks did not change.
    if (shown_ == shown) return;
    shown_ = std::move(shown);
    face->bars = bars;
    face->count = u'×' + QString::number(cell.count);
    face->tons = cell.tons;
    ring_->setLate(cell.late);
    // The face paints its figures and sets no button text, so a screen reader would have nothing
    // to read. The count, the weight and the lateness are therefore put into words here.
    QStringList spoken{QString::number(cell.count) + QStringLiteral(u" سيارات")};
    if (cell.tons) spoken << Fmt::tons(*cell.tons);
    if (cell.late) spoken << QStringLiteral(u"بينها متأخر");
    face_->setAccessibleName(spoken.join(QStringLiteral(u"، ")));
    // The face's hint changes with the count, the bars and the weight, so both it and the chip
    // around it must tell their layouts; update repaints even when the size stays the same.
    face_->updateGeometry();
    face_->update();
    updateGeometry();
}

// --- one cell ---

WeekCell::WeekCell(const WeekActions& actions, QWidget* parent)
    : QWidget(parent),
      actions_(actions) {
    setObjectName(QStringLiteral("WeekCell"));
    box_ = new QHBoxLayout(this);
    box_->setContentsMargins(6, 4, 6, 4);
    box_->setSpacing(0);
    // This stretch stays the last item. The add button goes in at position 0 and the two chips
    // just before the end, at count() - 1, so whichever of them is visible sits at the start side
    // no matter which was made first.
    box_->addStretch();
}

// Makes the button on the first call and returns the same one afterwards. It starts hidden, and
// show decides whether it is seen.
QToolButton* WeekCell::addButton() {
    if (add_) return add_;
    add_ = new QToolButton(this);
    add_->setObjectName(QStringLiteral("AddTruckButton"));
    add_->setToolTip(QStringLiteral(u"إضافة عربية"));
    add_->setIcon(AppIcons::icon(AppIcon::add, SignalColors::of(this).inkMuted));
    add_->setIconSize({18, 18});
    add_->setFixedSize(36, 32);
    add_->setCursor(Qt::PointingHandCursor);
    add_->hide();
    SingleClick::attach(add_);
    // The client and day are read when the click comes, not when the button is made. That lets a
    // column be handed to another client without connecting anything again.
    connect(add_, &QToolButton::clicked, this, [this] { actions_.add(client_, day_); });
    box_->insertWidget(0, add_);
    return add_;
}

// Also made once and hidden. Its two callbacks receive the truck from the chip, so unlike the
// other two controls they do not use the cell's client and day.
TruckChip* WeekCell::chip() {
    if (chip_) return chip_;
    chip_ = new TruckChip([this](const Delivery& truck) { actions_.advance(truck); },
                          [this](const Delivery& truck) { actions_.details(truck); }, this);
    chip_->hide();
    box_->insertWidget(box_->count() - 1, chip_);
    return chip_;
}

ManyChip* WeekCell::many() {
    if (many_) return many_;
    // Like the add button, this looks up the cell's current client and day at the time of the tap.
    many_ = new ManyChip([this] { actions_.openCell(client_, day_); }, this);
    many_->hide();
    box_->insertWidget(box_->count() - 1, many_);
    return many_;
}

// Called when the column is set aside. Clearing lone_ makes the next lone truck count as changed,
// so the chip is drawn for it, and forgetting the look stops the chip from fading out of the
// colours of a truck that belonged to another client.
void WeekCell::forget() {
    lone_.reset();
    if (chip_) chip_->face()->forgetLook();
}

// Chooses between three states by count: the add button for none, the truck's own chip for one,
// the summary chip for two or more. The client and day are stored first because the click handlers
// read them.
void WeekCell::show(const TruckWeek& week, const Client& client, const QDate& day, const TruckFilter& filter) {
    client_ = client;
    day_ = day;
    // Unfiltered, the cell's figures come worked out with the week: only a lone truck is copied here.
    QList<Delivery> shown;
    TruckCellSummary summary;
    if (filter) {
        shown = _passing(week.cell(client.id, day), filter);
        // Under a filter the summary covers only the trucks that pass: a cell with three trucks of
        // which one passes shows that one as a single chip.
        summary = week.summarize(shown);
    } else {
        summary = week.cellSummary(client.id, day);
        if (summary.count == 1) shown = week.cell(client.id, day);
    }
    // Shown, or hidden when made before; the others are not made.
    const auto showIf = [](QWidget* widget, bool visible) {
        if (widget) widget->setVisible(visible);
    };
    // Emptiness is judged on the unfiltered cell. A cell whose trucks are all filtered out shows
    // none of the three controls, rather than an add button that would suggest the day is free.
    const bool empty = week.cellCount(client.id, day) == 0;
    // The controls needed are made before the visibility calls below, which pass over those still
    // null.
    if (empty) addButton();
    if (summary.count == 1) chip();
    if (summary.count >= 2) many();
    showIf(add_, empty);
    showIf(chip_, summary.count == 1);
    showIf(many_, summary.count >= 2);
    if (summary.count == 1) {
        // The chip is drawn again only when what it shows changed.
        const Delivery& truck = shown.first();
        // The status record, the number and the lateness come from the week, so they can change
        // while the truck's own record stays equal. Leaving one out of the comparison would leave
        // it stale on the chip.
        Lone lone{truck, week.statusBook()[truck.statusId], week.number(truck), week.isLate(truck)};
        if (lone_ != lone) {
            lone_ = std::move(lone);
            chip_->show(week, truck, true);
        }
    } else {
        // Once the cell no longer holds exactly one truck, the remembered one is dropped, so the
        // next lone truck is handed to the chip even if it is the same as before.
        lone_.reset();
    }
    // No comparison is needed here, since ManyChip::show makes its own.
    if (summary.count >= 2) many_->show(week, summary);
}

// --- table ---

// The week grid: today's row tinted, hairlines round and between the cells. Its size is set by the
// table; the columns made stand on it at their places.
class GridCanvas : public QWidget {
public:
    explicit GridCanvas(QWidget* parent)
        : QWidget(parent) {}

    // Includes the margins and the room below the grid, so it is larger than the frame in `all`.
    // columnX mirrors against its width, so it must be current before columns are placed.
    QSize extent;  // set by the table
    // The grid's outer frame, the tops of the day rows and the lefts of the columns (day column first).
    QRect all;
    QList<int> rowTops;
    // One entry more than there are clients. In a right-to-left layout the values run downwards.
    QList<int> columnLefts;
    int todayRow = -1;  // index into rowTops

    QSize sizeHint() const override { return extent; }
    QSize minimumSizeHint() const override { return extent; }

protected:
    void paintEvent(QPaintEvent* event) override {
        // Until WeekTable::place has run once there are no rows, and so no frame worth drawing.
        if (rowTops.isEmpty()) return;
        const SignalColors colors = SignalColors::of(this);
        QPainter painter(this);
        painter.setClipRect(event->rect());
        // The tint is painted first so that the lines drawn afterwards stay visible over it.
        if (todayRow >= 0 && todayRow < rowTops.size()) {
            painter.fillRect(QRect(all.left(), rowTops[todayRow], all.width(), WeekTable::rowHeight),
                             colors.accentSoft);
        }
        painter.setPen(QPen(colors.border, 1));
        for (const int y : std::as_const(rowTops)) painter.drawLine(all.left(), y, all.right(), y);
        for (const int x : std::as_const(columnLefts)) painter.drawLine(x, all.top(), x, all.bottom());
        painter.setBrush(Qt::NoBrush);
        // With a pen one pixel wide, drawRect covers one pixel more than the rectangle's width and
        // height. Taking one off each keeps the right and bottom edges inside the frame.
        painter.drawRect(all.adjusted(0, 0, -1, -1));
    }
};

namespace {

// Room round the grid; under the last row for the floating button.
constexpr int kGridMargin = 1;
constexpr int kRoomUnder = 80;

}  // namespace

WeekTable::WeekTable(WeekActions actions, QWidget* parent)
    : QScrollArea(parent),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("WeekTable"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);
    // The scroll area must leave the canvas at the size place() gives it; resizing it to the
    // viewport would leave nothing to scroll.
    setWidgetResizable(false);
    canvas_ = new GridCanvas(this);
    // One sheet for every cell's add button: a sheet of each button's own is parsed and polished once per
    // cell when it is made.
    const SignalColors colors = SignalColors::of(canvas_);
    canvas_->setStyleSheet(
        QStringLiteral("QToolButton#AddTruckButton { border: 1px solid %1; border-radius: 8px; background: transparent; }"
                       "QToolButton#AddTruckButton:hover { background-color: %2; }")
            .arg(colors.border.name(), colors.track.name()));
    setWidget(canvas_);
    moreColumns_.setSingleShot(true);
    // An interval of 0 fires once the events already waiting have been handled, so work split over
    // several turns lets input and painting in between. The timer below works the same way.
    moreColumns_.setInterval(0);
    connect(&moreColumns_, &QTimer::timeout, this, &WeekTable::fillColumns);
    aheadTimer_.setSingleShot(true);
    aheadTimer_.setInterval(0);
    connect(&aheadTimer_, &QTimer::timeout, this, &WeekTable::makeSomeAhead);
}

// Null when the day is not in the week, and also when the client's column is not made at the
// moment because it is out of view, so callers must expect null for a client the week does
// contain.
WeekCell* WeekTable::cell(const QString& clientId, const QDate& day) const {
    const auto found = columns_.constFind(clientId);
    const qsizetype row = days_.indexOf(day);
    if (found == columns_.cend() || row < 0 || row >= found->cells.size()) return nullptr;
    return found->cells[row];
}

ClientHeading* WeekTable::heading(const QString& clientId) const {
    const auto found = columns_.constFind(clientId);
    return found == columns_.cend() ? nullptr : found->heading;
}

// Grid column 0 holds the days, and client i stands in column i + 1. With a day column of 120,
// client columns of 160 and two clients, the canvas is 442 wide: column 2 starts at 1 + 120 + 160
// = 281 from the left, or mirrored at 442 - 281 - 160 = 1.
int WeekTable::columnX(int gridColumn) const {
    const int left = kGridMargin + (gridColumn == 0 ? 0 : dayColumnWidth + (gridColumn - 1) * clientColumnWidth);
    const int width = gridColumn == 0 ? dayColumnWidth : clientColumnWidth;
    return canvas_->isRightToLeft() ? canvas_->extent.width() - left - width : left;
}

// Makes a heading and one cell per day, with neither content nor place. Made ahead, the cells also
// get all three of their controls and are polished, so that this cost falls before the first week
// comes; otherwise each cell makes its controls as it needs them.
WeekTable::Column WeekTable::makeColumn(bool ahead) const {
    // Before the first week its days are not known: a week's.
    const qsizetype days = days_.isEmpty() ? 7 : days_.size();
    Column column;
    column.heading = new ClientHeading(canvas_);
    column.heading->setFixedWidth(clientColumnWidth);
    // Hidden explicitly, because Qt shows children along with their parent unless they were
    // hidden, and an unused column would appear in the corner of the canvas. The cells are hidden
    // for the same reason.
    column.heading->hide();
    for (qsizetype row = 0; row < days; ++row) {
        auto* cell = new WeekCell(actions_, canvas_);
        cell->setFixedSize(clientColumnWidth, rowHeight);
        cell->hide();
        if (ahead) {
            cell->addButton();
            cell->chip();
            cell->many();
            cell->ensurePolished();
        }
        column.cells << cell;
    }
    if (ahead) column.heading->ensurePolished();
    return column;
}

// Prefers the column set aside last. One whose number of cells differs from the week's days cannot
// be used and is deleted on the way. A reused column still carries its former client's content, so
// the caller must fill and place it before showing it.
WeekTable::Column WeekTable::takeColumn() {
    while (!kept_.isEmpty()) {
        const Column column = kept_.takeLast();
        if (column.cells.size() == days_.size()) return column;
        deleteColumn(column);
    }
    return makeColumn(false);
}

// Making ahead pays only before the first week arrives and while fewer than kMadeAhead columns are
// waiting. Calling it again merely restarts the timer.
void WeekTable::makeAhead() {
    if (!week_ && kept_.size() < kMadeAhead) aheadTimer_.start();
}

void WeekTable::makeSomeAhead() {
    QElapsedTimer took;
    took.start();
    // The day labels of a week, polished: the first week gives them their days.
    while (!week_ && dayLabels_.size() < 7) {
        // All seven are made as ordinary days, since today's row is not known yet. remakeDayLabels
        // later swaps the one that falls on today and gives the others their dates.
        auto* label = new DayLabel(false, canvas_);
        label->setFixedSize(dayColumnWidth, rowHeight);
        label->hide();
        label->ensurePolished();
        dayLabels_ << label;
    }
    while (!week_ && kept_.size() < kMadeAhead) {
        // The time is checked before each column, so a turn can overrun by at most the column
        // being made. The timer then carries on from the number of columns already kept.
        if (took.elapsed() >= kTurnBudget.count()) {
            aheadTimer_.start();
            return;
        }
        kept_ << makeColumn(true);
    }
}

// Fills the column without moving or showing it. The week, the days and headingHeight_ must be
// current, and the column needs a cell for each day, which takeColumn sees to.
void WeekTable::showColumn(Column& column, const Client& client) const {
    column.heading->setFixedHeight(headingHeight_);
    column.heading->show(*week_, client);
    for (qsizetype row = 0; row < days_.size(); ++row) column.cells[row]->show(*week_, client, days_[row], filter_);
}

void WeekTable::placeColumn(const Column& column, int index) const {
    const int x = columnX(index + 1);
    column.heading->move(x, kGridMargin);
    for (qsizetype row = 0; row < column.cells.size(); ++row)
        column.cells[row]->move(x, kGridMargin + headingHeight_ + int(row) * rowHeight);
}

// Takes the column off the screen and either sets it aside or deletes it. It does not touch
// columns_; the caller erases the entry, so that it can go on iterating.
void WeekTable::dropColumn(const Column& column) {
    QList<QWidget*> widgets{column.heading};
    for (WeekCell* cell : column.cells) widgets << cell;
    for (QWidget* widget : std::as_const(widgets)) {
        // A column that holds the focus hands it to the table first, lest it pass on to the next column.
        if (widget->isAncestorOf(QApplication::focusWidget()) || widget->hasFocus()) setFocus(Qt::OtherFocusReason);
        // Hidden at once, not deleted now: it may be running a click.
        widget->hide();
    }
    // The store has a limit, so scrolling through many clients does not pile up hidden widgets.
    if (kept_.size() >= kKeptColumns) {
        deleteColumn(column);
        return;
    }
    // Forgotten here rather than at reuse, so what lies in kept_ is ready for whichever client
    // takes it.
    for (WeekCell* cell : column.cells) cell->forget();
    kept_ << column;
}

void WeekTable::deleteColumn(const Column& column) {
    column.heading->deleteLater();
    for (WeekCell* cell : column.cells) cell->deleteLater();
}

// Reads days_, which must already hold the new week's days. The labels are given texts here but no
// positions; place() moves them afterwards.
void WeekTable::remakeDayLabels(const TruckWeek& week) {
    labelsToday_ = week.today();
    // Stays at -1 when today lies outside the week, and the canvas then tints no row.
    canvas_->todayRow = -1;
    for (qsizetype row = 0; row < days_.size(); ++row) {
        const bool today = days_[row] == week.today();
        if (today) canvas_->todayRow = int(row);
        // A label of the row's kind shows the new day in place; today's row has a label of its own.
        if (row < dayLabels_.size() && dayLabels_[row]->isToday() != today) {
            dayLabels_[row]->hide();
            dayLabels_[row]->deleteLater();
            dayLabels_[row] = nullptr;
        }
        // Rows are visited in order, so the list is at most one entry short here and a single
        // append is enough. The null entry is filled just below.
        if (row >= dayLabels_.size()) dayLabels_ << nullptr;
        if (!dayLabels_[row]) {
            dayLabels_[row] = new DayLabel(today, canvas_);
            dayLabels_[row]->setFixedSize(dayColumnWidth, rowHeight);
        }
        dayLabels_[row]->setDay(days_[row]);
        dayLabels_[row]->show();
    }
    // Labels left over from a longer week, or from those made ahead, would otherwise stay visible
    // under the last row.
    while (dayLabels_.size() > days_.size()) {
        DayLabel* extra = dayLabels_.takeLast();
        extra->hide();
        extra->deleteLater();
    }
}

// Sets all the geometry from the number of clients and days. corner_ and headingHeight_ must be
// ready, and setWeek prepares both before calling this.
void WeekTable::place() {
    const int clients = int(clientIds_.size());
    const int gridWidth = dayColumnWidth + clients * clientColumnWidth;
    const int gridHeight = headingHeight_ + int(days_.size()) * rowHeight;
    // Comes before the calls to columnX, which in a right-to-left layout measures from the far
    // edge of this extent; with the old width every column would land in the wrong place.
    canvas_->extent = QSize(gridWidth + 2 * kGridMargin, gridHeight + kGridMargin + kRoomUnder);
    canvas_->resize(canvas_->extent);
    canvas_->all = QRect(kGridMargin, kGridMargin, gridWidth, gridHeight);
    canvas_->rowTops.clear();
    for (qsizetype row = 0; row < days_.size(); ++row)
        canvas_->rowTops << kGridMargin + headingHeight_ + int(row) * rowHeight;
    canvas_->columnLefts.clear();
    // Counts up to and including the number of clients, because column 0 is the one for the days.
    for (int column = 0; column <= clients; ++column) canvas_->columnLefts << columnX(column);
    corner_->move(columnX(0), kGridMargin);
    for (qsizetype row = 0; row < dayLabels_.size(); ++row)
        dayLabels_[row]->move(columnX(0), kGridMargin + headingHeight_ + int(row) * rowHeight);
    for (auto it = columns_.cbegin(); it != columns_.cend(); ++it) placeColumn(*it, indexOf_.value(it.key()));
    canvas_->update();
}

// Brings the columns that exist into line with the part of the canvas in view. It runs after a
// scroll, a resize, a show and a new week, and again from its own timer; columns that are already
// right are left alone, so repeated calls cost little.
void WeekTable::fillColumns() {
    // Hidden, the view's width and place are not yet known: filled when shown.
    if (!week_ || clientIds_.isEmpty() || !isVisible()) return;
    QElapsedTimer took;
    took.start();
    // The canvas's x range in view, as a run of client columns counted from the start side.
    const int viewLeft = -canvas_->x();
    const int viewRight = viewLeft + viewport()->width();
    const int width = canvas_->extent.width();
    // Right to left, the first client stands at the right end. On a canvas 1000 wide with a
    // viewport of 400 scrolled to 600, the distance from the start side is 1000 - 1000 = 0, and
    // the far end of the view is at 400.
    const int fromStart = canvas_->isRightToLeft() ? width - viewRight : viewLeft;
    const int toEnd = canvas_->isRightToLeft() ? width - viewLeft : viewRight;
    const int origin = kGridMargin + dayColumnWidth;
    const int last = int(clientIds_.size()) - 1;
    // With the clients starting at 121 and columns of 160, a view from 500 to 900 gives 379 / 160
    // = 2 and 779 / 160 = 4, so clients 2 to 4 are in view. The clamp covers the start, where the
    // day column makes the difference negative, and a view wider than the grid.
    const int top = std::clamp((fromStart - origin) / clientColumnWidth, 0, last);
    const int bottom = std::clamp((toEnd - origin) / clientColumnWidth, 0, last);
    const int first = std::max(0, top - kSpareColumns);
    const int end = std::min(last, bottom + kSpareColumns);
    // Columns out of range are dropped before new ones are made, so that takeColumn can hand the
    // same widgets to the clients coming into view. An id without an index gives -1 and is dropped
    // as well.
    for (auto it = columns_.begin(); it != columns_.end();) {
        const int index = indexOf_.value(it.key(), -1);
        if (index >= first && index <= end) {
            ++it;
            continue;
        }
        dropColumn(*it);
        it = columns_.erase(it);
    }
    const QList<Client>& clients = week_->clients();
    const auto make = [&](int index) {
        const QString& id = clientIds_[index];
        // Lets the loops below run over the whole range, including columns kept from before or
        // made in an earlier turn.
        if (columns_.contains(id)) return;
        Column column = takeColumn();
        showColumn(column, clients[index]);
        placeColumn(column, index);
        // Shown last, so the column never appears with old content or in its old place. The call
        // names QWidget because the class's own show, which takes a week, hides the inherited one;
        // the cells need the same.
        column.heading->QWidget::show();
        for (WeekCell* cell : std::as_const(column.cells)) cell->QWidget::show();
        columns_.insert(id, column);
    };
    // The columns in view now, lest the table show gaps; the spare ones, nearest first, while the turn's
    // time lasts, and the rest on the next turn.
    for (int index = top; index <= bottom; ++index) make(index);
    QList<int> spare;
    for (int index = bottom + 1; index <= end; ++index) spare << index;
    for (int index = top - 1; index >= first; --index) spare << index;
    for (const int index : std::as_const(spare)) {
        if (took.elapsed() >= kTurnBudget.count()) {
            // The next turn starts again from the scroll position of that moment, so a spare
            // column that is no longer wanted is not made.
            moreColumns_.start();
            break;
        }
        make(index);
    }
}

// The order of steps matters: the columns kept are settled first, then the days, their labels and
// the heading height, on which showColumn and place depend, and last fillColumns, which reads the
// canvas size that place has set.
void WeekTable::setWeek(const TruckWeek& week, const TruckFilter& filter) {
    QStringList ids;
    ids.reserve(week.clients().size());
    for (const Client& client : week.clients()) ids << client.id;
    // Compared here because days_ is overwritten further down, while both the choice of columns
    // and the labels need to know whether the days changed.
    const bool sameDays = week.days() == days_;
    week_ = week;
    filter_ = filter;
    // Made once, with the first week; place() relies on it being there.
    if (!corner_) {
        corner_ = Styling::label(QStringLiteral(u"اليوم"), TextRole::labelLarge, canvas_);
        corner_->setContentsMargins(8, 6, 8, 6);
        corner_->setFixedWidth(dayColumnWidth);
        corner_->adjustSize();
        corner_->show();
    }
    // The same days: the clients still shown keep their columns, so an import that adds a client or two
    // makes only theirs as they come into view.
    if (ids != clientIds_ || !sameDays) {
        clientIds_ = ids;
        indexOf_.clear();
        // Built again before the loop below, which asks it which clients are still in the week.
        // Positions may shift even for a client that stays, so every index is renewed.
        for (int index = 0; index < ids.size(); ++index) indexOf_.insert(ids[index], index);
        for (auto it = columns_.begin(); it != columns_.end();) {
            // With other days, all columns are given up, but they go to the store, and takeColumn
            // can use them again if the new week has as many days.
            if (sameDays && indexOf_.contains(it.key())) {
                ++it;
                continue;
            }
            dropColumn(*it);
            it = columns_.erase(it);
        }
    }
    // Day labels follow today, which moves with the clock; made again only when it or the days moved.
    const bool relabel = !sameDays || dayLabels_.isEmpty() || week.today() != labelsToday_;
    days_ = week.days();
    if (relabel) remakeDayLabels(week);
    headingHeight_ = ClientHeading::headerHeight(week);
    const QList<Client>& clients = week.clients();
    // Each remaining column is filled again even when the clients are the same, since trucks or
    // the filter may have changed. The comparisons inside the headings and cells keep the
    // unchanged ones from being redrawn.
    for (auto it = columns_.begin(); it != columns_.end(); ++it) showColumn(*it, clients[indexOf_.value(it.key())]);
    place();
    fillColumns();
}

void WeekTable::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    // A column holds cells for all its days, so moving up or down brings nothing new into view.
    if (dx != 0) fillColumns();
}

void WeekTable::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fillColumns();
}

void WeekTable::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // fillColumns returns early while the table is hidden, so a week set before the first show
    // gets its columns here.
    fillColumns();
}

// --- day cards ---

namespace {

using namespace Qt::Literals::StringLiterals;

// The room around the cards, between two cards (and under the last, for the floating button), inside a
// card, and between the pieces of a card.
constexpr int kDayCardsSides = 12;
constexpr int kDayCardsTop = 8;
constexpr int kDayCardsBottom = 80;
constexpr int kBetweenDayCards = 10;
constexpr int kDayCardInset = 12;
constexpr int kDayCardSpacing = 8;
// A row's height before one of its shape was measured at the width.
constexpr int kGuessedDayHead = 48;
constexpr int kGuessedDaySection = 110;
constexpr int kGuessedDayEmpty = 28;

// What a row's height depends on besides its texts and its place.
QString _dayRowShape(const DayRow& row) {
    switch (row.kind) {
        case DayRow::Kind::head: return u"head"_s;
        case DayRow::Kind::empty: return u"empty"_s;
        case DayRow::Kind::section: break;
    }
    // A section with two plans and five chips gives "section:2:5". Rows with the same numbers are
    // taken to be about equally high, which makes a measured one a better guess than a constant.
    return u"section:"_s + QString::number(row.plans.size()) + u':' + QString::number(row.chips.size());
}

// The room a row's place adds: above the list's first row, and under the last row of a card.
int _dayRowRoom(const DayRow& row) {
    const int above = row.listStart ? kDayCardsTop : 0;
    // In a list of several cards the first head gets 8, the last row of each card 10, the last row
    // of all 80, and the rows between get 0. make() sets its outer margins by the same rule.
    return above + (row.cardEnd ? (row.listEnd ? kDayCardsBottom : kBetweenDayCards) : 0);
}

void _fillDayHead(const DayRow& row, Card* card, const WeekActions& actions) {
    const AppTheme theme = Styling::theme(card);
    const QDate day = row.day;
    const bool today = day == row.today;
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
    if (row.dayCount > 0) {
        QLabel* count =
            Styling::label(QString::number(row.dayCount) + QStringLiteral(u" عربية"), TextRole::labelMedium, card);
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
    // The actions are held by reference: they are the member of the DayCards that made the card,
    // so that object must outlive the button's connection. The day is copied, because the row
    // belongs to the model and is replaced with the next week.
    QObject::connect(add, &QToolButton::clicked, card, [&actions, day] { actions.addOnDay(day); });
    header->addWidget(add);
    card->body()->addLayout(header);
}

void _fillDaySection(const DayRow& row, Card* card, const TruckWeek& week, const WeekActions& actions) {
    const AppTheme theme = Styling::theme(card);
    auto* heading = new ClientHeading(card);
    heading->show(week, row.client, row.day);
    card->body()->addWidget(heading);
    auto* chips = new QWidget(card);
    chips->setObjectName(QStringLiteral("DayChips"));
    auto* flow = new FlowLayout(chips, 6, 6);
    flow->setContentsMargins(4, 0, 4, 4);
    for (const DayChipLook& look : row.chips) {
        auto* chip = new TruckChip([&actions](const Delivery& t) { actions.advance(t); },
                                   [&actions](const Delivery& t) { actions.details(t); }, chips);
        // False lets a numbered truck go without its status name, whereas the table's cells pass
        // true.
        chip->show(week, look.truck, false);
        flow->addWidget(chip);
    }
    // Added after the chips, so it follows the last one and wraps to a new line with them.
    auto* more = new QToolButton(chips);
    more->setObjectName(QStringLiteral("AddMoreButton"));
    more->setToolTip(QStringLiteral(u"عربية أخرى"));
    more->setIcon(AppIcons::icon(AppIcon::addCircle, theme.scheme().primary));
    more->setIconSize({22, 22});
    more->setAutoRaise(true);
    more->setCursor(Qt::PointingHandCursor);
    SingleClick::attach(more);
    // Client and day are copied into the handler for the same reason as on the card's head: the
    // row may be gone by the time of the click.
    QObject::connect(more, &QToolButton::clicked, chips,
                     [&actions, client = row.client, day = row.day] { actions.add(client, day); });
    flow->addWidget(more);
    card->body()->addWidget(chips);
}

}  // namespace

// Flattens the week into one list: a head for each day, then a section for each client with trucks
// that pass, or a single empty row. Seven days of which one has two such clients give 7 heads, 2
// sections and 6 empty rows, so 15.
QList<DayRow> DayRow::of(const TruckWeek& week, const TruckFilter& filter) {
    QList<DayRow> rows;
    for (const QDate& day : DayCards::cardOrder(week)) {
        // The reference holds only until the next row is appended, which may move the list's
        // storage. The head is therefore filled completely before its sections follow, and later
        // steps go through rows.last().
        DayRow& head = rows.emplace_back();
        head.kind = Kind::head;
        // The prefix keeps the rows of one day apart, since a head and an empty row would
        // otherwise share the bare date as their key.
        head.key = u"d:"_s + day.toString(Qt::ISODate);
        head.day = day;
        head.today = week.today();
        // The day's count in the week, not of what the filter lets through, so a head can show a
        // number above an empty row.
        head.dayCount = week.dayCount(day);
        bool any = false;
        for (const Client& client : week.clients()) {
            const QList<Delivery> shown = _passing(week.cell(client.id, day), filter);
            if (shown.isEmpty()) continue;
            any = true;
            DayRow& section = rows.emplace_back();
            section.kind = Kind::section;
            section.key = u"s:"_s + cellKey(client.id, day);
            section.day = day;
            section.today = week.today();
            section.client = client;
            section.plans = week.plansOn(client.id, day);
            section.chips.reserve(shown.size());
            for (const Delivery& truck : shown)
                section.chips << DayChipLook{truck, week.statusBook()[truck.statusId], week.number(truck),
                                             week.isLate(truck)};
        }
        // Reached both for a day without trucks and for one whose trucks were all filtered out.
        if (!any) {
            DayRow& empty = rows.emplace_back();
            empty.kind = Kind::empty;
            empty.key = u"e:"_s + day.toString(Qt::ISODate);
            empty.day = day;
            empty.today = week.today();
        }
        // A head is always followed by a section or an empty row, so the row that closes a card is
        // never the head.
        rows.last().cardEnd = true;
    }
    if (!rows.isEmpty()) {
        rows.first().listStart = true;
        rows.last().listEnd = true;
    }
    return rows;
}

DayCards::DayCards(WeekActions actions, QWidget* parent)
    : VisibleRowsView([this](int row) { return make(row); }, [](QWidget*, int) { return false; },
                      [this](int row, int width) { return heightOf(row, width); }, parent),
      actions_(std::move(actions)),
      model_(new KeyedListModel<DayRow>([](const DayRow& row) { return row.key; },
                                        [](const DayRow& row) {
                                            return row.kind == DayRow::Kind::section ? row.client.nameAr
                                                                                     : dayTitle(row.day);
                                        },
                                        this)) {
    setObjectName(QStringLiteral("DayCards"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setModel(model_);
}

// Starts with today and puts the days already past at the end. With today fourth of seven, the
// order is 4, 5, 6, 7, 1, 2, 3. A week without today keeps its own order.
QList<QDate> DayCards::cardOrder(const TruckWeek& week) {
    const QList<QDate>& days = week.days();
    const qsizetype today = days.indexOf(week.today());
    if (today < 0) return days;
    return days.mid(today) + days.mid(0, today);
}

// Finds the head row by its key and asks the view for its widget. Null means either that the day
// is not in the list or that its row has no widget at the moment.
Card* DayCards::card(const QDate& day) const {
    const QString key = u"d:"_s + day.toString(Qt::ISODate);
    const QList<DayRow>& rows = model_->records();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (rows[row].key != key) continue;
        QWidget* made = rowWidget(int(row));
        return made ? made->findChild<Card*>(QStringLiteral("DayCard")) : nullptr;
    }
    return nullptr;
}

void DayCards::setWeek(const TruckWeek& week, const TruckFilter& filter) {
    // Stored before the model changes, because make() reads the week when it fills a section.
    week_ = week;
    const QList<DayRow> rows = DayRow::of(week, filter);
    // The key tells which row was at the top even when its number has changed, for instance after
    // sections were added above it.
    keepingTopRow([this](int row) { return model_->record(row).key; }, [&] { model_->setRecords(rows); });
}

void DayCards::resizeEvent(QResizeEvent* event) {
    VisibleRowsView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) heights_.measureSoon();  // the rows wrap anew at the width
}

// A row's widget: its piece of the day's card, in the room the list leaves around the cards.
QWidget* DayCards::make(int index) {
    const DayRow& row = model_->record(index);
    auto* slot = new QWidget(viewport());
    auto* room = new QVBoxLayout(slot);
    // These margins must add up to what _dayRowRoom returns. That amount is handed to heights_
    // with the widget and added again in heightOf, so a difference would make rows too high or too
    // low.
    room->setContentsMargins(kDayCardsSides, row.listStart ? kDayCardsTop : 0, kDayCardsSides,
                             row.cardEnd ? (row.listEnd ? kDayCardsBottom : kBetweenDayCards) : 0);
    const bool head = row.kind == DayRow::Kind::head;
    auto* card = new Card(slot, 0);
    card->setObjectName(head ? QStringLiteral("DayCard") : QStringLiteral("DayCardPart"));
    // Only the head closes the card at the top and only the last row closes it at the bottom, so
    // the separate row widgets read as one card.
    card->setOpenEdges(!head, !row.cardEnd);
    const bool today = row.day == row.today;
    card->setOutline(today ? std::optional<QColor>(Styling::theme(card).scheme().primary) : std::nullopt);
    // A row that does not end its card has no inset at the bottom. The distance to the next piece
    // is then that piece's 8 at the top, the same as the spacing between items within a piece.
    card->body()->setContentsMargins(kDayCardInset, head ? kDayCardInset : kDayCardSpacing, kDayCardInset,
                                     row.cardEnd ? kDayCardInset : 0);
    card->body()->setSpacing(kDayCardSpacing);
    switch (row.kind) {
        case DayRow::Kind::head: _fillDayHead(row, card, actions_); break;
        case DayRow::Kind::section: _fillDaySection(row, card, *week_, actions_); break;
        case DayRow::Kind::empty: {
            // A day before today is worded as past; today and later days say that there is nothing
            // yet.
            QLabel* empty = Styling::label(row.day < row.today ? QStringLiteral(u"لم تكن هناك عربيات")
                                                               : QStringLiteral(u"لا توجد عربيات بعد"),
                                           TextRole::bodySmall, card);
            empty->setObjectName(QStringLiteral("DayEmpty"));
            card->body()->addWidget(empty);
            break;
        }
    }
    room->addWidget(card);
    // Registered once the content is complete, under the row's key and shape, so that the measured
    // height can serve this row and others shaped like it.
    heights_.made(slot, row.key, _dayRowShape(row), _dayRowRoom(row));
    return slot;
}

// Before anything has been measured, an empty row at the very end of the list comes to 80 + 28 =
// 108.
int DayCards::heightOf(int row, int width) const {
    const DayRow& record = model_->record(row);
    const int guess = record.kind == DayRow::Kind::head    ? kGuessedDayHead
                      : record.kind == DayRow::Kind::empty ? kGuessedDayEmpty
                                                           : kGuessedDaySection;
    // Measured without the room of its place, so that a row of the same shape elsewhere is a good guess.
    return _dayRowRoom(record) + heights_.heightOf(record.key, _dayRowShape(record), width, guess);
}


}  // namespace tarvesk
