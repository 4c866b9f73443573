#pragma once

#include <QSet>
#include <QString>

namespace tarvesk {

// What the sign-in gate does when the user's access set changes.
enum class AccessChange { none, wait, reopen, signOut };

// Same members: none. Otherwise, with "core" still granted: wait while local changes wait for upload,
// else reopen. Without "core": signOut.
AccessChange decideAccessChange(const QSet<QString>& inUse, bool pendingUpload, const QSet<QString>& fresh);

}  // namespace tarvesk
