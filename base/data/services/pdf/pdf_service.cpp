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

// Joins the grids of pages, one page after another, into source tables: a page with the first row's
// width of the table before it continues that table, and a header repeated at its top is dropped.
class PageTables {
public:
    void add(const PdfPage& page) {
        const qsizetype p = pages_++;
        const QList<QStringList> grid = PdfTableLayout::grid(page);
        if (grid.isEmpty()) return;
        if (!tables_.isEmpty() && !tables_.last().rows.isEmpty() &&
            tables_.last().rows.first().size() == grid.first().size()) {
            SourceTable& table = tables_.last();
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
            return;
        }
        SourceTable table{pageName(p), {}};
        for (const QStringList& row : grid) table.rows.append(SourceRow(row.cbegin(), row.cend()));
        tables_.append(std::move(table));
    }

    QList<SourceTable> take() { return std::exchange(tables_, {}); }

private:
    QList<SourceTable> tables_;
    qsizetype pages_ = 0;
};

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
    PageTables tables;
    for (const PdfPage& page : pages) tables.add(page);
    return tables.take();
}

TruckImport PdfService::readTrucksNow(const QByteArray& bytes, const ImportStatusNames& statusNames,
                                      const QDateTime& now) {
    if (!isPdf(bytes)) throw ImportFileException::badPdf();
    // Each page is laid out as soon as it is read and its characters let go: only the tables grow.
    PageTables tables;
    bool anyText = false;
    // Trucks on a page the library could not read would vanish without a word.
    QStringList unreadable;
    qsizetype index = 0;
    MuPdfReader::readPages(bytes, [&](PdfPage&& page) {
        if (page.unreadable) unreadable.append(pageName(index) + QStringLiteral(u": تعذر قراءة الصفحة."));
        anyText = anyText || !page.glyphs.isEmpty();
        tables.add(page);
        ++index;
    });
    if (!anyText) throw ImportFileException::scannedPdf();
    return TruckTableReader::read(tables.take(), statusNames, now, unreadable);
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
