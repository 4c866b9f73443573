/*
 * Draws a truck as a coloured chip and a status as a count chip, and maps a status to its colours
 * and icon. A truck chip is built once and then filled through show(), which turns the week and
 * truck into a look for the face, a late flag for the ring around it, and texts for the tooltip
 * and screen readers. The face derives both its size hint and its painting from that one look, so
 * the two calculations must change together. Horizontal positions are worked out by hand for both
 * reading directions. Taps and long presses hand back the truck shown last.
 */
#include "base/features/trucks/truck_visuals.h"

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "base/core/utils/fmt.h"
#include "base/features/widgets/long_press.h"
#include "base/features/widgets/single_click.h"
#include "base/features/widgets/styling.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace tarvesk {
namespace {

// Pixel measures used by both the size hint and the painting of the chip face. A status name wider
// than kNameMax is cut with an ellipsis, so one long name cannot stretch the chip.
constexpr int kIcon = 16;
constexpr int kPadH = 8;
constexpr int kPadV = 5;
constexpr int kGap = 4;
constexpr int kNameMax = 110;
constexpr auto kTooltipDelay = std::chrono::milliseconds(500);
constexpr auto kFade = std::chrono::milliseconds(200);

QFont _labelFont(const QWidget* widget, TextRole role = TextRole::labelMedium) {
    return Styling::theme(widget).font(role);
}

// Places pieces of the given widths one after the other from the start side; yields their left edges.
QList<int> _fromStart(const QRect& box, const QList<int>& widths, Qt::LayoutDirection direction) {
    QList<int> lefts;
    int total = 0;
    for (int w : widths) total += w;
    // The gaps lie between the pieces only; the max keeps an empty list from giving a negative
    // total.
    total += kGap * std::max<qsizetype>(0, widths.size() - 1);
    int cursor = box.center().x() - total / 2;  // the row is centred
    if (direction == Qt::RightToLeft) {
        // Here the cursor is the right edge of the next piece, so each width is subtracted before
        // its left edge is stored. With the centre at 50 and widths 16 and 20, the total is 40:
        // right to left the cursor starts at 70 and the lefts are 54 and 30, while left to right
        // they are 30 and 50. Both rows cover 30 to 70.
        cursor = box.center().x() + (total + 1) / 2;
        for (int w : widths) {
            lefts << cursor - w;
            cursor -= w + kGap;
        }
        return lefts;
    }
    for (int w : widths) {
        lefts << cursor;
        cursor += w + kGap;
    }
    return lefts;
}

}  // namespace

// --- statuses ---

QColor DeliveryStatusVisuals::swatch(const DeliveryStatus& status) { return QColor::fromRgba(status.colorValue()); }

QColor DeliveryStatusVisuals::onSwatch(const DeliveryStatus& status) { return SignalColors::onColor(swatch(status)); }

// The order of the checks decides when several flags are set: a cancelled status that is also
// final shows the blocked icon, not the check mark. A status with none of the flags gets the
// truck.
AppIcon DeliveryStatusVisuals::icon(const DeliveryStatus& status) {
    if (status.isCancelled) return AppIcon::blocked;
    if (status.isFinal) return AppIcon::checkCircle;
    if (status.isInitial) return AppIcon::schedule;
    return AppIcon::truck;
}

// The size is in pixels, not points, so the figures keep step with the fixed pixel measures of the
// chips.
QFont figureFont(int pixelSize, bool semiBold) {
    QFont font(AppFonts::figuresFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(semiBold ? QFont::DemiBold : QFont::Medium);
    return font;
}

// --- weight caption ---

// The unit in the application theme's small label font, whichever theme the face's window has.
TonsText::TonsText(double tons)
    : unitFont_(Styling::theme(nullptr).font(TextRole::labelSmall)) {
    const QString text = Fmt::tons(tons);
    // Splits at the last space, so spaces inside the number part stay with the number. The unit
    // keeps its leading space; without any space the whole text counts as the number and the unit
    // is empty.
    const qsizetype space = text.lastIndexOf(u' ');
    number_ = space < 0 ? text : text.left(space);
    unit_ = space < 0 ? QString() : text.mid(space);
}

QSize TonsText::size() const {
    const QFontMetrics figures(figureFont(13, true));
    const QFontMetrics unit(unitFont_);
    // The 4 covers the gap of 3 that paint() puts between number and unit, plus one spare pixel.
    // The unit is measured with its leading space.
    return {figures.horizontalAdvance(number_) + unit.horizontalAdvance(unit_) + 4,
            std::max(figures.height(), unit.height())};
}

void TonsText::paint(QPainter& painter, const QRect& box, const QColor& color, Qt::LayoutDirection direction) const {
    // Moves the origin to the corner of the box so the positions below count from 0. Save and
    // restore keep the shift, clip, pen and font from leaking into the caller's painting.
    painter.save();
    painter.translate(box.topLeft());
    // Intersecting narrows a clip the painter already has instead of replacing it.
    painter.setClipRect(QRect(QPoint(), box.size()), Qt::IntersectClip);
    painter.setPen(color);
    const QFont figures = figureFont(13, true);
    const int numberWidth = QFontMetrics(figures).horizontalAdvance(number_);
    const int unitWidth = QFontMetrics(unitFont_).horizontalAdvance(unit_);
    // The number stands at the start side, the unit after it in the reading direction.
    const bool rtl = direction == Qt::RightToLeft;
    const int gap = 3;
    // Centres number, gap and unit as one block. In a box as wide as size() gives, with a number
    // of 20 and a unit of 18, the width is 42 and left is 1 / 2 = 0. The number then starts at 0
    // and the unit at 23; right to left, the unit starts at 0 and the number at 21.
    const int left = (box.width() - numberWidth - unitWidth - gap) / 2;
    const QRect numberBox(rtl ? left + unitWidth + gap : left, 0, numberWidth, box.height());
    const QRect unitBox(rtl ? left : left + numberWidth + gap, 0, unitWidth, box.height());
    painter.setFont(figures);
    painter.drawText(numberBox, Qt::AlignCenter, number_);
    painter.setFont(unitFont_);
    // Trimmed because the gap already separates the two; the box is still as wide as the unit with
    // its space, so the text sits centred in it.
    painter.drawText(unitBox, Qt::AlignCenter, unit_.trimmed());
    painter.restore();
}

// --- late ring ---

LateRing::LateRing(QWidget* child, QWidget* parent)
    : QWidget(parent),
      child_(child) {
    auto* box = new QHBoxLayout(this);
    // The margin is there whether or not the truck is late, so turning the ring on or off needs a
    // repaint but no new layout. It is also the room for what is drawn outside the child: the
    // badge reaches 6 pixels beyond the child's edges.
    box->setContentsMargins(badgeReach, badgeReach, badgeReach, badgeReach);
    box->setSpacing(0);
    // Takes over the child, which may come without a parent; from here on Qt deletes it together
    // with the ring.
    child->setParent(this);
    box->addWidget(child);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LateRing::setLate(bool late) {
    if (late_ == late) return;
    late_ = late;
    update();
}

void LateRing::paintEvent(QPaintEvent*) {
    if (!late_) return;
    const SignalColors colors = SignalColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The line is 2 wide and centred 2 pixels outside the child, so it covers the band from 1 to 3
    // pixels away and leaves a thin space next to the chip.
    const QRectF ring = QRectF(child_->geometry()).adjusted(-2, -2, 2, 2);
    painter.setPen(QPen(colors.danger.color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, 10, 10);
    // The badge sits over the top corner at the end side (the left, right to left).
    constexpr qreal d = 14;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The centre lies 3 pixels inside the ring's corner. With a radius of 7 the badge extends 4
    // pixels past the ring line's centre.
    const QPointF centre(rtl ? ring.left() + 3 : ring.right() - 3, ring.top() + 3);
    const QRectF badge(centre.x() - d / 2, centre.y() - d / 2, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colors.danger.fill);
    painter.drawEllipse(badge);
    // The badge of 14 less 1 on each side leaves 12, the size of the icon, so the pixmap is not
    // scaled to another logical size.
    painter.drawPixmap(badge.adjusted(1, 1, -1, -1).toRect(),
                       AppIcons::pixmap(AppIcon::priority, 12, colors.danger.onFill, devicePixelRatioF()));
}

// --- chip face ---

TruckChipFace::TruckChipFace(QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt send the hover events that start and stop the tooltip timer in event().
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
    SingleClick::attach(this);
    fade_.setDuration(static_cast<int>(kFade.count()));
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    // Each tick blends from the colours held when the fade began to those of the current look. The
    // blend is always opaque. The painting uses background_ and foreground_, never the look's
    // colours directly.
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const auto mix = [t](const QColor& a, const QColor& b) {
            return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                                    a.blueF() + (b.blueF() - a.blueF()) * t, 1.0);
        };
        background_ = mix(fadeFromBg_, look_.background);
        foreground_ = mix(fadeFromFg_, look_.foreground);
        update();
    });
    tooltipTimer_.setSingleShot(true);
    tooltipTimer_.setInterval(kTooltipDelay);
    connect(&tooltipTimer_, &QTimer::timeout, this, [this] {
        // The pointer may have gone by the time the timer fires, so this is checked again. The
        // text appears below the middle of the chip.
        if (underMouse()) QToolTip::showText(mapToGlobal(QPoint(width() / 2, height())), tooltip_, this);
    });
}

void TruckChipFace::setLook(const Look& look) {
    // An invalid background marks a face that has not been given a look yet, or whose look was
    // forgotten. Such a face takes its colours at once; a later change of colour fades.
    const bool first = !background_.isValid();
    const bool recolour = !first && (look.background != look_.background || look.foreground != look_.foreground);
    // Starts from the colours on screen rather than those of the old look, so a change in the
    // middle of a fade goes on from the blend without jumping back.
    fadeFromBg_ = first ? look.background : background_;
    fadeFromFg_ = first ? look.foreground : foreground_;
    look_ = look;
    if (first) {
        background_ = look.background;
        foreground_ = look.foreground;
    } else if (recolour) {
        fade_.stop();
        fade_.start();
    }
    // Number, name, note and weight all affect the size hint, so the layout is asked again even
    // when the colours stay the same.
    updateGeometry();
    update();
}

// Makes the next setLook() apply its colours without a fade. The fade has to stop first, since
// another tick would make the background valid again.
void TruckChipFace::forgetLook() {
    fade_.stop();
    background_ = QColor();
    foreground_ = QColor();
}

QSize TruckChipFace::sizeHint() const {
    const QFontMetrics figures(figureFont(15, true));
    const QFontMetrics name(_labelFont(this));
    // Adds up the same pieces as paintEvent(). With a number 18 wide and a name 40 wide the row is
    // 16 + (4 + 18) + (4 + 41) = 83, and 99 with the padding; a note adds 16 more. The weight
    // stands on its own row, so it adds height and widens the chip only if it is the wider one.
    int width = kIcon;
    if (!look_.number.isEmpty()) width += kGap + figures.horizontalAdvance(look_.number);
    if (!look_.name.isEmpty()) width += kGap + std::min(kNameMax, name.horizontalAdvance(look_.name) + 1);
    if (look_.note) width += kGap + 12;
    int height = std::max({kIcon, figures.height(), name.height()});
    if (look_.tons) {
        const QSize tons = TonsText(*look_.tons).size();
        width = std::max(width, tons.width());
        height += tons.height();
    }
    return {width + 2 * kPadH, height + 2 * kPadV};
}

bool TruckChipFace::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip: return true;  // shown by our own timer, after half a second
    case QEvent::HoverEnter: tooltipTimer_.start(); break;
    case QEvent::HoverLeave:
    // A press also cancels a pending tooltip, so it does not pop up during a long press.
    case QEvent::MouseButtonPress:
        tooltipTimer_.stop();
        QToolTip::hideText();
        break;
    default: break;
    }
    return QAbstractButton::event(event);
}

void TruckChipFace::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = background_;
    if (isDown())
        fill = fill.darker(112);
    else if (underMouse())
        fill = fill.lighter(106);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (hasFocus()) {
        painter.setPen(QPen(foreground_, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
    }

    const QFont figures = figureFont(15, true);
    const QFont nameFont = _labelFont(this);
    const QFontMetrics figureMetrics(figures);
    const QFontMetrics nameMetrics(nameFont);
    const int lineHeight = std::max({kIcon, figureMetrics.height(), nameMetrics.height()});
    const QRect first(kPadH, kPadV, width() - 2 * kPadH, lineHeight);

    // The list must hold exactly the pieces drawn below, in the same order: icon, number, name,
    // note. Each optional piece moves the index on only when it is present, so a condition changed
    // in one place must change in the other.
    QList<int> widths{kIcon};
    if (!look_.number.isEmpty()) widths << figureMetrics.horizontalAdvance(look_.number);
    QString name;
    if (!look_.name.isEmpty()) {
        const int room = std::min(kNameMax, nameMetrics.horizontalAdvance(look_.name) + 1);
        name = nameMetrics.elidedText(look_.name, Qt::ElideRight, room);
        widths << room;
    }
    if (look_.note) widths << 12;
    const QList<int> lefts = _fromStart(first, widths, layoutDirection());
    int piece = 0;
    const qreal dpr = devicePixelRatioF();
    painter.drawPixmap(QRect(lefts[piece], first.center().y() - kIcon / 2, kIcon, kIcon),
                       AppIcons::pixmap(look_.icon, kIcon, foreground_, dpr));
    ++piece;
    painter.setPen(foreground_);
    if (!look_.number.isEmpty()) {
        painter.setFont(figures);
        painter.drawText(QRect(lefts[piece], first.top(), widths[piece], first.height()), Qt::AlignCenter,
                         look_.number);
        ++piece;
    }
    if (!name.isEmpty()) {
        painter.setFont(nameFont);
        painter.drawText(QRect(lefts[piece], first.top(), widths[piece], first.height()), Qt::AlignCenter, name);
        ++piece;
    }
    if (look_.note) {
        painter.drawPixmap(QRect(lefts[piece], first.center().y() - 6, 12, 12),
                           AppIcons::pixmap(AppIcon::note, 12, foreground_, dpr));
    }
    if (look_.tons) {
        const TonsText caption(*look_.tons);
        const QSize size = caption.size();
        // The bottom of a QRect is its last row inside, so the caption starts one below it. The
        // size hint has added exactly the caption's height for this.
        caption.paint(painter, QRect(QPoint((width() - size.width()) / 2, first.bottom() + 1), size), foreground_,
                      layoutDirection());
    }
}

// --- truck chip ---

TruckChip::TruckChip(std::function<void(const Delivery&)> onTap, std::function<void(const Delivery&)> onDetails,
                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TruckChip"));
    // Created without a parent because the ring adopts it on the next lines.
    face_ = new TruckChipFace(nullptr);
    face_->setObjectName(QStringLiteral("TruckChipFace"));
    ring_ = new LateRing(face_, this);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(ring_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reads truck_ at the time of the click, so one connection serves every truck the chip shows
    // in turn. The callback gets a reference to that member: one that still needs the truck after
    // another show() must copy it.
    connect(face_, &QAbstractButton::clicked, this, [this, onTap] { onTap(truck_); });
    LongPress::attach(face_, [this, onDetails](QPoint) { onDetails(truck_); });
}

// Fills the chip and does not make it visible, although it shares its name with QWidget::show().
// It can be called again for another truck or week.
void TruckChip::show(const TruckWeek& week, const Delivery& truck, bool alwaysShowName) {
    truck_ = truck;
    const SignalColors colors = SignalColors::of(this);
    const std::optional<DeliveryStatus> status = week.statusBook()[truck.statusId];
    const bool late = week.isLate(truck);
    const std::optional<int> number = week.number(truck);

    TruckChipFace::Look look;
    // A status id the book does not know still gives a usable chip: track colour, muted ink and a
    // question icon.
    look.background = status ? DeliveryStatusVisuals::swatch(*status) : colors.track;
    look.foreground = status ? DeliveryStatusVisuals::onSwatch(*status) : colors.inkMuted;
    look.icon = status ? DeliveryStatusVisuals::icon(*status) : AppIcon::helpCircle;
    look.number = number ? QString::number(*number) : QString();
    // The name is left out when the number already identifies the truck, unless the caller wants
    // it. A truck without a number shows its status name, or an ellipsis if the status is unknown.
    if (alwaysShowName || !number) look.name = status ? status->nameAr : QStringLiteral(u"…");
    look.note = truck.hasDetails();
    look.tons = truck.weightTons;
    face_->setLook(look);
    ring_->setLate(late);

    // The tooltip always names the status, even when the face leaves it out. Weight, lateness and
    // notes follow only where they apply.
    QStringList lines{status ? status->nameAr : QStringLiteral(u"حالة غير معروفة")};
    if (truck.weightTons) lines << Fmt::tons(*truck.weightTons);
    if (late) lines << QStringLiteral(u"متأخر");
    if (!truck.notes.isEmpty()) lines << truck.notes;
    face_->setTooltipText(lines.join(u'\n'));
    const QString head = number ? QStringLiteral(u"سيارة ") + QString::number(*number) : QStringLiteral(u"سيارة");
    // The same lines are read out after the truck's number, so lateness, which the face shows only
    // as a ring, also reaches screen readers.
    face_->setAccessibleName((QStringList{head} + lines).join(QStringLiteral(u"، ")));
    updateGeometry();
}

// --- count chip ---

StatusCountChip::StatusCountChip(const Options& options, QWidget* parent)
    : QAbstractButton(parent),
      options_(options) {
    setObjectName(QStringLiteral("StatusCountChip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Whether the chip can be tapped is settled here once; setFigure() changes neither the
    // callback nor the selection.
    if (options_.onTap) {
        setCursor(Qt::PointingHandCursor);
        SingleClick::attach(this);
        connect(this, &QAbstractButton::clicked, this, [this] { options_.onTap(); });
        setAccessibleName(shownText());
        setAccessibleDescription(options_.selected ? QStringLiteral(u"محدد") : QString());
    } else {
        setEnabled(false);  // shown alone: no reaction to taps
        setFocusPolicy(Qt::NoFocus);
    }
}

void StatusCountChip::setFigure(const QString& label, int count, const QColor& color, AppIcon icon) {
    // Unchanged figures return early, which saves a new layout and repaint when the summary is
    // refreshed with the same values.
    if (label == options_.label && count == options_.count && color == options_.color && icon == options_.icon) return;
    options_.label = label;
    options_.count = count;
    options_.color = color;
    options_.icon = icon;
    if (options_.onTap) setAccessibleName(shownText());
    updateGeometry();
    update();
}

QString StatusCountChip::shownText() const {
    return options_.label + QStringLiteral(": ") + QString::number(options_.count);
}

QSize StatusCountChip::sizeHint() const {
    const QFontMetrics label(_labelFont(this, TextRole::labelLarge));
    const QFontMetrics figures(figureFont(15, true));
    // Start padding 12, icon 16, gap 6, the two texts, then 14 at the end: the 12 of padding that
    // paintEvent() uses and 2 to spare. A label of 60 and a count of 10 give 118.
    const int width = 12 + 16 + 6 + label.horizontalAdvance(options_.label + QStringLiteral(": ")) +
                      figures.horizontalAdvance(QString::number(options_.count)) + 14;
    return {width, std::max(label.height(), figures.height()) + 12};
}

void StatusCountChip::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    const AppTheme theme = Styling::theme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal border = options_.selected ? 2 : 1;
    painter.setPen(QPen(options_.selected ? colors.accent : colors.border, border));
    painter.setBrush(options_.selected ? colors.accentSoft : theme.scheme().surface);
    // Insetting by half the pen width keeps the whole outline inside the widget, for the thin
    // border as well as the thick one.
    painter.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 8, 8);

    const QFont labelFont = _labelFont(this, TextRole::labelLarge);
    const QFont figures = figureFont(15, true);
    const QString label = options_.label + QStringLiteral(": ");
    const QString count = QString::number(options_.count);
    const QList<int> widths{16, QFontMetrics(labelFont).horizontalAdvance(label),
                            QFontMetrics(figures).horizontalAdvance(count)};
    const QRect box = rect().adjusted(12, 0, -12, 0);
    // Icon, label and count read from the start side; the label's own ": " must stay before the count.
    QList<int> lefts;
    if (layoutDirection() == Qt::RightToLeft) {
        // One past the last pixel, since the cursor is the exclusive right edge. For the width of
        // 118 it starts at 106, giving lefts of 90, 24 and 14; left to right they are 12, 34 and
        // 94.
        int cursor = box.right() + 1;
        for (int w : widths) {
            lefts << cursor - w;
            // The list holds one entry only just after the icon, so the gap of 6 follows the icon
            // alone. Label and count touch, because the label ends in its own space.
            cursor -= w + (lefts.size() == 1 ? 6 : 0);
        }
    } else {
        int cursor = box.left();
        for (int w : widths) {
            lefts << cursor;
            cursor += w + (lefts.size() == 1 ? 6 : 0);
        }
    }
    painter.drawPixmap(QRect(lefts[0], height() / 2 - 8, 16, 16),
                       AppIcons::pixmap(options_.icon, 16, options_.color, devicePixelRatioF()));
    painter.setPen(theme.scheme().onSurface);
    painter.setFont(labelFont);
    painter.drawText(QRect(lefts[1], 0, widths[1], height()), Qt::AlignCenter, label);
    painter.setFont(figures);
    painter.drawText(QRect(lefts[2], 0, widths[2], height()), Qt::AlignCenter, count);
}

}  // namespace tarvesk
