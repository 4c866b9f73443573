/*
 * Picks the PDF or the Excel reader for a file and awaits its result; the coroutine holds file and
 * statusNames by value, so they outlive the caller's arguments and can be moved on.
 */
#include "base/data/services/truck_file_reader.h"

#include "base/data/services/excel/excel_service.h"
#include "base/data/services/pdf/pdf_service.h"

#include <utility>

namespace tarvesk {

QCoro::Task<TruckImport> readTruckFile(PickedImportFile file, ImportStatusNames statusNames, QDateTime now) {
    if (file.name.toLower().endsWith(QLatin1String(".pdf")) || PdfService::isPdf(file.bytes)) {
        co_return co_await PdfService::readTrucks(std::move(file.bytes), std::move(statusNames), now);
    }
    co_return co_await ExcelService::readTrucksAsync(std::move(file.bytes), std::move(statusNames), now);
}

}  // namespace tarvesk
