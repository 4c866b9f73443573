/*
 * Turns an export table into a right-to-left PNG in two passes over the same data. A Page first
 * measures the texts to fix column widths, row heights and the page size, then paints by walking
 * the same steps in the same order, so a change to one pass needs the same change in the other.
 * Rendering checks the measured size against the limits before any pixels are allocated. Encoding
 * builds on rendering, and the asynchronous entry runs both on a worker with its own copy of the
 * table.
 */
#include "base/features/export/table_picture.h"

#include "base/core/errors/app_errors.h"
#include "base/core/theme/app_theme.h"
#include "base/core/utils/run_off_main_thread.h"

#include <QBuffer>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tarvesk {

namespace {

// Sizes are in logical pixels; the image's pixel ratio scales them afterwards. The maximum cell
// width includes the padding, so a cell's text gets at most 240 - 2 * 12 = 216 before it wraps.
constexpr int margin = 24;
constexpr int gap = 12;
constexpr int footerGap = 8;
constexpr int cellPadX = 12;
constexpr int cellPadY = 8;
constexpr int maxCellWidth = 240;

QFont fontOf(const AppTheme& theme, TextRole role, bool bold = false) {
    QFont font = theme.font(role);
    if (bold) font.setWeight(QFont::Bold);
    return font;
}

// A text laid out right to left in `width` (unbounded when 0), wrapping at words, or anywhere inside a
// word longer than the width.
class Paragraph {
public:
    Paragraph(const QString& text, const QFont& font, qreal width)
        : layout_(std::make_unique<QTextLayout>()) {
        QString shown = text;
        // QTextLayout breaks a line at the Unicode line separator, not at a newline character.
        shown.replace(u'\n', QChar::LineSeparator);
        layout_->setText(shown);
        layout_->setFont(font);
        QTextOption option(Qt::AlignRight | Qt::AlignTop);
        option.setTextDirection(Qt::RightToLeft);
        // Without a width, lines end only at the separators put in above.
        option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
        layout_->setTextOption(option);
        if (width > 0) {
            layOut(width);
        } else {
            // Unbounded: measured on a very wide line, then laid out at its own width so that it
            // aligns to its right edge.
            layOut(1e6);
            layOut(std::ceil(natural_));
        }
        width_ = width > 0 ? width : std::ceil(natural_);
    }

    qreal naturalWidth() const { return natural_; }
    qreal height() const { return height_; }

    // Draws with its right edge at `right`.
    void draw(QPainter& painter, qreal right, qreal top, const QColor& color) const {
        painter.setPen(color);
        layout_->draw(&painter, QPointF(right - width_, top));
    }

private:
    // Stacks the lines downwards from 0 and keeps the widest natural width. It resets its results
    // first, so the constructor can call it twice.
    void layOut(qreal lineWidth) {
        natural_ = 0;
        qreal y = 0;
        layout_->beginLayout();
        for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, y));
            y += line.height();
            natural_ = std::max(natural_, line.naturalTextWidth());
        }
        layout_->endLayout();
        height_ = y;
    }

    std::unique_ptr<QTextLayout> layout_;
    qreal natural_ = 0;
    qreal width_ = 0;
    qreal height_ = 0;
};

// The measured page: every text's place follows from the column widths and row heights.
struct Page {
    // Held by reference, so the table must outlive the page.
    const ExportTable& table;
    // Declared before the fonts because members are initialised in declaration order and the fonts
    // are taken from the theme.
    AppTheme theme = AppTheme::light();
    QFont cellFont = fontOf(theme, TextRole::bodyMedium);
    QFont boldFont = fontOf(theme, TextRole::bodyMedium, true);
    QList<int> columnWidths;
    QList<int> rowHeights;  // the header row first
    int tableWidth = 0;
    int tableHeight = 0;
    int width = 0;
    int height = 0;

    explicit Page(const ExportTable& t)
        : table(t) {
        measure();
    }

    // Null when the row has fewer cells than there are headers; such places are drawn as empty
    // cells. Expects a real row, not the header's -1.
    const ExportCell* cellAt(int row, int column) const {
        const QList<ExportCell>& cells = table.rows.at(row);
        return column < cells.size() ? &cells.at(column) : nullptr;
    }
    // Row -1 stands for the header here and in the loops below.
    QString textAt(int row, int column) const {
        if (row < 0) return table.headers.at(column);
        const ExportCell* cell = cellAt(row, column);
        return cell ? cell->text : QString();
    }
    const QFont& fontAt(int row, int column) const {
        if (row < 0) return boldFont;
        const ExportCell* cell = cellAt(row, column);
        return cell && cell->bold ? boldFont : cellFont;
    }

    // Rounded up, so the whole-pixel column is never narrower than its text.
    int textWidth(const QString& text, const QFont& font) const {
        return int(std::ceil(Paragraph(text, font, 0).naturalWidth()));
    }
    int textHeight(const QString& text, const QFont& font, qreal width = 0) const {
        return int(std::ceil(Paragraph(text, font, width).height()));
    }

    // Widths come before heights, because a row's height depends on how its texts wrap in the
    // final columns.
    void measure() {
        const int columns = int(table.headers.size());
        columnWidths.fill(0, columns);
        for (int row = -1; row < int(table.rows.size()); ++row) {
            for (int c = 0; c < columns; ++c) {
                // A text 50 wide gives a column of 74; one 300 wide would need 324, is capped at
                // 240 and wraps.
                const int natural = textWidth(textAt(row, c), fontAt(row, c)) + 2 * cellPadX;
                columnWidths[c] = std::max(columnWidths[c], std::min(natural, maxCellWidth));
            }
        }
        // The least height of a row, so one with only empty texts still has a full line.
        const int emptyLine = textHeight(QStringLiteral(" "), cellFont);
        for (int row = -1; row < int(table.rows.size()); ++row) {
            int tallest = emptyLine;
            for (int c = 0; c < columns; ++c) {
                const QString text = textAt(row, c);
                if (!text.isEmpty())
                    tallest = std::max(tallest, textHeight(text, fontAt(row, c), columnWidths[c] - 2 * cellPadX));
            }
            // The header's height lands at index 0, so row r is found at r + 1.
            rowHeights.append(tallest + 2 * cellPadY);
        }
        // One pixel for the first grid line, then one after each column: widths 74 and 240 give 1
        // + 75 + 241 = 317.
        tableWidth = 1;
        for (int w : columnWidths) tableWidth += w + 1;
        tableHeight = 1;
        for (int h : rowHeights) tableHeight += h + 1;

        // From here y adds up the same blocks that paint() draws. Title, subtitle and notes are
        // not wrapped, so a long one widens the page.
        int content = tableWidth;
        int y = textHeight(table.title, titleFont());
        content = std::max(content, textWidth(table.title, titleFont()));
        if (!table.subtitle.isEmpty()) {
            y += textHeight(table.subtitle, cellFont);
            content = std::max(content, textWidth(table.subtitle, cellFont));
        }
        y += gap + tableHeight;
        if (table.rows.isEmpty()) {
            y += gap + textHeight(emptyText(), cellFont);
            content = std::max(content, textWidth(emptyText(), cellFont));
        }
        y += gap;
        for (const QString& note : table.notes) {
            y += textHeight(note, boldFont);
            content = std::max(content, textWidth(note, boldFont));
        }
        y += footerGap + textHeight(footerText(), footerFont());
        content = std::max(content, textWidth(footerText(), footerFont()));
        width = content + 2 * margin;
        // Here y started at 0, while paint() starts at the top margin, so both margins are added
        // now.
        height = y + 2 * margin;
    }

    QFont titleFont() const { return fontOf(theme, TextRole::titleLarge, true); }
    QFont footerFont() const { return fontOf(theme, TextRole::labelSmall); }
    static QString emptyText() { return QStringLiteral(u"لا توجد بيانات"); }
    static QString footerText() { return QStringLiteral("Tarvesk"); }

    // Draws one paragraph at the right edge and moves `y` below it.
    void line(QPainter& p, const QString& text, const QFont& font, const QColor& color, int& y) const {
        const Paragraph paragraph(text, font, 0);
        paragraph.draw(p, width - margin, y, color);
        // Rounded up as in textHeight(), which keeps the drawn page in step with the measured
        // height.
        y += int(std::ceil(paragraph.height()));
    }

    void paint(QPainter& p) const {
        const ColorScheme& s = theme.scheme();
        // A new QImage holds uninitialised pixels, so the whole page is filled first.
        p.fillRect(QRect(0, 0, width, height), Qt::white);
        int y = margin;
        line(p, table.title, titleFont(), s.primary, y);
        if (!table.subtitle.isEmpty()) line(p, table.subtitle, cellFont, s.onSurface, y);
        y += gap;
        paintTable(p, y);
        y += tableHeight;
        if (table.rows.isEmpty()) {
            y += gap;
            line(p, emptyText(), cellFont, s.onSurface, y);
        }
        y += gap;
        for (const QString& note : table.notes) line(p, note, boldFont, s.onSurface, y);
        y += footerGap;
        line(p, footerText(), footerFont(), s.outline, y);
    }

    // Columns run from the right edge leftwards; a one-pixel grid line around and between cells.
    void paintTable(QPainter& p, int top) const {
        const ColorScheme& s = theme.scheme();
        const int right = width - margin;
        const int left = right - tableWidth;
        const QColor headerFill = s.primaryContainer.isValid() ? s.primaryContainer : s.primary;
        const QColor headerText = s.onPrimaryContainer.isValid() ? s.onPrimaryContainer : s.onPrimary;
        // The grid is not drawn as lines: the area is filled with the line colour and the cells
        // painted over it leave one-pixel strips.
        p.fillRect(QRect(left, top, tableWidth, tableHeight), s.outlineVariant);
        int y = top + 1;
        for (int row = -1; row < int(table.rows.size()); ++row) {
            const int h = rowHeights.at(row + 1);
            // x is the pixel just right of the next cell. With right = 500 and a width of 74, the
            // cell covers 425 to 498, 499 stays grid line, and x moves to 424, the next grid line.
            int x = right - 1;
            for (int c = 0; c < columnWidths.size(); ++c) {
                const int w = columnWidths.at(c);
                const QRect box(x - w, y, w, h);
                QColor fill = Qt::white;
                QColor ink = s.onSurface;
                if (row < 0) {
                    fill = headerFill;
                    ink = headerText;
                } else if (const ExportCell* cell = cellAt(row, c); cell && cell->background()) {
                    fill = QColor::fromRgba(*cell->background());
                }
                p.fillRect(box, fill);
                const QString text = textAt(row, c);
                if (!text.isEmpty()) {
                    // The same width as in measure(), so the text wraps the same way and fits the
                    // row height.
                    const Paragraph paragraph(text, fontAt(row, c), w - 2 * cellPadX);
                    const qreal textTop = box.top() + (h - paragraph.height()) / 2;
                    // QRect::right() is the last pixel inside the box, hence the + 1 before the
                    // padding is taken off.
                    paragraph.draw(p, box.right() + 1 - cellPadX, textTop, ink);
                }
                x -= w + 1;
            }
            y += h + 1;
        }
    }
};

}  // namespace

QString TablePicture::tooLargeMessage() {
    return QStringLiteral(u"الجدول أكبر من أن يُحفظ كصورة. صدّره كملف Excel أو اختر مدة أقصر.");
}

// Only measures, so it also answers for tables that render() would refuse.
QSize TablePicture::naturalSize(const ExportTable& table) {
    const Page page(table);
    return {page.width, page.height};
}

QImage TablePicture::render(const ExportTable& table) {
    const Page page(table);
    // Widened before multiplying, so the products cannot overflow an int. A page of 2000 by 7500
    // becomes 4000 by 15000: both sides pass, but 60 million pixels exceed the 48 million allowed.
    const qint64 w = qint64(page.width) * pixelRatio;
    const qint64 h = qint64(page.height) * pixelRatio;
    if (w > maxSide || h > maxSide || w * h > maxPixels) throw UserMessage(tooLargeMessage());
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    // QImage reports a failed allocation as a null image, which gets the same message as a table
    // over the limits.
    if (image.isNull()) throw UserMessage(tooLargeMessage());
    // Set before the painter is created, so that the page's logical coordinates are scaled to
    // device pixels.
    image.setDevicePixelRatio(pixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setLayoutDirection(Qt::RightToLeft);
    page.paint(painter);
    return image;
}

// A refusal from render() passes through as its UserMessage; a failed encoding throws StateError
// instead.
QByteArray TablePicture::png(const ExportTable& table) {
    const QImage image = render(table);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw StateError(QStringLiteral(u"تعذر إنشاء الصورة."));
    return bytes;
}

QCoro::Task<QByteArray> TablePicture::pngAsync(ExportTable table) {
    // The lambda owns the table, so the reference inside Page stays valid while the worker runs.
    // Painting there works because the target is a QImage, which Qt allows outside the main
    // thread, unlike a QPixmap.
    auto encode = [table = std::move(table)] { return png(table); };
    co_return co_await runOffMainThread(std::move(encode));
}

}  // namespace tarvesk
