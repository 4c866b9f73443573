// PDF bytes to pages, grids, text lines and a small rendering. Only ImportFileException may escape the
// readers, and every grid row is as long as the others.

#include "base/data/services/import_file_exception.h"
#include "base/data/services/pdf/mupdf_reader.h"
#include "base/data/services/pdf/pdf_table_layout.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvesk;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        for (const PdfPage& page : MuPdfReader::readPages(bytes)) {
            const QList<QStringList> grid = PdfTableLayout::grid(page);
            for (const QStringList& row : grid) {
                if (row.size() != grid.first().size()) std::abort();
            }
            PdfTableLayout::textLines(page);
        }
    } catch (const ImportFileException&) {
    }
    try {
        for (const PdfPageImage& image : MuPdfReader::renderPages(bytes, 48, 2)) {
            if (image.bytes.size() != qsizetype(image.width) * image.height * 4) std::abort();
        }
    } catch (const ImportFileException&) {
    }
    return 0;
}
