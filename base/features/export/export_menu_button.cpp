/*
 * Shows a share button whose menu runs the export and import callbacks a screen supplies. The
 * constructor builds the menu entries once and then watches the access set to show or remove the
 * button. Entries look up their callback in actions_ when chosen, so setActions can swap callbacks
 * at any time and need only update which entries are enabled or visible.
 */
#include "base/features/export/export_menu_button.h"

#include "base/core/theme/signal_colors.h"
#include "base/features/widgets/app_icons.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace tarvesk {

ExportMenuButton::ExportMenuButton(ProviderContainer& container, ExportMenuActions actions, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      actions_(std::move(actions)),
      button_(new QToolButton(this)),
      menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("ExportMenuButton"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    const QString tip = QStringLiteral(u"تصدير ومشاركة");
    button_->setObjectName(QStringLiteral("ExportAction"));
    button_->setProperty("variant", QStringLiteral("icon"));
    button_->setToolTip(tip);
    button_->setAccessibleName(tip);
    button_->setIcon(AppIcons::icon(AppIcon::share, SignalColors::of(this).inkMuted));
    button_->setIconSize(QSize(24, 24));
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setMenu(menu_);
    // Removes the small arrow Qt draws on a tool button with a menu, leaving just the icon.
    button_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    menu_->setObjectName(QStringLiteral("ExportMenu"));
    buildMenu();
    // Must follow buildMenu(), which creates the actions it sets; before that they are null.
    updateEntries();

    // The button, not this element, is hidden: the element may still be waiting for its parent.
    scope_.watch(accessProvider, [this](const QSet<QString>& access) {
        const bool allowed = access.contains(QString(AccessResource::exporting));
        button_->setHidden(!allowed);
        // A maximum size of zero makes the element take no room in its parent's layout;
        // QWIDGETSIZE_MAX is Qt's default and lifts the limit again.
        setMaximumSize(allowed ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : QSize(0, 0));
    });
}

void ExportMenuButton::setActions(ExportMenuActions actions) {
    actions_ = std::move(actions);
    updateEntries();
}

void ExportMenuButton::buildMenu() {
    const QColor ink = SignalColors::of(this).ink;
    // The entries stay while the menu lives (it may be open); each runs the action set when chosen.
    const auto entry = [this, ink](AppIcon icon, const QString& label, std::function<void()> ExportMenuActions::*action,
                                   const char* name) {
        QAction* item = menu_->addAction(AppIcons::icon(icon, ink), label);
        item->setObjectName(QString::fromLatin1(name));
        connect(item, &QAction::triggered, this, [this, action] {
            const std::function<void()> run = actions_.*action;  // a copy: the action may replace the actions
            if (run) run();
        });
        return item;
    };
    excel_ = entry(AppIcon::table, QStringLiteral(u"تصدير Excel"), &ExportMenuActions::onExcel, "ExcelEntry");
    image_ = entry(AppIcon::image, QStringLiteral(u"مشاركة كصورة"), &ExportMenuActions::onImage, "ImageEntry");
    divider_ = menu_->addSeparator();
    import_ =
        entry(AppIcon::fileUpload, QStringLiteral(u"استيراد Excel / PDF"), &ExportMenuActions::onImport, "ImportEntry");
}

// The divider follows the import entry, so no line is left at the end of the menu. With showImport
// set and onImport empty the entry is visible but disabled; with showImport off it is hidden even
// if onImport is set.
void ExportMenuButton::updateEntries() {
    excel_->setEnabled(static_cast<bool>(actions_.onExcel));
    image_->setEnabled(static_cast<bool>(actions_.onImage));
    divider_->setVisible(actions_.showImport);
    import_->setVisible(actions_.showImport);
    import_->setEnabled(static_cast<bool>(actions_.onImport));
}

}  // namespace tarvesk
