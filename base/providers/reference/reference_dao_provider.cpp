#include "base/providers/reference/reference_dao_provider.h"

#include "base/providers/database/database_helper_provider.h"

namespace tarvesk {

namespace {

// Holds the helper for as long as its open takes.
QCoro::Task<AppDatabase> openDatabase(std::shared_ptr<DatabaseHelper> helper) { co_return co_await helper->database(); }

}  // namespace

namespace detail {

std::shared_ptr<ReferenceDao> referenceDaoOf(Ref& ref) {
    const std::shared_ptr<DatabaseHelper> helper = ref.watch(databaseHelperProvider);
    return std::make_shared<ReferenceDao>([helper] { return openDatabase(helper); });
}

}  // namespace detail

}  // namespace tarvesk
