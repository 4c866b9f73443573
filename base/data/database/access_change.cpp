/*
 * Picks the reaction to a changed access set; equal size plus containment proves the sets equal,
 * so a merely grown set still counts as changed.
 */
#include "base/data/database/access_change.h"

namespace tarvesk {

AccessChange decideAccessChange(const QSet<QString>& inUse, bool pendingUpload, const QSet<QString>& fresh) {
    if (fresh.size() == inUse.size() && fresh.contains(inUse)) return AccessChange::none;
    if (fresh.contains(QStringLiteral("core"))) return pendingUpload ? AccessChange::wait : AccessChange::reopen;
    return AccessChange::signOut;
}

}  // namespace tarvesk
