#pragma once

#include <QIcon>
#include <QString>

#include <functional>

class QWidget;

namespace tarvesk {

// Makes a screen or card under the given parent, which owns it. Only the widget layer calls builders;
// the core merely carries them, so QWidget stays an incomplete type here.
using WidgetBuilder = std::function<QWidget*(QWidget* parent)>;

// A tab of the shell. For the core tabs the id is also the access resource that shows the tab.
struct AppTab {
    QString id;
    QIcon icon;          // when not selected
    QIcon selectedIcon;  // when selected
    QString label;       // Arabic
    WidgetBuilder builder;
};

// A module's card on the dashboard.
struct DashboardSection {
    WidgetBuilder builder;
};

}  // namespace tarvesk
