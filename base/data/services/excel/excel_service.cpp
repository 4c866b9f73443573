/*
 * Passes workbook bytes to the xlsx reader or writer, and for trucks hands the reader's tables on
 * to the truck table reader. The asynchronous calls move their inputs into a closure, run it on a
 * worker and await the result. No state is kept between calls.
 */
#include "base/data/services/excel/excel_service.h"

#include "base/core/utils/run_off_main_thread.h"
#include "base/data/services/excel/xlsx_reader.h"
#include "base/data/services/excel/xlsx_writer.h"
#include "base/data/services/truck_table_reader.h"

#include <utility>

namespace tarvesk {

QList<SourceTable> ExcelService::readTables(const QByteArray& bytes) { return XlsxReader::read(bytes); }

QCoro::Task<QList<SourceTable>> ExcelService::readTablesAsync(QByteArray bytes) {
    // The closure owns the bytes, so the worker does not depend on the caller's buffer staying
    // alive.
    auto read = [bytes = std::move(bytes)] { return readTables(bytes); };
    co_return co_await runOffMainThread(std::move(read));
}

TruckImport ExcelService::readTrucks(const QByteArray& bytes, const ImportStatusNames& statusNames,
                                     const QDateTime& now) {
    return TruckTableReader::read(readTables(bytes), statusNames, now);
}

QCoro::Task<TruckImport> ExcelService::readTrucksAsync(QByteArray bytes, ImportStatusNames statusNames, QDateTime now) {
    auto read = [bytes = std::move(bytes), statusNames = std::move(statusNames), now] {
        return readTrucks(bytes, statusNames, now);
    };
    co_return co_await runOffMainThread(std::move(read));
}

QByteArray ExcelService::encode(const QList<ExportTable>& tables) { return XlsxWriter::encode(tables); }

QCoro::Task<QByteArray> ExcelService::encodeAsync(QList<ExportTable> tables) {
    // The local variable hides the class's encode inside its own initializer, so the writer is
    // called directly.
    auto encode = [tables = std::move(tables)] { return XlsxWriter::encode(tables); };
    co_return co_await runOffMainThread(std::move(encode));
}

}  // namespace tarvesk
