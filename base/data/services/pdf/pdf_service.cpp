#include "base/data/services/pdf/pdf_service.h"

#include "base/core/utils/run_off_main_thread.h"
#include "base/data/services/import_file_exception.h"
#include "base/data/services/pdf/mupdf_reader.h"
#include "base/data/services/pdf/pdf_reader.h"
#include "base/data/services/pdf/pdf_table_layout.h"
#include "base/data/services/truck_table_reader.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace tarvesk {

namespace {

// How messages name a page: "صفحة " and its number from 1.
QString pageName(qsizetype index) { return QStringLiteral(u"صفحة ") + QString::number(index + 1); }

bool anyGlyph(const QList<PdfPage>& pages) {
    return std::any_of(pages.cbegin(), pages.cend(), [](const PdfPage& p) { return !p.glyphs.isEmpty(); });
}

}  // namespace

bool PdfService::isPdf(const QByteArray& bytes) {
    const qsizetype at = bytes.indexOf("%PDF");
    return at >= 0 && at < 64;
}

QList<PdfPage> PdfService::readPagesNow(const QByteArray& bytes) {
    if (!isPdf(bytes)) throw ImportFileException::badPdf();
    QList<PdfPage> pages = MuPdfReader::readPages(bytes);
    if (!anyGlyph(pages)) throw ImportFileException::scannedPdf();
    return pages;
}

QCoro::Task<QList<PdfPage>> PdfService::readPages(QByteArray bytes) {
    auto read = [bytes = std::move(bytes)] { return readPagesNow(bytes); };
    co_return co_await runOffMainThread(std::move(read));
}

QList<SourceTable> PdfService::pageTables(const QList<PdfPage>& pages) {
    QList<SourceTable> tables;
    for (qsizetype p = 0; p < pages.size(); ++p) {
        const QList<QStringList> grid = PdfTableLayout::grid(pages[p]);
        if (grid.isEmpty()) continue;
        if (!tables.isEmpty() && !tables.last().rows.isEmpty() &&
            tables.last().rows.first().size() == grid.first().size()) {
            SourceTable& table = tables.last();
            QSet<QString> seen;
            const qsizetype head = std::min<qsizetype>(15, table.rows.size());
            for (qsizetype r = 0; r < head; ++r) {
                QStringList texts;
                for (const SourceCell& cell : table.rows[r]) texts.append(std::get<QString>(cell));
                seen.insert(texts.join(u'|'));
            }
            for (const QStringList& row : grid) {
                if (seen.contains(row.join(u'|'))) continue;
                table.rows.append(SourceRow(row.cbegin(), row.cend()));
            }
            continue;
        }
        SourceTable table{pageName(p), {}};
        for (const QStringList& row : grid) table.rows.append(SourceRow(row.cbegin(), row.cend()));
        tables.append(std::move(table));
    }
    return tables;
}

TruckImport PdfService::readTrucksNow(const QByteArray& bytes, const ImportStatusNames& statusNames,
                                      const QDateTime& now) {
    const QList<PdfPage> pages = readPagesNow(bytes);
    // Trucks on a page the library could not read would vanish without a word.
    QStringList unreadable;
    for (qsizetype p = 0; p < pages.size(); ++p)
        if (pages[p].unreadable) unreadable.append(pageName(p) + QStringLiteral(u": تعذر قراءة الصفحة."));
    return TruckTableReader::read(pageTables(pages), statusNames, now, unreadable);
}

QCoro::Task<TruckImport> PdfService::readTrucks(QByteArray bytes, ImportStatusNames statusNames, QDateTime now) {
    // Reading, layout and truck reading are all heavy: one worker does the whole of it.
    auto read = [bytes = std::move(bytes), statusNames = std::move(statusNames), now] {
        return readTrucksNow(bytes, statusNames, now);
    };
    co_return co_await runOffMainThread(std::move(read));
}

QCoro::Task<QList<QStringList>> PdfService::readTextPages(QByteArray bytes) {
    auto read = [bytes = std::move(bytes)] {
        QList<QStringList> lines;
        for (const PdfPage& page : readPagesNow(bytes)) lines.append(PdfTableLayout::textLines(page));
        return lines;
    };
    co_return co_await runOffMainThread(std::move(read));
}

QCoro::Task<QList<PdfPageImage>> PdfService::renderPages(QByteArray bytes, int maxPages, int width) {
    if (!isPdf(bytes)) throw ImportFileException::badPdf();
    co_return co_await renderPdfPages(std::move(bytes), width, maxPages);
}

}  // namespace tarvesk
