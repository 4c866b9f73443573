/*
 * Works out which rows of a keyed list must go and how many runs they form.
 */
#include "base/features/widgets/keyed_list_model.h"

namespace tarvesk::keyed_rows {

QList<bool> goneRows(const QStringList& currentKeys, const QSet<QString>& nextKeys) {
    QList<bool> gone(currentKeys.size(), false);
    QSet<QString> seen;
    seen.reserve(currentKeys.size());
    for (qsizetype i = 0; i < currentKeys.size(); ++i) {
        const QString& key = currentKeys[i];
        // Only a key's first row can stay: rows a, b, a against a next list holding just a flag
        // rows 1 and 2.
        gone[i] = key.isEmpty() || seen.contains(key) || !nextKeys.contains(key);
        seen.insert(key);
    }
    return gone;
}

int runsOf(const QList<bool>& gone) {
    int runs = 0;
    // A run is counted at its first flagged row: true, true, false, true gives 2.
    for (qsizetype i = 0; i < gone.size(); ++i) runs += gone[i] && (i == 0 || !gone[i - 1]) ? 1 : 0;
    return runs;
}

}  // namespace tarvesk::keyed_rows
