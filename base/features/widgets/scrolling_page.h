#pragma once

#include <QString>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace tarvesk {

class AppBar;

// The frame of a full screen: an app bar (with the back button for a pushed page) over a
// scrolling page in the page colour.
struct ScrollingPage {
    AppBar* bar;
    QScrollArea* scroll;
    QVBoxLayout* content;  // the page's column, 16 pixels from its edges
};

ScrollingPage buildScrollingPage(QWidget* screen, const QString& title, bool pushed);

// Puts a fresh body in the page's column in place of the one shown (which goes after the current event,
// in case the press that led here came from it); yields the new body's column. The new body goes at index
// in the column, or at its end for -1.
QVBoxLayout* replaceBody(QWidget*& body, QVBoxLayout* content, int spacing, int index = -1);

}  // namespace tarvesk
