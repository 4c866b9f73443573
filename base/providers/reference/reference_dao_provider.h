#pragma once

#include "base/core/state/provider.h"
#include "base/data/database/reference_dao.h"

#include <memory>

namespace tarvesk {

namespace detail {
std::shared_ptr<ReferenceDao> referenceDaoOf(Ref& ref);
}  // namespace detail

// A ReferenceDao over the database of the current DatabaseHelper; a new one whenever the helper changes.
inline const auto referenceDaoProvider =
    Provider<std::shared_ptr<ReferenceDao>>("referenceDao", &detail::referenceDaoOf);

}  // namespace tarvesk
