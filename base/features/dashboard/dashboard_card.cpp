/*
 * Builds the shared pieces of the dashboard: a card with a header over a given body, a boxed
 * figure with an alert state, and helpers that make and update texts. A card is put together once
 * in its constructor, while a figure is changed through setFigure(), which its constructor also
 * uses for the first values. The helpers come in pairs where a text changes later: subtitle()
 * makes the box that setSubtitle() looks into, and syncLines() makes empty lines for its caller to
 * fill.
 */
#include "base/features/dashboard/dashboard_card.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/spinner.h"
#include "base/features/widgets/styling.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace tarvesk {

// The card becomes the parent of body and so deletes it. An empty onOpen gives a card without the
// button that does not react to clicks.
DashboardCard::DashboardCard(const QString& title, AppIcon icon, QWidget* body, std::function<void()> onOpen,
                             QWidget* parent)
    : Card(parent, 14),
      title_(title),
      content_(body) {
    setObjectName(QStringLiteral("DashboardCard"));
    const SignalColors colors = SignalColors::of(this);
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    header->addWidget(AppIcons::label(icon, 20, colors.accent, this));
    QLabel* heading = Styling::label(title, TextRole::titleMedium, this);
    heading->setObjectName(QStringLiteral("CardTitle"));
    header->addWidget(heading, 1);
    if (onOpen) {
        QPushButton* open = Styling::button(QStringLiteral(u"فتح"), QStringLiteral("text"), this);
        open->setObjectName(QStringLiteral("OpenButton"));
        open->setIcon(AppIcons::icon(AppIcon::chevronForward, Styling::theme(this).scheme().primary));
        open->setIconSize(QSize(18, 18));
        // The button runs against the card's direction so that its icon, normally placed before
        // the text, comes after it.
        open->setLayoutDirection(layoutDirection() == Qt::RightToLeft ? Qt::LeftToRight : Qt::RightToLeft);
        header->addWidget(open);
        connect(open, &QPushButton::clicked, this, [onOpen] { onOpen(); });
        setClickable(true);
        connect(this, &Card::clicked, this, [onOpen] { onOpen(); });
    }
    // The parameter body hides the method of the same name, so the card's own layout is reached
    // through this.
    this->body()->setSpacing(0);
    this->body()->addLayout(header);
    this->body()->addSpacing(10);
    body->setParent(this);
    this->body()->addWidget(body);
}

DashboardFigure::DashboardFigure(const QString& label, const QString& value, bool alert, QWidget* parent)
    : QFrame(parent),
      number_(new QLabel(this)),
      warning_(new QLabel(this)),
      caption_(Styling::label(QString(), TextRole::labelSmall, this)) {
    setObjectName(QStringLiteral("DashboardFigure"));
    // Maximum keeps the box from growing wider than its content asks for, so spare width in a row
    // is left to its neighbours.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    const AppTheme theme = Styling::theme(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(0);

    number_->setObjectName(QStringLiteral("FigureValue"));
    QFont font = theme.figuresStyle().font();
    font.setPixelSize(28);
    font.setWeight(QFont::DemiBold);
    number_->setFont(font);
    number_->setFixedHeight(32);
    number_->setLayoutDirection(Qt::LeftToRight);
    // The number itself is always left to right, so Qt does not mirror its alignment; the side is
    // chosen here from the direction of the box.
    number_->setAlignment(Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    column->addWidget(number_);

    auto* row = new QHBoxLayout();
    row->setSpacing(4);
    warning_->setFixedSize(14, 14);
    warning_->setPixmap(AppIcons::pixmap(AppIcon::warning, 14, theme.colors().danger.color, devicePixelRatioF()));
    row->addWidget(warning_);
    caption_->setObjectName(QStringLiteral("FigureLabel"));
    caption_->setWordWrap(true);
    row->addWidget(caption_);
    row->addStretch(1);
    column->addLayout(row);
    alert_ = !alert;  // so that the first call sets the colours
    setFigure(label, value, alert);
}

void DashboardFigure::setFigure(const QString& label, const QString& value, bool alert) {
    label_ = label;
    value_ = value;
    number_->setText(value);
    caption_->setText(label);
    // The icon and the colours depend on alert alone, so a call that changes just the texts ends
    // here.
    if (alert == alert_) return;
    alert_ = alert;
    warning_->setVisible(alert);
    const AppTheme theme = Styling::theme(this);
    const QColor color = alert ? theme.colors().danger.color : theme.scheme().onSurface;
    QPalette palette = number_->palette();
    palette.setColor(QPalette::WindowText, color);
    number_->setPalette(palette);
    // A style sheet on the label takes precedence over its palette, so both are given the same
    // colour.
    number_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    // The box and its border are painted from alert_, so a change of state needs a repaint of the
    // whole frame.
    update();
}

void DashboardFigure::paintEvent(QPaintEvent*) {
    const SignalColors colors = SignalColors::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(alert_ ? colors.danger.color : colors.neutral.color, 1));
    painter.setBrush(alert_ ? colors.danger.soft : colors.neutral.soft);
    // A line one pixel wide is centred on its path. Moving the path in by half a pixel puts the
    // border on whole pixels, from 0 to 1 at the left edge, instead of clipping its outer half.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

namespace DashboardText {

QVBoxLayout* column(QWidget* box, int bottom) {
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, bottom);
    column->setSpacing(0);
    return column;
}

// Returns the box and not the label, so hiding it also takes away the 12 pixels above and 4 below.
QWidget* subtitle(const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 12, 0, 4);
    QLabel* label = Styling::label(text, TextRole::labelLarge, box);
    label->setObjectName(QStringLiteral("Subtitle"));
    label->setWordWrap(true);
    column->addWidget(label);
    return box;
}

void setSubtitle(QWidget* subtitle, const QString& text) {
    // The widget must come from subtitle(): the search looks for a direct child with that object
    // name, and its result is used without a null check.
    subtitle->findChild<QLabel*>(QStringLiteral("Subtitle"), Qt::FindDirectChildrenOnly)->setText(text);
}

QLabel* muted(const QString& text, QWidget* parent) {
    QLabel* label = Styling::label(text, TextRole::bodySmall, parent);
    label->setObjectName(QStringLiteral("Muted"));
    label->setWordWrap(true);
    return label;
}

QWidget* loading(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("Loading"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->addStretch(1);
    row->addWidget(new Spinner(box, 28));
    row->addStretch(1);
    return box;
}

ElidedLabel* line(const QString& text, QWidget* parent, TextRole role, int maxLines) {
    auto* label = new ElidedLabel(parent, maxLines);
    label->setProperty("textStyle", textRoleName(role));
    label->setFullText(text);
    return label;
}

QList<ElidedLabel*> syncLines(KeyedWidgets<ElidedLabel>& lines, const QStringList& keys, const QString& objectName) {
    QWidget* const box = lines.box();
    // objectName is captured by reference, so this function must not be kept beyond the call.
    return lines.sync(keys, [box, &objectName](const QString&) {
        ElidedLabel* made = line(QString(), box);
        made->setObjectName(objectName);
        return made;
    });
}

// Replaces the label's whole style sheet, so other rules set on it would be lost; no colour clears
// it. Equal sheets are skipped because setting one makes Qt work out the style again, and
// refreshes call this for each row.
void setColour(QWidget* label, const std::optional<QColor>& color) {
    const QString sheet = color ? QStringLiteral("color: %1;").arg(color->name()) : QString();
    if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

// No share gives a dash, which keeps "unknown" apart from a real zero. Shares are not capped:
// 0.876 gives 88%, 0.004 gives 0% and 1.2 gives 120%.
QString percent(std::optional<double> share) {
    if (!share) return QStringLiteral(u"—");
    return QString::number(std::llround(*share * 100)) + QLatin1Char('%');
}

}  // namespace DashboardText

}  // namespace tarvesk
