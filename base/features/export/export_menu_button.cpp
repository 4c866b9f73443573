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
    : QWidget(parent), scope_(container, this), actions_(std::move(actions)), button_(new QToolButton(this)),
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
    button_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    menu_->setObjectName(QStringLiteral("ExportMenu"));
    rebuildMenu();

    // The button, not this element, is hidden: the element may still be waiting for its parent.
    scope_.watch(accessProvider, [this](const QSet<QString>& access) {
        const bool allowed = access.contains(QString(AccessResource::exporting));
        button_->setHidden(!allowed);
        setMaximumSize(allowed ? QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX) : QSize(0, 0));
    });
}

void ExportMenuButton::setActions(ExportMenuActions actions) {
    actions_ = std::move(actions);
    rebuildMenu();
}

void ExportMenuButton::rebuildMenu() {
    menu_->clear();
    const QColor ink = SignalColors::of(this).ink;
    const auto entry = [this, ink](AppIcon icon, const QString& label, const std::function<void()>& action,
                                   const char* name) {
        QAction* item = menu_->addAction(AppIcons::icon(icon, ink), label);
        item->setObjectName(QString::fromLatin1(name));
        item->setEnabled(static_cast<bool>(action));
        // A copy: the entry may rebuild the menu while it runs.
        connect(item, &QAction::triggered, this, [action] {
            if (action) action();
        });
    };
    entry(AppIcon::table, QStringLiteral(u"تصدير Excel"), actions_.onExcel, "ExcelEntry");
    entry(AppIcon::image, QStringLiteral(u"مشاركة كصورة"), actions_.onImage, "ImageEntry");
    if (actions_.showImport) {
        menu_->addSeparator();
        entry(AppIcon::fileUpload, QStringLiteral(u"استيراد Excel / PDF"), actions_.onImport, "ImportEntry");
    }
}

}  // namespace tarvesk
