/*
 * Deletes an uploaded transaction's rows from the queue, then sets the extension's checkpoint
 * target to match, all inside the caller's transaction.
 */
#include "base/data/sync/crud_completion.h"

namespace tarvesk {

void completeCrudTransaction(WriteContext& tx, const CrudTransaction& transaction,
                             const std::optional<QString>& writeCheckpoint) {
    static const QString control = QStringLiteral("SELECT CAST(powersync_control(?, ?) AS TEXT) AS r");
    static const QString target = QStringLiteral("target_checkpoint_request_id");
    tx.executeNow(QStringLiteral("DELETE FROM ps_crud WHERE id <= ?"), {transaction.lastClientId()});
    if (!writeCheckpoint) {
        tx.getAllNow(control, {target, kPendingWriteCheckpoint});
    } else if (!tx.getAllNow(QStringLiteral("SELECT 1 FROM ps_crud LIMIT 1")).isEmpty()) {
        // Reached only when the delete emptied the queue; with rows still waiting, the target
        // stays as it was.
        tx.getAllNow(control, {target, *writeCheckpoint});
    }
}

}  // namespace tarvesk
