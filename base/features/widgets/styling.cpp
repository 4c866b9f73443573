/*
 * Holds the shared helpers by which widgets get their look: dynamic properties that the style
 * sheet can select on, margins by reading direction, dividers, and the theme for a context. They
 * keep no state of their own. The makers of labels and buttons set the property directly, since a
 * new widget is not polished yet and needs no restyling.
 */
#include "base/features/widgets/styling.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QStyle>

namespace tarvesk {

void Styling::setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
    // An unchanged value ends here, which spares the whole subtree a restyle.
    if (widget->property(name) == value) return;
    widget->setProperty(name, value);
    // A widget not yet styled takes the property with its first polish: styling it now as well would
    // double the cost of every row made in a list.
    const auto restyle = [](QWidget* styled) {
        if (!styled->testAttribute(Qt::WA_WState_Polished)) return;
        styled->style()->unpolish(styled);
        styled->style()->polish(styled);
    };
    restyle(widget);
    // Rules may select a child by its ancestor's property, so the descendants at every depth are
    // polished anew as well.
    for (QWidget* child : widget->findChildren<QWidget*>()) restyle(child);
    widget->update();
}

QLabel* Styling::label(const QString& text, TextRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setProperty("textStyle", textRoleName(role));
    return label;
}

QPushButton* Styling::button(const QString& text, const QString& variant, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setProperty("variant", variant);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void Styling::setDirectionalMargins(QLayout* layout, const QWidget* owner, int start, int top, int end, int bottom) {
    // Layout margins are given as left and right, so start 16 and end 8 become left 8 and right 16
    // from right to left. The direction is read at the call; after a change of it the margins must
    // be set again.
    if (owner->layoutDirection() == Qt::RightToLeft) {
        layout->setContentsMargins(end, top, start, bottom);
    } else {
        layout->setContentsMargins(start, top, end, bottom);
    }
}

QWidget* Styling::divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(orientation == Qt::Horizontal ? QStringLiteral("Divider") : QStringLiteral("VerticalDivider"));
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
    } else {
        line->setFixedWidth(1);
    }
    return line;
}

void Styling::clearLayout(QLayout* layout, int keepLast) {
    // Items go from the front until keepLast remain: of five with keepLast 2, the first three go.
    // keepLast must not be negative, or the loop would take from an empty layout.
    while (layout->count() > keepLast) {
        QLayoutItem* item = layout->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Deleting a layout item does not delete its widget. It is hidden at once and deleted
            // later, as the call may come from one of its own signals.
            widget->hide();
            widget->deleteLater();
        }
        // A nested layout is its own item, so it is emptied first and then deleted by the line
        // below.
        if (QLayout* inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

AppTheme Styling::theme(const QObject* context) {
    // Whatever does not have the dark signal colours gets the light theme.
    return SignalColors::of(context) == SignalColors::dark() ? AppTheme::dark() : AppTheme::light();
}

}  // namespace tarvesk
