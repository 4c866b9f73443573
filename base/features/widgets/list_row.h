#pragma once

#include "base/features/widgets/app_icons.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tarvesk {

class Tappable;

// A row of a list: an optional icon at the start, the title and an optional subtitle, and at the end
// an optional short text and a widget of the caller's (a switch, an icon button). At least 56 high
// (48 when compact, with the smaller title). A clickable row runs clicked() on a tap anywhere, or on
// Space and Enter when focused, and shows the hover and press overlays.
class ListRow : public QWidget {
    Q_OBJECT

public:
    struct Options {
        QString title;
        QString subtitle{};
        std::optional<AppIcon> icon{};
        QString trailingText{};
        bool compact = false;
        std::optional<QColor> iconColor{};  // none: the muted ink
    };

    explicit ListRow(const Options& options, QWidget* parent = nullptr);

    // Takes ownership; stands at the end side.
    void setTrailing(QWidget* widget);
    // Takes ownership; stands at the start side in place of an icon (a number badge).
    void setLeading(QWidget* widget);
    void setClickable(bool clickable);
    QString title() const;
    // Replaces the subtitle in place (an empty text hides it).
    void setSubtitle(const QString& subtitle);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintIcon();

    QHBoxLayout* row_;
    QVBoxLayout* texts_;
    QLabel* title_;
    QLabel* subtitle_ = nullptr;
    QLabel* icon_ = nullptr;
    std::optional<AppIcon> iconShape_;
    std::optional<QColor> iconColor_;
    Tappable* tap_;
};

}  // namespace tarvesk
