#pragma once

#include "base/core/models/truck_import.h"
#include "base/data/services/pdf/pdf_page.h"
#include "base/data/services/source_table.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>

namespace tarvesk {

// The one entry to PDF files. Refusals are ImportFileException: not a PDF or damaged, protected by a
// password, scanned pages without text. Reading and layout run on a worker; nothing is kept between calls.
struct PdfService {
    static constexpr int defaultRenderPages = 20;
    static constexpr int defaultRenderWidth = 1240;

    // "%PDF" starting within the first 64 bytes.
    static bool isPdf(const QByteArray& bytes);

    static QCoro::Task<QList<PdfPage>> readPages(QByteArray bytes);
    // Each page's grid as source tables; a page with the first row's width of the table before it
    // continues that table, and a header repeated at the top of the page is dropped.
    static QList<SourceTable> pageTables(const QList<PdfPage>& pages);
    static QCoro::Task<TruckImport> readTrucks(QByteArray bytes, ImportStatusNames statusNames, QDateTime now = {});
    static QCoro::Task<QList<QStringList>> readTextPages(QByteArray bytes);
    // Pages drawn on white; scanned pages are drawn like any other.
    static QCoro::Task<QList<PdfPageImage>> renderPages(QByteArray bytes, int maxPages = defaultRenderPages,
                                                        int width = defaultRenderWidth);

    // The blocking work of the calls above, for workers (and the fuzzing and benchmark programs).
    static QList<PdfPage> readPagesNow(const QByteArray& bytes);
    static TruckImport readTrucksNow(const QByteArray& bytes, const ImportStatusNames& statusNames,
                                     const QDateTime& now = {});
};

}  // namespace tarvesk
