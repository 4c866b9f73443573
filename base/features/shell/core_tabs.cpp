/*
 * Describes the built-in tabs as data, each with a builder that makes its screen later under a
 * given parent. The dashboard and stopwatch builders take their container from that parent's
 * ancestors, so it must sit below an anchored widget.
 */
#include "base/features/shell/core_tabs.h"

#include "base/features/dashboard/dashboard_screen.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/shell/shell_bar_actions.h"
#include "base/features/stopwatch/stopwatch_screen.h"
#include "base/features/trucks/truck_matrix_screen.h"
#include "base/features/widgets/app_icons.h"

namespace tarvesk {
namespace {

// The black of the icons is only a base: NavigationDestination tints them when it paints.
AppTab _tab(const QString& id, AppIcon icon, AppIcon selected, const QString& label, WidgetBuilder builder) {
    return AppTab{id, AppIcons::icon(icon, Qt::black), AppIcons::icon(selected, Qt::black), label, std::move(builder)};
}

QWidget* _dashboard(QWidget* parent) {
    return new DashboardScreen(ContainerAnchor::of(parent), &shellBarActions, parent);
}

QWidget* _stopwatch(QWidget* parent) {
    return new StopwatchScreen(ContainerAnchor::of(parent), &shellBarActions, parent);
}

}  // namespace

// AppShell checks these ids against the access set and matches two of them for badges, so changing
// one affects more than this list.
QList<AppTab> coreTabs() {
    return {
        _tab(QStringLiteral("dashboard"), AppIcon::dashboard, AppIcon::dashboardFilled, QStringLiteral(u"الرئيسية"),
             &_dashboard),
        _tab(QStringLiteral("trucks"), AppIcon::truck, AppIcon::truckFilled, QStringLiteral(u"التوريد"),
             [](QWidget* parent) -> QWidget* { return new TruckMatrixScreen(parent); }),
        _tab(QStringLiteral("operations"), AppIcon::timer, AppIcon::timerFilled, QStringLiteral(u"التشغيل"),
             &_stopwatch),
    };
}

}  // namespace tarvesk
