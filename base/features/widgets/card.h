#pragma once

#include <QColor>
#include <QFrame>
#include <optional>

class QVBoxLayout;

namespace tarvesk {

class Tappable;

// The card of every screen: the surface colour, a 16-pixel corner radius and a hairline outline. Its
// content goes into body(), inset by the given margin. A clickable card runs clicked() when tapped
// anywhere (or on Space and Enter when focused) and shows the hover and press overlays.
class Card : public QFrame {
    Q_OBJECT

public:
    explicit Card(QWidget* parent = nullptr, int inset = 14);

    QVBoxLayout* body() const { return body_; }

    void setClickable(bool clickable);
    bool isClickable() const;

    // An outline of its own in place of the hairline (today's day, a machine in alert); none resets it.
    void setOutline(std::optional<QColor> color, int width = 2);
    // A background of its own in place of the surface (an error container); none resets it.
    void setBackground(std::optional<QColor> color);
    // For a card cut into the rows of a list: an open edge has no corners and no outline, as the card
    // goes on in the next row.
    void setOpenEdges(bool top, bool bottom);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* body_;
    Tappable* tap_;
    std::optional<QColor> outline_;
    int outlineWidth_ = 1;
    std::optional<QColor> background_;
    bool openTop_ = false;
    bool openBottom_ = false;
};

}  // namespace tarvesk
