#pragma once

#include <QObject>

class QWidget;

namespace tarvesk {

class ProviderContainer;

// Ties a provider container to a widget subtree, so that screens made by a builder that only gets a
// parent (tab screens, app-bar entries) can find the session's container.
class ContainerAnchor : public QObject {
    Q_OBJECT

public:
    // The container must outlive the anchor's widget or be disposed first (scopes then end quietly).
    static void attach(QWidget* root, ProviderContainer& container);
    // The container of the nearest anchored ancestor (or the widget itself); throws StateError
    // when there is none.
    static ProviderContainer& of(const QWidget* context);

private:
    ContainerAnchor(QWidget* root, ProviderContainer& container);

    ProviderContainer* container_;
};

}  // namespace tarvesk
