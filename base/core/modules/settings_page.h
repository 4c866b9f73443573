#pragma once

#include "base/core/modules/app_tab.h"

#include <QString>

namespace tarvesk {

// A module's page of settings, listed on the account screen under its title.
struct SettingsPage {
    QString title;  // Arabic
    WidgetBuilder builder;
};

}  // namespace tarvesk
