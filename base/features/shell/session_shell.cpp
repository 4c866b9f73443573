/*
 * Switches an open session between the normal shell and the update-required screen. The
 * constructor sets up the lasting parts, namely the anchor, message bar host, update banner and
 * page stack, and then listens for the flag. Each value passes through onUpdateRequired() to
 * showContent(), which replaces content_ inside the holder and leaves the rest alone.
 */
#include "base/features/shell/session_shell.h"

#include "base/core/state/provider_container.h"
#include "base/core/utils/run_detached.h"
#include "base/features/shell/app_shell.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/shell/update_required_screen.h"
#include "base/features/sync/schema_behind_banner.h"
#include "base/features/updates/update_banner.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/page_stack.h"
#include "base/providers/reference/session_flags.h"
#include "base/providers/session/session_values.h"

#include <QVBoxLayout>

namespace tarvesk {

SessionShell::SessionShell(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      container_(container) {
    ContainerAnchor::attach(this, container);
    // Has to exist before any content, since AppShell can ask for the host in its own constructor
    // through applyWidth().
    new MessageBarHost(this);  // owned by this shell

    holder_ = new QWidget();
    auto* holderLayout = new QVBoxLayout(holder_);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    auto* banner = new UpdateBanner(container, holder_);
    pages_ = new PageStack(banner, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    // Comes last because the callback fills holder_; it is also the only path that creates
    // content.
    updateRequiredWatch_ = container.listen(
        updateRequiredProvider, [this](const bool& required) { onUpdateRequired(required); }, true);
}

SessionShell::~SessionShell() = default;

void SessionShell::onUpdateRequired(bool required) {
    if (required) {
        if (const auto controls = container_.read(sessionControlsProvider)) {
            // Not awaited, so the screen changes without waiting for the disconnect to end.
            runDetached(controls->disconnect, "Disconnecting for a required update");
        }
    }
    showContent(required);
}

void SessionShell::showContent(bool updateRequired) {
    // A set updateRequired_ means that screen is the one shown, so a repeated value keeps the
    // built widgets. The first call always passes, as content_ is still null.
    if (content_ != nullptr && (updateRequired_ != nullptr) == updateRequired) return;
    // Takes the old screens with it as children, which is why both pointers are cleared next.
    delete content_;
    appShell_ = nullptr;
    updateRequired_ = nullptr;

    content_ = new QWidget(holder_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (updateRequired) {
        updateRequired_ = new UpdateRequiredScreen(container_, content_);
        column->addWidget(updateRequired_);
    } else {
        column->addWidget(new SchemaBehindBanner(container_, content_));
        appShell_ = new AppShell(container_, content_);
        column->addWidget(appShell_, 1);
    }
    holder_->layout()->addWidget(content_);
}

}  // namespace tarvesk
