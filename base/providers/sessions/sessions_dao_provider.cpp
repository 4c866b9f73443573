/*
 * Builds the SessionsDao from a watched DatabaseHelper, so a changed helper leads to a new DAO
 * over its database.
 */
#include "base/providers/sessions/sessions_dao_provider.h"

#include "base/providers/database/database_helper_provider.h"

namespace tarvesk {

namespace detail {

std::shared_ptr<SessionsDao> sessionsDaoOf(Ref& ref) {
    const std::shared_ptr<DatabaseHelper> helper = ref.watch(databaseHelperProvider);
    return std::make_shared<SessionsDao>(databaseSourceOf(helper));
}

}  // namespace detail

}  // namespace tarvesk
