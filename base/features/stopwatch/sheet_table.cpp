/*
 * Shows an exported table as two lists side by side over one model of row pairs: labels for the
 * first column, which stays put, and painted lines for the others, which scroll sideways. setTable
 * is the path of all data: it turns rows into cells and pairs, takes or measures the column
 * widths, hands the pairs to the model and ends in fitSideways, which sets every size by hand.
 * Hidden labels styled like the cells supply the fonts, colours and heights, so the painted half
 * matches the labelled one. The painted lines read the table's widths, column count and metrics
 * when they paint, so a change to those needs a repaint even when the texts stay.
 */
#include "base/features/stopwatch/sheet_table.h"

#include "base/core/theme/app_theme.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/visible_rows_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <numeric>

namespace tarvesk {

namespace {

// Each look a rule picked by a property: a style sheet of each cell's own costs its parsing and a style
// of its own per cell. The theme's style sheet sets the text style's weight; the table's rules come after it.
QString sheetRules(const ColorScheme& s) {
    // The property values in these selectors must equal the ones propertyOf returns, and the fills
    // must agree with the colours SheetMetrics keeps for the painted cells. The text is also
    // compared in setTable to notice a new theme.
    return QStringLiteral(
               "QLabel[sheetCell=\"header\"] { background-color: %1; font-weight: 700; }"
               "QLabel[sheetCell=\"plain\"] { background-color: %2; font-weight: 400; }"
               "QLabel[sheetCell=\"bold\"] { background-color: %2; font-weight: 700; }"
               "QLabel[sheetCell=\"running\"] { background-color: %3; font-weight: 400; }"
               "QLabel[sheetCell=\"runningBold\"] { background-color: %3; font-weight: 700; }")
        .arg(s.primaryContainer.name(), s.surface.name(), s.tertiaryContainer.name());
}

// A single line's width as a label without wrapping bounds its text.
int textWidth(const QFontMetrics& metrics, const QString& text) {
    return metrics.boundingRect(0, 0, 2000, 2000, 0, text).width();
}

// The running tone picks the background and bold picks the weight, so a bold running cell becomes
// runningBold. A tone other than running counts as plain or bold.
SheetCell sheetCellOf(const ExportCell& cell) {
    const bool running = cell.tone == CellTone::running;
    const SheetLook look = running ? (cell.bold ? SheetLook::runningBold : SheetLook::running)
                                   : (cell.bold ? SheetLook::bold : SheetLook::plain);
    return {cell.text, look};
}

QLabel* sheetCellLabel(QWidget* parent) {
    auto* label = Styling::label(QString(), TextRole::bodyMedium, parent);
    label->setAlignment(Qt::AlignCenter);
    // The same 10 and 6 pixels are taken off a painted cell in Line::paintEvent; change them
    // together or the two halves no longer line up.
    label->setContentsMargins(10, 6, 10, 6);
    return label;
}

// A label shows the cell; a shown one is styled again only when its look changed.
void showSheetCell(QLabel* label, const SheetCell& cell) {
    if (label->text() != cell.text) label->setText(cell.text);
    Styling::setStyleProperty(label, "sheetCell", QString::fromLatin1(SheetMetrics::propertyOf(cell.look)));
}

// A frame in the border colour: the cells inside it leave one pixel between them for the borders.
QFrame* sheetBorderFrame(QWidget* parent, const QColor& border) {
    auto* frame = new QFrame(parent);
    // Without this the frame would not paint its palette's window colour, and the gaps between the
    // cells would show no border.
    frame->setAutoFillBackground(true);
    QPalette borders = frame->palette();
    borders.setColor(QPalette::Window, border);
    frame->setPalette(borders);
    return frame;
}

// The rows of the table in pairs, each keyed by its first cell (numbered when repeated).
QList<SheetRowPair> sheetPairsOf(const ExportTable& table) {
    QList<SheetRowPair> pairs;
    // Rounded up: five rows make three pairs, the last one without a second line.
    pairs.reserve((table.rows.size() + 1) / 2);
    QHash<QString, int> seen;
    const auto lineOf = [&](const QList<ExportCell>& cells) {
        QList<SheetCell> line;
        line.reserve(table.headers.size());
        // Each line gets exactly one cell per header: a short row is filled up with empty plain
        // cells, a longer one is cut. With headers present, an empty second line therefore means
        // that the row is absent, not blank, which sheetLinesOf relies on.
        for (qsizetype c = 0; c < table.headers.size(); ++c)
            line << (c < cells.size() ? sheetCellOf(cells.at(c)) : SheetCell{});
        return line;
    };
    for (qsizetype r = 0; r < table.rows.size(); r += 2) {
        SheetRowPair pair;
        pair.times = lineOf(table.rows.at(r));
        if (r + 1 < table.rows.size()) pair.nets = lineOf(table.rows.at(r + 1));
        const QString first = pair.times.isEmpty() ? QString() : pair.times.first().text;
        const int repeat = ++seen[first];
        // Three pairs starting with "A" get the keys "mA", "mA#2" and "mA#3", in the order of the
        // rows.
        pair.key = repeat == 1 ? u'm' + first : u'm' + first + u'#' + QString::number(repeat);
        pairs << std::move(pair);
    }
    return pairs;
}

int sheetLinesOf(const SheetRowPair& pair) { return pair.nets.isEmpty() ? 1 : 2; }

QList<SheetCell> sheetHeaderOf(const ExportTable& table) {
    QList<SheetCell> header;
    header.reserve(table.headers.size());
    for (const QString& text : table.headers) header << SheetCell{text, SheetLook::header};
    return header;
}

// A copy of the font with a private of its own: a font's copies share the engines it loads, which
// another thread must not touch while this one measures or draws with them.
QFont unsharedFont(const QFont& font) {
    // The two calls leave kerning as it was. The first sets a different value, which makes the
    // copy detach from the shared data; setting the same value straight away could return without
    // detaching.
    QFont copy = font;
    copy.setKerning(!font.kerning());
    copy.setKerning(font.kerning());
    return copy;
}

}  // namespace

// --- the widths ---

SheetWidths::SheetWidths(const std::array<QFont, kSheetLooks>& fonts, const std::array<int, kSheetLooks>& extra,
                         const std::array<int, kSheetLooks>& blank)
    : fonts_(fonts),
      extra_(extra),
      blank_(blank) {}

int SheetWidths::widthOf(const SheetCell& cell) {
    // The look is one digit in front of the text, since the same text is wider in bold: "12" is
    // kept as "112" when plain and "212" when bold.
    const QString key = QChar(u'0' + int(cell.look)) + cell.text;
    const auto known = widths_.constFind(key);
    if (known != widths_.constEnd()) return *known;
    if (widths_.size() > kMaxKeptWidths) widths_.clear();
    // Made at the first measuring and not in the constructor, so they belong to the thread that
    // measures.
    if (metrics_.empty()) {
        for (const QFont& font : fonts_) metrics_.emplace_back(unsharedFont(font));
    }
    // The label's size hint, without laying a label out: the text's bounds as the label measures them.
    const std::size_t look = std::size_t(cell.look);
    // For example, a text 50 pixels wide in a look whose label adds 22 makes a cell of 72. An
    // empty cell takes the width of a blank label instead, which is not the same as the added room
    // alone.
    const int width = cell.text.isEmpty() ? blank_[look] : textWidth(metrics_[look], cell.text) + extra_[look];
    widths_.insert(key, width);
    return width;
}

// Starts from the header's widths and only widens: a header of 60 over cells of 48 and 75 gives
// 75. Cells beyond the header's columns are left out, and a pair without a second line adds
// nothing.
QList<int> SheetWidths::columnsOf(const QList<SheetCell>& header, const QList<SheetRowPair>& pairs) {
    QList<int> widths(header.size(), 0);
    for (qsizetype c = 0; c < header.size(); ++c) widths[c] = widthOf(header.at(c));
    for (const SheetRowPair& pair : pairs) {
        for (const QList<SheetCell>* line : {&pair.times, &pair.nets}) {
            for (qsizetype c = 0; c < std::min(line->size(), widths.size()); ++c)
                widths[c] = std::max(widths[c], widthOf(line->at(c)));
        }
    }
    return widths;
}

// Builds the header and pairs with the same helpers as setTable, so the result has one width per
// header and can be handed to setTable as it is.
QList<int> SheetWidths::columnsOf(const ExportTable& table) {
    return columnsOf(sheetHeaderOf(table), sheetPairsOf(table));
}

// --- the measures ---

SheetMetrics::SheetMetrics(QWidget* table) {
    const ColorScheme s = Styling::theme(table).scheme();
    border_ = s.outlineVariant;
    // In the order of SheetLook, which is the index here and in the other arrays by look.
    fills_ = {s.primaryContainer, s.surface, s.surface, s.tertiaryContainer, s.tertiaryContainer};
    for (std::size_t i = 0; i < kLooks; ++i) {
        // A child of the table, so that the table's style sheet applies to it. The style sheet
        // must therefore be set before the metrics are made.
        QLabel* ruler = sheetCellLabel(table);
        ruler->setObjectName(QStringLiteral("SheetRuler"));
        ruler->setAttribute(Qt::WA_DontShowOnScreen);
        ruler->hide();
        ruler->setProperty("sheetCell", QString::fromLatin1(propertyOf(SheetLook(i))));
        ruler->setText(QStringLiteral("x"));
        // The rule for the look takes effect on polishing; the size hint and font read below
        // depend on it.
        ruler->ensurePolished();
        // The tallest look sets one height for all lines, so a bold cell and a plain one beside it
        // stay level.
        lineHeight_ = std::max(lineHeight_, ruler->sizeHint().height());
        // What a label adds around its text: its margins and its style's.
        extra_[i] = ruler->sizeHint().width() - textWidth(ruler->fontMetrics(), ruler->text());
        fonts_[i] = unsharedFont(ruler->font());
        rulers_[i] = ruler;
        // A label made without a text hints at more room than one whose text went.
        const std::unique_ptr<QLabel> blank(sheetCellLabel(table));
        blank->setAttribute(Qt::WA_DontShowOnScreen);
        blank->hide();
        blank->setProperty("sheetCell", QString::fromLatin1(propertyOf(SheetLook(i))));
        blank->ensurePolished();
        blank_[i] = blank->sizeHint().width();
    }
    // Last, as it copies the fonts and widths that the loop has just filled in.
    widths_ = widths();
}

SheetMetrics::~SheetMetrics() {
    // The table is the rulers' parent. When the table itself goes, its members are destroyed
    // before its children, so the pointers still hold here.
    for (QLabel* ruler : rulers_) ruler->deleteLater();
}

const char* SheetMetrics::propertyOf(SheetLook look) {
    switch (look) {
        case SheetLook::header: return "header";
        case SheetLook::plain: return "plain";
        case SheetLook::bold: return "bold";
        case SheetLook::running: return "running";
        case SheetLook::runningBold: return "runningBold";
    }
    return "plain";
}

// The ruler's own font, for drawing on the UI thread; the unshared copies are kept for measuring.
const QFont& SheetMetrics::font(SheetLook look) const { return rulers_[std::size_t(look)]->font(); }

QColor SheetMetrics::ink(SheetLook look) const {
    const QLabel* ruler = rulers_[std::size_t(look)];
    return ruler->palette().color(ruler->foregroundRole());
}

// --- the painted lines ---

// Lines of the columns after the first, painted as the labels of the first column look: each cell on
// its look's colour, the borders between them in the border colour.
class SheetTable::Line : public QWidget {
public:
    // A pair needs a border pixel above its first line. The header line does not, as the frame
    // around it already leaves one at the top.
    Line(const SheetTable* table, bool topBorder, QWidget* parent)
        : QWidget(parent),
          table_(table),
          topBorder_(topBorder) {}

    void setLines(QList<QList<SheetCell>> lines) {
        // Only texts and looks are compared. After a change of column widths or metrics the caller
        // has to ask for the repaint itself.
        if (lines == lines_) return;
        lines_ = std::move(lines);
        update();
    }
    qsizetype lineCount() const { return lines_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override {
        const SheetMetrics& metrics = *table_->metrics_;
        QPainter painter(this);
        // The whole line is first filled with the border colour; the cells painted over it leave
        // single pixels uncovered, and those are the borders.
        painter.fillRect(rect(), metrics.border());
        const int height = metrics.lineHeight();
        const bool rightToLeft = isRightToLeft();
        int y = topBorder_ ? 1 : 0;
        for (const QList<SheetCell>& line : std::as_const(lines_)) {
            int x = 0;
            // Column 0 is shown by the labels of the fixed column.
            for (int c = 1; c < table_->columns_; ++c) {
                const int width = table_->widths_.value(c);
                const QRect cell(rightToLeft ? this->width() - x - width : x, y, width, height);
                x += width + 1;
                // Skipped only after x has moved on, so that the later columns keep their places
                // in a partial repaint.
                if (!cell.intersects(event->rect())) continue;
                const SheetCell shown = c < line.size() ? line.at(c) : SheetCell{};
                painter.fillRect(cell, metrics.fill(shown.look));
                if (shown.text.isEmpty()) continue;
                painter.setFont(metrics.font(shown.look));
                painter.setPen(metrics.ink(shown.look));
                // Its own direction, as a label reads its text.
                const int flags = Qt::AlignCenter |
                                  (shown.text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
                painter.drawText(cell.adjusted(10, 6, -10, -6), flags, shown.text);
            }
            // With cells 30 high and a top border, the lines of a pair start at 1 and 32, and the
            // pair takes 62 pixels, the height its list gives it.
            y += height + 1;
        }
    }

private:
    const SheetTable* table_;
    bool topBorder_;
    QList<QList<SheetCell>> lines_;
};

// A machine's labels in the first column, the borders between them in the border colour.
class SheetTable::FixedPair : public QWidget {
public:
    FixedPair(const SheetTable* table, QWidget* parent)
        : QWidget(parent),
          table_(table) {}

protected:
    // Painted, not filled from the palette: a row of an item view takes the view's.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), table_->metrics_->border()); }

private:
    const SheetTable* table_;
};

// --- the table ---

SheetTable::SheetTable(const ExportTable& table, QWidget* parent)
    : QFrame(parent),
      pairs_(new KeyedListModel<SheetRowPair>(
          [](const SheetRowPair& pair) { return pair.key; },
          [](const SheetRowPair& pair) {
              QStringList texts;
              for (const QList<SheetCell>* line : {&pair.times, &pair.nets}) {
                  for (const SheetCell& cell : *line) texts << cell.text;
              }
              return texts.join(u' ');
          },
          this)) {
    setObjectName(QStringLiteral("SheetTable"));
    const ColorScheme scheme = Styling::theme(this).scheme();
    // Before the metrics, whose rulers are measured under these rules.
    setStyleSheet(sheetRules(scheme));
    metrics_ = std::make_unique<SheetMetrics>(this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Both lists take the same model and the same height for a row, one pixel of border above each
    // line included. This keeps the two halves of a pair level although they are separate widgets.
    const auto rows = [this](bool fixedColumn, QWidget* parent) {
        auto* view = new VisibleRowsView(
            [this, fixedColumn](int r) { return fixedColumn ? makeFixedPair(r) : makeMovingPair(r); },
            [this, fixedColumn](QWidget* w, int r) { return fixedColumn ? showFixedPair(w, r) : showMovingPair(w, r); },
            [this](int r, int) { return sheetLinesOf(pairs_->record(r)) * (metrics_->lineHeight() + 1); }, parent);
        view->setFocusPolicy(Qt::NoFocus);  // the cells take no keys, as labels
        view->setModel(pairs_);
        return view;
    };

    fixed_ = sheetBorderFrame(this, scheme.outlineVariant);
    fixed_->setObjectName(QStringLiteral("SheetFixedColumn"));
    auto* fixedColumn = new QVBoxLayout(fixed_);
    fixedColumn->setSpacing(0);
    Styling::setDirectionalMargins(fixedColumn, fixed_, 1, 1, 1, 1);
    fixedHeader_ = sheetCellLabel(fixed_);
    fixedHeader_->setObjectName(QStringLiteral("SheetCell_0_0"));
    fixedColumn->addWidget(fixedHeader_);
    fixedRows_ = rows(true, fixed_);
    fixedRows_->setObjectName(QStringLiteral("SheetFixedRows"));
    fixedColumn->addWidget(fixedRows_);
    row->addWidget(fixed_, 0, Qt::AlignTop);

    sideways_ = new QScrollArea(this);
    sideways_->setObjectName(QStringLiteral("SheetScroll"));
    sideways_->setFrameShape(QFrame::NoFrame);
    // The moving frame gets its size from fitSideways; a resizable one would be stretched or
    // squeezed to the visible width.
    sideways_->setWidgetResizable(false);
    sideways_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideways_->setAlignment(Qt::AlignLeading | Qt::AlignTop);  // the start side: the right in Arabic
    sideways_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sideways_->setMinimumWidth(0);
    moving_ = sheetBorderFrame(sideways_, scheme.outlineVariant);
    moving_->setObjectName(QStringLiteral("SheetMovingColumns"));
    auto* movingColumn = new QVBoxLayout(moving_);
    movingColumn->setSpacing(0);
    // No margin at the start side: the fixed column's end border already stands there, and another
    // would make it two pixels.
    Styling::setDirectionalMargins(movingColumn, moving_, 0, 1, 1, 1);
    movingHeader_ = new Line(this, false, moving_);
    movingHeader_->setObjectName(QStringLiteral("SheetHeaderLine"));
    movingColumn->addWidget(movingHeader_);
    movingRows_ = rows(false, moving_);
    movingRows_->setObjectName(QStringLiteral("SheetMovingRows"));
    movingColumn->addWidget(movingRows_);
    sideways_->setWidget(moving_);
    row->addWidget(sideways_, 1, Qt::AlignTop);
    row->addStretch(0);
    // Last, since it fills and sizes the widgets made above.
    setTable(table);
}

SheetTable::~SheetTable() = default;

void SheetTable::scrollWithPage(QAbstractScrollArea* page) {
    fixedRows_->scrollWithPage(page);
    movingRows_->scrollWithPage(page);
    fitSideways();
}

// An empty list of widths does not match a table with headers, so the columns are measured here.
void SheetTable::setTable(const ExportTable& table) { setTable(table, {}); }

void SheetTable::setTable(const ExportTable& table, const QList<int>& columnWidths) {
    bool measured = columnWidths.size() == table.headers.size();
    // A new theme: the rules and the measures follow it.
    const QString rules = sheetRules(Styling::theme(this).scheme());
    // The style sheet doubles as the record of the theme in use. When it differs, widths measured
    // under the old fonts are dropped, even if their count fits.
    if (styleSheet() != rules) {
        setStyleSheet(rules);
        metrics_ = std::make_unique<SheetMetrics>(this);
        measured = false;
    }
    columns_ = int(table.headers.size());
    rows_ = int(table.rows.size()) + 1;
    header_ = sheetHeaderOf(table);
    const QList<SheetRowPair> pairs = sheetPairsOf(table);

    // Kept to tell whether the columns changed: a line whose cells are equal would not repaint for
    // new widths by itself.
    const QList<int> before = widths_;
    widths_ = measured ? columnWidths : metrics_->columnsOf(header_, pairs);
    // After the widths and the column count, which the lines read when they paint.
    pairs_->setRecords(pairs);

    if (!header_.isEmpty()) showSheetCell(fixedHeader_, header_.first());
    movingHeader_->setLines({header_});
    if (widths_ != before) {
        movingHeader_->update();
        for (QWidget* line : movingRows_->madeWidgets()) line->update();
    }
    // The labels' names follow their rows, which new pairs before them move on.
    for (int r = 0; r < pairs_->rowCount(); ++r) {
        // Null for a pair that has no widget at the moment; such a pair gets its names when it is
        // made.
        if (QWidget* pair = fixedRows_->rowWidget(r)) {
            const QList<QLabel*> labels = pair->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
            for (int line = 0; line < labels.size(); ++line)
                labels.at(line)->setObjectName(QStringLiteral("SheetCell_%1_0").arg(2 * r + line + 1));
        }
    }
    fitSideways();
}

const SheetCell& SheetTable::cellAt(int row, int column) const {
    // Lives as long as the program, so a reference to it can be returned for a column past the end
    // of a line.
    static const SheetCell none;
    if (row == 0) return column < header_.size() ? header_.at(column) : none;
    // Row 0 is the header, so rows 1 and 2 are pair 0, and row 4 is pair 1, second line: (4 - 1) /
    // 2 is 1 and the remainder 1. The row must exist; cellText checks that first.
    const SheetRowPair& pair = pairs_->record((row - 1) / 2);
    const QList<SheetCell>& line = (row - 1) % 2 == 0 ? pair.times : pair.nets;
    return column < line.size() ? line.at(column) : none;
}

QString SheetTable::cellText(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return {};
    return cellAt(row, column).text;
}

QWidget* SheetTable::makeFixedPair(int row) {
    auto* pair = new FixedPair(this, fixedRows_->viewport());
    auto* column = new QVBoxLayout(pair);
    // One pixel above the first label and one between the two, the same places where the painted
    // half leaves its borders.
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(1);
    const int lines = sheetLinesOf(pairs_->record(row));
    for (int line = 0; line < lines; ++line) {
        QLabel* cell = sheetCellLabel(pair);
        // Counted in table rows with the header as 0: pair 3 holds rows 7 and 8.
        cell->setObjectName(QStringLiteral("SheetCell_%1_0").arg(2 * row + line + 1));
        cell->setFixedHeight(metrics_->lineHeight());
        column->addWidget(cell);
    }
    showFixedPair(pair, row);
    return pair;
}

bool SheetTable::showFixedPair(QWidget* widget, int row) const {
    const SheetRowPair& pair = pairs_->record(row);
    const QList<QLabel*> labels = widget->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    // The number of labels is fixed when the pair is made. A pair that gained or lost its second
    // line cannot be shown in this widget, and false says so.
    if (labels.size() != sheetLinesOf(pair)) return false;
    for (int line = 0; line < labels.size(); ++line) {
        const QList<SheetCell>& cells = line == 0 ? pair.times : pair.nets;
        QLabel* label = labels.at(line);
        // Labels made under an earlier theme may still have the old line height.
        if (label->height() != metrics_->lineHeight()) label->setFixedHeight(metrics_->lineHeight());
        showSheetCell(label, cells.isEmpty() ? SheetCell{} : cells.first());
    }
    return true;
}

QWidget* SheetTable::makeMovingPair(int row) {
    auto* line = new Line(this, true, movingRows_->viewport());
    showMovingPair(line, row);
    return line;
}

// A painted line takes one or two rows of cells alike, so unlike the labels it can show any pair.
bool SheetTable::showMovingPair(QWidget* widget, int row) const {
    auto* line = static_cast<Line*>(widget);
    const SheetRowPair& pair = pairs_->record(row);
    QList<QList<SheetCell>> lines{pair.times};
    if (!pair.nets.isEmpty()) lines << pair.nets;
    line->setLines(std::move(lines));
    return true;
}

void SheetTable::fitSideways() {
    const int line = metrics_->lineHeight();
    int pairsHeight = 0;
    for (const SheetRowPair& pair : pairs_->records()) pairsHeight += sheetLinesOf(pair) * (line + 1);
    const int first = widths_.value(0);
    // The columns after the first, one pixel apart.
    const int moving = columns_ > 1 ? std::accumulate(widths_.begin() + 1, widths_.end(), 0) + columns_ - 2 : 0;

    fixedHeader_->setFixedSize(first, line);
    fixedRows_->setFixedSize(first, pairsHeight);
    // The frame adds its borders: two pixels across for both sides, and two down for top and
    // bottom. The border under the header belongs to the first pair.
    fixed_->setFixedSize(first + 2, line + pairsHeight + 2);
    movingHeader_->setFixedSize(moving, line);
    movingRows_->setFixedSize(moving, pairsHeight);
    // One pixel more for the border at the end side only, matching the margins given to the moving
    // frame.
    moving_->resize(moving + 1, line + pairsHeight + 2);
    // Its whole height, and room for the sideways scroll bar; never wider than the columns it holds.
    sideways_->setFixedHeight(moving_->height() + sideways_->horizontalScrollBar()->sizeHint().height() + 2);
    sideways_->setMaximumWidth(moving_->width());
    // The size hints are read from the sizes just set, so the surrounding layout has to ask for
    // them again.
    updateGeometry();
}

QSize SheetTable::sizeHint() const {
    return {fixed_->width() + moving_->width(), std::max(fixed_->height(), sideways_->height())};
}

// Only the first column is needed across, as the others can scroll; the height is never given up,
// since the table has no vertical scroll bar of its own.
QSize SheetTable::minimumSizeHint() const { return {fixed_->width(), std::max(fixed_->height(), sideways_->height())}; }

}  // namespace tarvesk
