/*
 * Maps user ids to names through the current data access, loading again when public_profiles gets
 * a new revision or the data access is replaced.
 */
#include "base/providers/reference/display_names_provider.h"

#include "base/providers/database/table_revision_provider.h"
#include "base/providers/reference/reference_dao_provider.h"

namespace tarvesk::detail {

QCoro::Task<QHash<QString, QString>> loadDisplayNames(Ref& ref) {
    ref.watch(tableRevisionProvider(QStringLiteral("public_profiles")));
    const std::shared_ptr<ReferenceDao> dao = ref.watch(referenceDaoProvider);
    co_return co_await dao->displayNames();
}

}  // namespace tarvesk::detail
