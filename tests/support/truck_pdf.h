#pragma once

// Draws truck tables as PDF files at test time (QPainter on QPdfWriter), right to left, the way a
// spreadsheet or word processor prints them: header and rows in columns, ruled or not, over one or
// several pages. Shared by the tests, the fuzzing seeds and the benchmark.

#include "base/core/theme/app_fonts.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

#include <algorithm>
#include <numeric>

namespace tarvesk::test {

enum class PdfRules { filledBars, strokedLines, frameOnly, none };

struct PdfTableDrawing {
    QStringList header;       // cell 0 is the rightmost column
    QList<QStringList> rows;  // "\n" in a cell draws a second line under the first
    QList<double> widths;     // column widths in points, cell 0 first
    PdfRules rules = PdfRules::strokedLines;
    int rowsPerPage = 0;         // 0: all on one page; else the header repeats on every page
    QString title;               // drawn above the table in bold, twice with a small offset
    bool imageOnlyPage = false;  // one more page that holds only a picture
    double fontSize = 10;
};

namespace detail {

inline constexpr double kPageWidth = 595;
inline constexpr double kRight = 555;
inline constexpr double kTop = 60;

inline QFont tableFont(double size, bool bold = false) {
    static const bool registered = AppFonts::registerAll();
    (void)registered;
    QFont font(AppFonts::textFamily);
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

inline int lineCount(const QStringList& cells) {
    int lines = 1;
    for (const QString& c : cells) lines = std::max<int>(lines, int(c.count(u'\n')) + 1);
    return lines;
}

struct Painter {
    const PdfTableDrawing& d;
    QPainter& p;
    double rowHeight() const { return d.fontSize * 2.0; }
    double lineStep() const { return d.fontSize * 1.3; }
    double tableWidth() const { return std::accumulate(d.widths.cbegin(), d.widths.cend(), 0.0); }

    // Draws a line of a cell right-aligned at `right`, the way a right-to-left paragraph shows it:
    // Arabic words from the right, each run of other words left to right. Each run is drawn alone, so
    // digits are never shaped as part of an Arabic run (the PDF writer then loses their text).
    void text(const QString& line, double right, double top) {
        QStringList runs;
        bool lastArabic = true;
        for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
            const bool arabic = std::any_of(word.cbegin(), word.cend(), [](QChar ch) {
                return (ch.unicode() >= 0x0600 && ch.unicode() <= 0x06FF) || ch.unicode() >= 0xFB50;
            });
            if (!arabic && !lastArabic && !runs.isEmpty()) {
                runs.last() += u' ' + word;
            } else {
                runs.append(word);
            }
            lastArabic = arabic;
        }
        const QFontMetricsF metrics(p.font(), p.device());
        const double space = metrics.horizontalAdvance(u' ');
        double x = right;
        for (const QString& run : runs) {
            const double width = metrics.horizontalAdvance(run);
            p.drawText(QPointF(x - width, top + rowHeight() / 2 + metrics.ascent() / 2 - metrics.descent() / 2), run);
            x -= width + space;
        }
    }

    // Draws one row with its top at y; returns the row's height.
    double row(const QStringList& cells, double y, bool bold) {
        const double height = rowHeight() + (lineCount(cells) - 1) * lineStep();
        p.setFont(tableFont(d.fontSize, bold));
        double right = kRight;
        for (qsizetype c = 0; c < d.widths.size(); ++c) {
            const double left = right - d.widths[c];
            const QStringList lines = c < cells.size() ? cells[c].split(u'\n') : QStringList();
            for (qsizetype l = 0; l < lines.size(); ++l) text(lines[l], right - 4, y + l * lineStep());
            right = left;
        }
        return height;
    }

    void rules(double top, double bottom, const QList<double>& rowEdges) {
        const double left = kRight - tableWidth();
        QList<double> xs{kRight};
        double x = kRight;
        for (double w : d.widths) xs.append(x -= w);
        switch (d.rules) {
        case PdfRules::strokedLines:
            p.setPen(QPen(Qt::black, 0.5));
            for (double at : xs) p.drawLine(QPointF(at, top), QPointF(at, bottom));
            for (double y : rowEdges) p.drawLine(QPointF(left, y), QPointF(kRight, y));
            break;
        case PdfRules::filledBars:
            for (double at : xs) p.fillRect(QRectF(at - 0.5, top, 1, bottom - top), Qt::black);
            for (double y : rowEdges) p.fillRect(QRectF(left, y - 0.5, kRight - left, 1), Qt::black);
            break;
        case PdfRules::frameOnly:
            p.setPen(QPen(Qt::black, 0.5));
            p.drawRect(QRectF(left, top, kRight - left, bottom - top));
            break;
        case PdfRules::none: break;
        }
        p.setPen(Qt::black);
    }

    void page(const QList<QStringList>& rows, bool withTitle) {
        double y = kTop;
        if (withTitle && !d.title.isEmpty()) {
            p.setFont(tableFont(d.fontSize + 4, true));
            const QRectF box(40, y, kPageWidth - 80, rowHeight());
            p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, d.title);
            // A bold word drawn twice, a tenth of a glyph apart, as some printers fake bold.
            p.drawText(box.translated(0.1 * d.fontSize * 0.5, 0), Qt::AlignHCenter | Qt::AlignVCenter, d.title);
            y += rowHeight() * 2;
        }
        const double top = y;
        QList<double> edges{y};
        y += row(d.header, y, true);
        edges.append(y);
        for (const QStringList& cells : rows) {
            y += row(cells, y, false);
            edges.append(y);
        }
        rules(top, y, edges);
    }
};

}  // namespace detail

// Draws A4 pages at 72 dots an inch (painter units are PDF units); `draw` gets the writer for new pages.
template <typename Draw>
QByteArray drawPdf(Draw draw) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        draw(writer, painter);
    }
    return bytes;
}

inline QByteArray drawTablePdf(const PdfTableDrawing& drawing) {
    return drawPdf([&](QPdfWriter& writer, QPainter& painter) {
        painter.setLayoutDirection(Qt::RightToLeft);
        detail::Painter draw{drawing, painter};
        const qsizetype rows = std::max<qsizetype>(1, drawing.rows.size());
        const qsizetype perPage = drawing.rowsPerPage > 0 ? drawing.rowsPerPage : rows;
        for (qsizetype start = 0; start < rows; start += perPage) {
            if (start > 0) writer.newPage();
            draw.page(drawing.rows.mid(start, perPage), start == 0);
        }
        if (drawing.imageOnlyPage) {
            writer.newPage();
            QImage picture(400, 300, QImage::Format_RGB32);
            picture.fill(QColor(0xEE, 0xEE, 0xEE));
            QPainter scan(&picture);
            scan.fillRect(40, 40, 320, 20, Qt::darkGray);
            scan.fillRect(40, 80, 280, 20, Qt::darkGray);
            scan.end();
            painter.drawImage(QRectF(50, 60, 400, 300), picture);
        }
    });
}

// A PDF whose only page is a picture, as a scanner makes.
inline QByteArray drawScannedPdf(int pages = 1) {
    return drawPdf([&](QPdfWriter& writer, QPainter& painter) {
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::lightGray);
        for (int i = 0; i < pages; ++i) {
            if (i > 0) writer.newPage();
            painter.drawImage(QRectF(50, 60, 400, 200), picture);
        }
    });
}

}  // namespace tarvesk::test
