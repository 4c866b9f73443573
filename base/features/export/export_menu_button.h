#pragma once

#include "base/core/state/provider_scope.h"

#include <QWidget>

#include <functional>

class QAction;
class QMenu;
class QToolButton;

namespace tarvesk {

class ProviderContainer;

// What a screen offers through its export menu. An entry without its action is shown disabled (a
// screen leaves them empty while its data loads).
struct ExportMenuActions {
    std::function<void()> onExcel;
    std::function<void()> onImage;
    std::function<void()> onImport;
    bool showImport = false;  // the import entry, after a divider
};

// The one export menu of every screen: the share icon opening "تصدير Excel", "مشاركة كصورة" and,
// when asked, the import entry. Without "export" in the access set it takes no room and shows nothing.
class ExportMenuButton : public QWidget {
    Q_OBJECT

public:
    ExportMenuButton(ProviderContainer& container, ExportMenuActions actions, QWidget* parent = nullptr);

    // Replaces the actions, for a screen whose data has loaded.
    void setActions(ExportMenuActions actions);

    // Hidden without "export".
    QToolButton* button() const { return button_; }
    QMenu* menu() const { return menu_; }

private:
    void buildMenu();
    void updateEntries();

    ProviderScope scope_;
    ExportMenuActions actions_;
    QToolButton* button_;
    QMenu* menu_;
    QAction* excel_ = nullptr;
    QAction* image_ = nullptr;
    QAction* divider_ = nullptr;
    QAction* import_ = nullptr;
};

}  // namespace tarvesk
