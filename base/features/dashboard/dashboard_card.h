#pragma once

#include "base/core/state/async_value.h"
#include "base/core/theme/app_theme.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/keyed_widgets.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tarvesk {

class ElidedLabel;

// A dashboard card: a header of an icon and a title, with "فتح" when it opens something (a tap
// anywhere on the card opens it too), then the body.
class DashboardCard : public Card {
    Q_OBJECT

public:
    DashboardCard(const QString& title, AppIcon icon, QWidget* body, std::function<void()> onOpen = {},
                  QWidget* parent = nullptr);

    QString title() const { return title_; }
    QWidget* content() const { return content_; }

private:
    QString title_;
    QWidget* content_;
};

// A figure box: the value in the figures font over its label; an alert shows it in the danger colours
// with a warning sign.
class DashboardFigure : public QFrame {
    Q_OBJECT

public:
    DashboardFigure(const QString& label, const QString& value, bool alert, QWidget* parent = nullptr);

    // Shows other figures in the same box.
    void setFigure(const QString& label, const QString& value, bool alert);

    QString label() const { return label_; }
    QString value() const { return value_; }
    bool isAlert() const { return alert_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    QString value_;
    bool alert_ = false;
    QLabel* number_;
    QLabel* warning_;
    QLabel* caption_;
};

// What a card shows of its provider: the latest value it produced. A reload, or a failure after a
// value, keeps the figures shown; only a new value replaces them.
template <typename T>
void keepLatest(std::optional<T>& shown, const AsyncValue<T>& state) {
    if (state.hasValue()) shown = state.value();
}

// The small shared pieces of every card's body.
namespace DashboardText {
// A heading inside a card, 12 pixels of space above and 4 below.
QWidget* subtitle(const QString& text, QWidget* parent);
// Another text in a heading made by subtitle().
void setSubtitle(QWidget* subtitle, const QString& text);
// A column without margins or spacing filling `box`, with `bottom` pixels below.
QVBoxLayout* column(QWidget* box, int bottom = 0);
// Empty states and notes.
QLabel* muted(const QString& text, QWidget* parent);
// A centred spinner with 12 pixels around it, while the card's data loads.
QWidget* loading(QWidget* parent);
// One line, cut with an ellipsis.
ElidedLabel* line(const QString& text, QWidget* parent, TextRole role = TextRole::bodySmall, int maxLines = 1);
// One line a key, in the keys' order: a key kept keeps its line; new lines take the object name.
QList<ElidedLabel*> syncLines(KeyedWidgets<ElidedLabel>& lines, const QStringList& keys, const QString& objectName);
// A text in its own colour, or in the style's with none; a repeat of the same is a no-op, so that
// updating in place does not restyle.
void setColour(QWidget* label, const std::optional<QColor>& color);
// A share as a whole percentage, halves away from zero; "—" for none.
QString percent(std::optional<double> share);
}  // namespace DashboardText

}  // namespace tarvesk
