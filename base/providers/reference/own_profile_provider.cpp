/*
 * Looks up the profile by the session's user id, again after a change of session, table revision
 * or data access.
 */
#include "base/providers/reference/own_profile_provider.h"

#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/reference_dao_provider.h"
#include "base/providers/session/session_values.h"

namespace tarvesk::detail {

QCoro::Task<std::optional<UserProfile>> loadOwnProfile(Ref& ref) {
    const std::optional<AppSession> session = ref.watch(appSessionProvider);
    // Leaving before the other watches makes the session the only dependency, so a new session
    // triggers the next load.
    if (!session) co_return std::nullopt;
    ref.watch(tableRevisionProvider(QStringLiteral("profiles")));
    const std::shared_ptr<ReferenceDao> dao = ref.watch(referenceDaoProvider);
    co_return co_await dao->profile(session->userId);
}

}  // namespace tarvesk::detail
