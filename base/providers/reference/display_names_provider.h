#pragma once

#include "base/core/state/provider.h"

#include <QHash>
#include <QString>

namespace tarvesk {

namespace detail {
QCoro::Task<QHash<QString, QString>> loadDisplayNames(Ref& ref);
}  // namespace detail

// User id -> display name from the public profiles; screens name users through it.
inline const auto displayNamesProvider =
    FutureProvider<QHash<QString, QString>>("displayNames", &detail::loadDisplayNames);

}  // namespace tarvesk
