#pragma once

#include "base/data/services/pdf/pdf_page.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>

namespace tarvesk {

// The pages of a PDF as characters and vertical rules, read on a worker that gets its own copy of the
// bytes. Unusable files fail with ImportFileException; the "%PDF" check is the caller's (PdfService).
QCoro::Task<QList<PdfPage>> readPdfPages(QByteArray bytes);

// The first `maxPages` pages drawn on white, `width` pixels wide, on a worker.
QCoro::Task<QList<PdfPageImage>> renderPdfPages(QByteArray bytes, int width, int maxPages);

}  // namespace tarvesk
