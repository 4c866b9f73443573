#pragma once

#include "base/core/models/picked_import_file.h"
#include "base/core/models/receipt_draft.h"
#include "base/data/services/source_table.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QStringList>

namespace tarvesk {

// What an imported receipt file gave: drafts of source imported, and short Arabic notes about what could
// not be used. Nothing is saved.
struct ReceiptImport {
    QList<ReceiptDraft> drafts;
    QStringList warnings;

    bool operator==(const ReceiptImport&) const = default;
};

// Turns a PDF of bank receipts (one draft per page with an amount) or a workbook of payments (one draft
// per row with an amount and a date) into receipt drafts.
struct ReceiptFileReader {
    // Spreadsheet notes beyond this many are dropped; page notes are not limited.
    static constexpr int maxTableWarnings = 20;

    // A PDF by its name (".pdf", any case) or its bytes, else a workbook; both read on a worker. The
    // services' ImportFileException reaches the caller unchanged.
    static QCoro::Task<ReceiptImport> read(PickedImportFile file);

    static ReceiptImport fromPdfPages(const QList<QStringList>& pages);
    static ReceiptImport fromTables(const QList<SourceTable>& tables);

    // The header that is one of the names, else the first that holds one (a name of several words as a
    // phrase, any other as a whole word); -1 when none does.
    static int column(const QStringList& headers, const QStringList& names);

    // The number in an amount cell ("1,500 EGP", "$25", "١٬٥٠٠ ج.م"); none when there is none.
    static std::optional<double> cellAmount(const QString& text);
    // "USD", "EUR", "SAR" by their marks in the text, else "EGP".
    static QString currencyOf(const QString& text);
};

}  // namespace tarvesk
