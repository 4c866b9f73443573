/*
 * Holds the receipt form's decisions as plain functions without shared state. receiptFormMode
 * picks the mode that receiptFormTitle turns into a heading, while the others prepare the first
 * amount text, the duplicate test and the category chips from their arguments alone.
 */
#include "receipts/features/receipts/receipt_form_rules.h"

#include <QLocale>

#include <cmath>

namespace tarvesk {

ReceiptFormMode receiptFormMode(const ReceiptDraft& draft, bool editsExisting) {
    if (editsExisting) return ReceiptFormMode::edit;
    return draft.source == ReceiptSource::manual ? ReceiptFormMode::fresh : ReceiptFormMode::extracted;
}

QString receiptFormTitle(ReceiptFormMode mode) {
    switch (mode) {
    case ReceiptFormMode::edit: return QStringLiteral(u"تعديل الإيصال");
    case ReceiptFormMode::extracted: return QStringLiteral(u"مراجعة البيانات المستخرجة");
    case ReceiptFormMode::fresh: return QStringLiteral(u"إيصال جديد");
    }
    return QStringLiteral(u"إيصال جديد");
}

QString initialAmountText(std::optional<double> amount) {
    // Written as !(x > 0) so that NaN gives an empty field too.
    if (!amount || !(*amount > 0)) return QString();
    // Going through qint64 keeps 1500000.0 from being written as 1.5e+06 by the 'g' format below;
    // the bound keeps the cast in range.
    if (*amount == std::floor(*amount) && *amount < 1e15) return QString::number(static_cast<qint64>(*amount));
    return QString::number(*amount, 'g', QLocale::FloatingPointShortest);
}

bool isOtherReceipt(const std::optional<ExpenseReceipt>& found, const std::optional<QString>& editedId) {
    return found && (!editedId || found->id != editedId);
}

QStringList categoryChips(const QStringList& inUse) {
    static const QStringList usual{QStringLiteral(u"خامات"), QStringLiteral(u"نقل"),    QStringLiteral(u"صيانة"),
                                   QStringLiteral(u"رواتب"), QStringLiteral(u"كهرباء"), QStringLiteral(u"أخرى")};
    QStringList chips;
    for (const QStringList* names : {&inUse, &usual}) {
        for (const QString& name : *names) {
            // Checked before each name, so six or more distinct names in use leave no room for the
            // usual ones.
            if (chips.size() == 6) return chips;
            if (!name.isEmpty() && !chips.contains(name)) chips << name;
        }
    }
    return chips;
}

}  // namespace tarvesk
