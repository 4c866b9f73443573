#pragma once

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "base/features/widgets/install_theme.h"

#include <QApplication>
#include <QString>
#include <QWidget>

#include <stdexcept>

namespace tarvesk::test {

// The application's fonts and the light theme, as the application runs.
inline void useAppTheme(const AppTheme& theme = AppTheme::light()) {
    AppFonts::registerAll();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    installTheme(*app, theme);
}

// The named descendant of the given type; throws when there is none, so a test fails loudly.
template <typename T>
T* child(const QObject* root, const QString& name) {
    T* found = root->findChild<T*>(name);
    if (found == nullptr) throw std::runtime_error("no child named " + name.toStdString());
    return found;
}

// The application's dialog of that name that is showing, or none.
template <typename T>
T* shownDialog(const QString& name) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) {
            if (auto* dialog = qobject_cast<T*>(widget)) return dialog;
        }
    }
    return nullptr;
}

}  // namespace tarvesk::test
