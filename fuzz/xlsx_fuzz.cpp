// xlsx bytes to source tables and trucks. Only ImportFileException may escape, and the truck reader
// never gives more than the warning limit.

#include "base/data/services/excel/xlsx_reader.h"
#include "base/data/services/import_file_exception.h"
#include "base/data/services/truck_table_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvesk;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QList<SourceTable> tables = XlsxReader::read(bytes);
        const TruckImport got = TruckTableReader::read(tables, {}, QDateTime(QDate(2024, 10, 3), QTime(9, 0)));
        if (got.warnings.size() > TruckImport::maxWarnings) std::abort();
    } catch (const ImportFileException&) {
    }
    return 0;
}
