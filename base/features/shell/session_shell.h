#pragma once

#include "base/core/state/subscription.h"

#include <QWidget>

namespace tarvesk {

class AppShell;
class PageStack;
class ProviderContainer;
class UpdateRequiredScreen;
class UpdateBanner;

// The root screen of an open session: the update-required screen while the running version is too
// old (replication is stopped as soon as that happens), else the schema banner above the tabbed
// shell; both under the update banner. Hosts the session's message bars and page stack.
class SessionShell : public QWidget {
    Q_OBJECT

public:
    explicit SessionShell(ProviderContainer& container, QWidget* parent = nullptr);
    ~SessionShell() override;

    // The shown state's screen: one of these is set.
    AppShell* appShell() const { return appShell_; }
    UpdateRequiredScreen* updateRequiredScreen() const { return updateRequired_; }

private:
    void onUpdateRequired(bool required);
    void showContent(bool updateRequired);

    ProviderContainer& container_;
    QWidget* holder_;
    QWidget* content_ = nullptr;
    AppShell* appShell_ = nullptr;
    UpdateRequiredScreen* updateRequired_ = nullptr;
    PageStack* pages_;
    Subscription updateRequiredWatch_;
};

}  // namespace tarvesk
