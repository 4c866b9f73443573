#pragma once

#include "base/core/theme/app_theme.h"

#include <QString>
#include <QVariant>

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace tarvesk {

// Small helpers that give widgets their look through the style sheet's properties.
namespace Styling {
// Sets a property the style sheet keys on and applies the changed look at once.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

QLabel* label(const QString& text, TextRole role, QWidget* parent);
// variant: "filled", "outlined", "text" or "danger".
QPushButton* button(const QString& text, const QString& variant, QWidget* parent);
// Margins named by the reading direction: start is the right side right to left.
void setDirectionalMargins(QLayout* layout, const QWidget* owner, int start, int top, int end, int bottom);
// A 1-pixel hairline, horizontal or vertical.
QWidget* divider(Qt::Orientation orientation, QWidget* parent);
// Empties the layout but its last `keepLast` items: its widgets are hidden at once and deleted later,
// inner layouts emptied too.
void clearLayout(QLayout* layout, int keepLast = 0);
// The theme whose status colours the context sees (its colour scheme and text styles).
AppTheme theme(const QObject* context);
}  // namespace Styling

}  // namespace tarvesk
