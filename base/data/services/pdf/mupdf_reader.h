#pragma once

#include "base/data/services/pdf/pdf_page.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <functional>

namespace tarvesk {

// The only code that talks to the PDF library. Both calls block: run them on a worker (pdf_reader.h).
// Each call has its own library context, silenced and held to a memory budget, and frees every handle
// before it returns, also when it fails. Unusable files raise ImportFileException (bad file, password).
struct MuPdfReader {
    // Untrusted files are bounded: more pages, or more library memory, than this and the file is refused.
    static constexpr int maxPages = 1000;
    static constexpr std::size_t memoryBudget = std::size_t{512} << 20;
    // Characters and rules kept of one page; past this the page is not a table anyone sends us.
    static constexpr int maxItemsPerPage = 200000;

    static QList<PdfPage> readPages(const QByteArray& bytes);
    // The same pages handed to `take` one by one, in file order, each as soon as it is read, so a
    // caller that keeps less than the page need not hold every page's characters at once. A refused
    // file raises after the pages before the fault were handed over.
    static void readPages(const QByteArray& bytes, const std::function<void(PdfPage&&)>& take);
    // Pages drawn `width` pixels wide, at most `maxPages` of them; pages that cannot be drawn are left out.
    static QList<PdfPageImage> renderPages(const QByteArray& bytes, int width, int maxPages);
};

}  // namespace tarvesk
