#pragma once

#include "base/core/models/export_table.h"
#include "base/core/models/truck_import.h"
#include "base/data/services/source_table.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace tarvesk {

// The only reader and writer of xlsx workbooks. The synchronous calls run on the calling thread; the
// asynchronous ones do the whole work on a worker with copies of their inputs.
struct ExcelService {
    // One table per sheet, in the workbook's order, named «الورقة "<sheet>"». Undecodable bytes raise
    // ImportFileException with the spreadsheet message.
    static QList<SourceTable> readTables(const QByteArray& bytes);
    static QCoro::Task<QList<SourceTable>> readTablesAsync(QByteArray bytes);

    static TruckImport readTrucks(const QByteArray& bytes, const ImportStatusNames& statusNames,
                                  const QDateTime& now = {});
    static QCoro::Task<TruckImport> readTrucksAsync(QByteArray bytes, ImportStatusNames statusNames,
                                                    QDateTime now = {});

    // Fails with std::invalid_argument "Nothing to export." for no tables, and StateError
    // "تعذر إنشاء ملف Excel." when the workbook cannot be written.
    static QByteArray encode(const QList<ExportTable>& tables);
    static QCoro::Task<QByteArray> encodeAsync(QList<ExportTable> tables);
};

}  // namespace tarvesk
