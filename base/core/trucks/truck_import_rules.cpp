/*
 * Settles, from its arguments alone, which status each imported row gets, which rows would be left
 * out and how the finished import is summed up in text. The status choice is the centre: the check
 * for missing kinds asks it about every row, so a kind is reported exactly when some row of it
 * would get no status. Client names are compared only through their normalised key, on both the
 * row side and the unknown-name side.
 */
#include "base/core/trucks/truck_import_rules.h"

#include "schema/sync_window.h"

#include <QRegularExpression>
#include <QSet>

namespace tarvesk {

QString ImportOutcome::message() const {
    // The added count is shown even when it is 0; each later part appears only when its own count
    // is above zero.
    QStringList parts{QStringLiteral(u"تم استيراد ") + QString::number(added) + QStringLiteral(u" عربية")};
    if (alreadyThere > 0) parts.append(QString::number(alreadyThere) + QStringLiteral(u" كانت مسجلة"));
    if (!createdClients.isEmpty()) {
        parts.append(QStringLiteral(u"عملاء جدد: ") + QString::number(createdClients.size()));
    }
    if (!skippedClients.isEmpty()) {
        parts.append(QStringLiteral(u"لم تُستورد عربيات ") + QString::number(skippedClients.size()) +
                     QStringLiteral(u" عميل"));
    }
    if (withoutStatus > 0) {
        parts.append(QStringLiteral(u"لم تُستورد ") + QString::number(withoutStatus) +
                     QStringLiteral(u" عربية بلا حالة مناسبة"));
    }
    return parts.join(QStringLiteral(u" · "));
}

QString TruckImportRules::nameKey(const QString& name) {
    // The Unicode option lets \s match spaces beyond ASCII, such as a no-break space, so names
    // typed with either kind of space share a key.
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return name.trimmed().replace(spaces, QStringLiteral(" ")).toLower();
}

ImportStatusNames TruckImportRules::statusNames(const StatusBook& book) {
    ImportStatusNames names;
    for (const DeliveryStatus& status : book.statuses()) {
        // Cancelled is tested before final, so a status carrying both flags counts as cancelled.
        const ImportedKind kind = status.isCancelled ? ImportedKind::cancelled
                                  : status.isFinal   ? ImportedKind::done
                                                     : ImportedKind::open;
        names.insert(status.nameAr, kind);
    }
    return names;
}

std::optional<DeliveryStatus> TruckImportRules::statusFor(const ImportedTruck& row, const StatusBook& book) {
    const QList<DeliveryStatus> active = book.active();
    if (row.statusName) {
        // The last active status of that name, as a later duplicate wins.
        for (auto it = active.crbegin(); it != active.crend(); ++it) {
            if (it->nameAr == *row.statusName) return *it;
        }
    }
    switch (row.kind) {
    case ImportedKind::cancelled:
        for (const DeliveryStatus& status : active) {
            if (status.isCancelled) return status;
        }
        return std::nullopt;
    case ImportedKind::done:
        for (const DeliveryStatus& status : active) {
            if (status.isFinal) return status;
        }
        return std::nullopt;
    case ImportedKind::open: return book.initial();
    }
    return std::nullopt;
}

QList<ImportedKind> TruckImportRules::missingKinds(const TruckImport& import, const StatusBook& book) {
    QSet<ImportedKind> missing;
    for (const ImportedTruck& row : import.trucks) {
        if (!statusFor(row, book)) missing.insert(row.kind);
    }
    QList<ImportedKind> ordered;
    // The set has no order of its own, so the result is built by walking a fixed list.
    for (const ImportedKind kind : {ImportedKind::open, ImportedKind::done, ImportedKind::cancelled}) {
        if (missing.contains(kind)) ordered.append(kind);
    }
    return ordered;
}

// The offset is negative for a window longer than two days: a window of 30 days would give 2 - 30
// = -28, a start 28 days before today.
QDate TruckImportRules::windowStart(const QDate& today) { return today.addDays(2 - kRecentHistoryDays); }

RowsBeforeWindow TruckImportRules::rowsBefore(const TruckImport& import, const QDate& start) {
    RowsBeforeWindow rows;
    rows.windowStart = start;
    for (const ImportedTruck& row : import.trucks)
        if (row.date < start) ++rows.count;
    return rows;
}

bool TruckImportRules::canImport(const TruckImport& import, const QStringList& unknownNames, bool addMissing) {
    if (import.trucks.isEmpty()) return false;
    if (addMissing) return true;
    QSet<QString> unknown;
    for (const QString& name : unknownNames) unknown.insert(nameKey(name));
    for (const ImportedTruck& row : import.trucks) {
        // One row of a known client is enough. With no unknown names the first row already passes.
        if (!unknown.contains(nameKey(row.clientName))) return true;
    }
    return false;
}

}  // namespace tarvesk
