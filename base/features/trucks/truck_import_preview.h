#pragma once

#include "base/core/models/truck_import.h"
#include "base/core/trucks/truck_import_rules.h"

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QPushButton;
class QWidget;

namespace tarvesk {

// What the user sees before an import: counts, period, clients, new or missing clients, the rows the
// plant has no status for, and the warnings of the reading.
class TruckImportPreviewDialog : public QDialog {
public:
    TruckImportPreviewDialog(QWidget* parent, bool addMissing, const QString& fileName, const TruckImport& import,
                             const QStringList& unknownNames, const QList<ImportedKind>& missingKinds);

private:
    QWidget* content(bool addMissing, const QString& fileName, const TruckImport& import,
                     const QStringList& unknownNames, const QList<ImportedKind>& missingKinds);
};

// Yes when the user chose "استيراد"; no when cancelled, closed or nothing can be imported.
QCoro::Task<bool> showTruckImportPreview(QWidget* context, bool addMissing, QString fileName, TruckImport import,
                                         QStringList unknownNames, QList<ImportedKind> missingKinds = {});

// Before importing rows dated before the days the device holds: yes when the user wants the older data
// switched on (and the import to go on once it is in); no leaves everything as it is.
QCoro::Task<bool> askOlderDataForImport(QWidget* context, RowsBeforeWindow rows);
// The message of that question.
QString olderDataQuestion(const RowsBeforeWindow& rows);

}  // namespace tarvesk
