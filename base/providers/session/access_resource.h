#pragma once

#include <QLatin1StringView>
#include <QSet>
#include <QString>

namespace tarvesk {

// The resource names of the access set that the application tests.
namespace AccessResource {

inline constexpr QLatin1StringView core{"core"};                     // a session at all
inline constexpr QLatin1StringView dashboard{"dashboard"};           // the dashboard tab
inline constexpr QLatin1StringView trucks{"trucks"};                 // the trucks tab and its badge
inline constexpr QLatin1StringView operations{"operations"};         // the operations tab
inline constexpr QLatin1StringView review{"review"};                 // reviewing conflicting cook sessions
inline constexpr QLatin1StringView manage{"manage"};                 // managing trucks, administration
inline constexpr QLatin1StringView exporting{"export"};              // the export menu
inline constexpr QLatin1StringView moduleFinance{"module_finance"};  // receipts; prices in "admin"

}  // namespace AccessResource

// The access set outside a session: every core resource except "module_finance".
inline QSet<QString> defaultAccess() {
    return {QString(AccessResource::core),       QString(AccessResource::dashboard), QString(AccessResource::trucks),
            QString(AccessResource::operations), QString(AccessResource::exporting), QString(AccessResource::review),
            QString(AccessResource::manage)};
}

}  // namespace tarvesk
