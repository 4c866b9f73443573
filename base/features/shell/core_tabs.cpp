#include "base/features/shell/core_tabs.h"

#include "base/features/shell/placeholder_page.h"
#include "base/features/widgets/app_icons.h"

namespace tarvesk {
namespace {

// The screens of these tabs come with their own areas; until then each tab shows its label.
WidgetBuilder _placeholder(const QString& label) {
    return [label](QWidget* parent) -> QWidget* { return new PlaceholderPage(label, parent); };
}

AppTab _tab(const QString& id, AppIcon icon, AppIcon selected, const QString& label) {
    return AppTab{id, AppIcons::icon(icon, Qt::black), AppIcons::icon(selected, Qt::black), label, _placeholder(label)};
}

}  // namespace

QList<AppTab> coreTabs() {
    return {
        _tab(QStringLiteral("dashboard"), AppIcon::dashboard, AppIcon::dashboardFilled, QStringLiteral(u"الرئيسية")),
        _tab(QStringLiteral("trucks"), AppIcon::truck, AppIcon::truckFilled, QStringLiteral(u"التوريد")),
        _tab(QStringLiteral("operations"), AppIcon::timer, AppIcon::timerFilled, QStringLiteral(u"التشغيل")),
    };
}

}  // namespace tarvesk
