/*
 * Finds a newer release for the session's flavour and schedules its own next check. Each run arms
 * a one-shot timer that invalidates the provider, and the recomputation arms the next.
 */
#include "base/providers/updates/available_update_provider.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/core/updates/self_update.h"
#include "base/core/updates/update_manifest.h"
#include "base/providers/session/session_values.h"

#include <QTimer>

#include <stdexcept>

namespace tarvesk {

QCoro::Task<std::optional<AppRelease>> checkForUpdate(Ref& ref, std::chrono::milliseconds recheck) {
    if (!canSelfUpdate()) co_return std::nullopt;
    const std::optional<AppSession> session = ref.watch(appSessionProvider);
    if (!session || session->appVersion.isEmpty()) co_return std::nullopt;

    // The next check; stopped when this value is discarded or computed anew.
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    // The timer is passed as a raw pointer, since a shared one held by its own connection would
    // never be freed.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [ref]() mutable {
        try {
            ref.invalidateSelf();
        } catch (const ProviderStateError&) {
            logExpected(lcProviders, "Starting the next update check (superseded)", std::current_exception());
        }
    });
    // This callback also owns the timer, keeping it alive after the coroutine returns.
    ref.onDispose([timer] { timer->stop(); });
    // Started before the fetch, so a check that finds no manifest is still followed by another.
    timer->start(recheck);

    const std::shared_ptr<AppInstaller> installer = ref.watch(appInstallerProvider);
    const std::optional<UpdateManifest> manifest = co_await installer->fetchManifest();
    if (!manifest) co_return std::nullopt;
    const std::optional<AppRelease>& release =
        session->flavor == QLatin1StringView("admin") ? manifest->admin : manifest->staff;
    if (release && release->windows && release->isNewerThan(session->appVersion)) co_return release;
    co_return std::nullopt;
}

}  // namespace tarvesk
