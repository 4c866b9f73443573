/*
 * Runs the blocking MuPdfReader calls on a worker, each coroutine handing over a closure that owns
 * its input.
 */
#include "base/data/services/pdf/pdf_reader.h"

#include "base/core/utils/run_off_main_thread.h"
#include "base/data/services/pdf/mupdf_reader.h"

#include <utility>

namespace tarvesk {

QCoro::Task<QList<PdfPage>> readPdfPages(QByteArray bytes) {
    auto read = [bytes = std::move(bytes)] { return MuPdfReader::readPages(bytes); };
    co_return co_await runOffMainThread(std::move(read));
}

// Width comes before maxPages here but after it in PdfService::renderPages; both are int, so
// swapped arguments still compile.
QCoro::Task<QList<PdfPageImage>> renderPdfPages(QByteArray bytes, int width, int maxPages) {
    auto render = [bytes = std::move(bytes), width, maxPages] {
        return MuPdfReader::renderPages(bytes, width, maxPages);
    };
    co_return co_await runOffMainThread(std::move(render));
}

}  // namespace tarvesk
