/*
 * Hangs a container pointer on a widget as a child object, and finds it again by walking up the
 * parent chain from any widget below, so the nearest anchor wins.
 */
#include "base/features/shell/container_anchor.h"

#include "base/core/errors/app_errors.h"

#include <QWidget>

namespace tarvesk {

ContainerAnchor::ContainerAnchor(QWidget* root, ProviderContainer& container)
    : QObject(root),
      container_(&container) {}

void ContainerAnchor::attach(QWidget* root, ProviderContainer& container) {
    // A second attach redirects the existing anchor, keeping one per widget.
    if (auto* existing = root->findChild<ContainerAnchor*>(QString(), Qt::FindDirectChildrenOnly)) {
        existing->container_ = &container;
        return;
    }
    new ContainerAnchor(root, container);  // owned by root
}

ProviderContainer& ContainerAnchor::of(const QWidget* context) {
    for (const QWidget* widget = context; widget != nullptr; widget = widget->parentWidget()) {
        // A deep search could pick up an anchor from an unrelated branch below an ancestor.
        if (const auto* anchor = widget->findChild<ContainerAnchor*>(QString(), Qt::FindDirectChildrenOnly)) {
            return *anchor->container_;
        }
    }
    throw StateError(QStringLiteral("no provider container above this widget"));
}

}  // namespace tarvesk
