#pragma once

#include "base/core/state/provider.h"
#include "base/data/database/upload_rejections.h"

#include <QDateTime>
#include <QList>

#include <optional>

namespace tarvesk {

namespace detail {
QCoro::Task<QList<UploadRejection>> loadUploadRejections(Ref& ref);
QCoro::Task<std::optional<QDateTime>> loadRecoveredAt(Ref& ref);
}  // namespace detail

// The session's refused changes, newest first, reread whenever the table changes; empty outside a session.
inline const auto uploadRejectionsProvider =
    FutureProvider<QList<UploadRejection>>("uploadRejections", &detail::loadUploadRejections).autoDispose();

// When the sign-in gate last had to set an unreadable local database aside and start afresh (device local
// time); none when it never did, the note was dismissed, or the stored value is not a whole number.
inline const auto recoveredAtProvider =
    FutureProvider<std::optional<QDateTime>>("recoveredAt", &detail::loadRecoveredAt).autoDispose();

// The local state key behind recoveredAtProvider.
inline constexpr auto kRecoveredAtKey = "local_database_recovered_at";

}  // namespace tarvesk
