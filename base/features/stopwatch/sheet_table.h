#pragma once

#include "base/core/models/export_table.h"
#include "base/features/widgets/keyed_list_model.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class QAbstractScrollArea;
class QLabel;
class QScrollArea;

namespace tarvesk {

class VisibleRowsView;

// How a cell of the sheet looks; each is one rule of the table's style sheet.
enum class SheetLook { header, plain, bold, running, runningBold };

struct SheetCell {
    QString text;
    SheetLook look = SheetLook::plain;
    bool operator==(const SheetCell&) const = default;
};

// One machine's two lines of the sheet, its times over its net times; the key follows the machine.
struct SheetRowPair {
    QString key;
    QList<SheetCell> times;
    QList<SheetCell> nets;
    bool operator==(const SheetRowPair&) const = default;
};

inline constexpr std::size_t kSheetLooks = 5;

// The widths of the sheet's cells from the fonts of their labels and the room a label adds around its
// text. Taken from the sheet on the UI thread, a copy measures on any other: a large day's cells are
// measured on a worker.
class SheetWidths {
public:
    SheetWidths() = default;
    SheetWidths(const std::array<QFont, kSheetLooks>& fonts, const std::array<int, kSheetLooks>& extra,
                const std::array<int, kSheetLooks>& blank);
    // A copy makes metrics of its own, on the thread it measures on.
    SheetWidths(const SheetWidths& other)
        : fonts_(other.fonts_),
          extra_(other.extra_),
          blank_(other.blank_),
          widths_(other.widths_) {}
    SheetWidths& operator=(const SheetWidths& other) {
        if (this != &other) *this = SheetWidths(other);
        return *this;
    }
    SheetWidths(SheetWidths&&) = default;
    SheetWidths& operator=(SheetWidths&&) = default;

    // A cell's width for its text: its label's size hint.
    int widthOf(const SheetCell& cell);
    // The width of each column: its widest cell, the header's among them.
    QList<int> columnsOf(const QList<SheetCell>& header, const QList<SheetRowPair>& pairs);
    // The same for a table as the sheet shows it.
    QList<int> columnsOf(const ExportTable& table);

private:
    static constexpr qsizetype kMaxKeptWidths = 20'000;

    std::array<QFont, kSheetLooks> fonts_;
    std::array<int, kSheetLooks> extra_{};  // a label's width beyond its text's
    std::array<int, kSheetLooks> blank_{};  // an empty label's width
    // Made on the thread that measures, from fonts of its own: a font's copies share what it loads.
    std::vector<QFontMetrics> metrics_;
    QHash<QString, int> widths_;  // by look and text
};

// The widths, heights and looks of the sheet's cells, measured on hidden labels styled as the cells are.
class SheetMetrics {
public:
    explicit SheetMetrics(QWidget* table);
    ~SheetMetrics();

    // A cell's width for its text: its label's size hint.
    int widthOf(const SheetCell& cell) { return widths_.widthOf(cell); }
    QList<int> columnsOf(const QList<SheetCell>& header, const QList<SheetRowPair>& pairs) {
        return widths_.columnsOf(header, pairs);
    }
    // What measures the widths on another thread, as this does.
    SheetWidths widths() const { return SheetWidths(fonts_, extra_, blank_); }
    // The height of a line of cells.
    int lineHeight() const { return lineHeight_; }
    const QFont& font(SheetLook look) const;
    QColor ink(SheetLook look) const;
    QColor fill(SheetLook look) const { return fills_[std::size_t(look)]; }
    QColor border() const { return border_; }

    static const char* propertyOf(SheetLook look);

private:
    static constexpr std::size_t kLooks = kSheetLooks;

    std::array<QLabel*, kLooks> rulers_{};
    std::array<QFont, kLooks> fonts_;
    std::array<int, kLooks> extra_{};
    std::array<int, kLooks> blank_{};
    std::array<QColor, kLooks> fills_;
    QColor border_;
    int lineHeight_ = 0;
    SheetWidths widths_;
};

// Any exported table as an on-screen grid: bordered cells as wide as their widest text, the header row
// bold on the primary container colour, a running cell on the tertiary container colour. The first
// column stands still at the start side while the others scroll sideways when wider than the room. The
// rows after the header go in pairs, a machine's times over its net times; in a scrolling page only the
// pairs in its view are made, the first column's as labels ("SheetCell_<row>_0"), the others painted.
class SheetTable : public QFrame {
    Q_OBJECT

public:
    explicit SheetTable(const ExportTable& table, QWidget* parent = nullptr);
    ~SheetTable() override;

    // Shows another table: the pairs that stayed keep their place, a changed one is shown again, and the
    // sideways scroll stays.
    void setTable(const ExportTable& table);
    // The same with the columns' widths measured already (by widths(), on a worker); measured again here
    // when they do not fit the table or the theme changed since.
    void setTable(const ExportTable& table, const QList<int>& columnWidths);
    // Measures the columns as this sheet does, on any thread.
    SheetWidths widths() const { return metrics_->widths(); }
    // The table sits in this page, which scrolls it up and down: the pairs made are those in its view.
    void scrollWithPage(QAbstractScrollArea* page);

    // The shown text of a cell (row 0 is the header row); empty past a short row.
    QString cellText(int row, int column) const;
    int rowCount() const { return rows_; }
    int columnCount() const { return columns_; }
    // The pairs' lists: the first column's and the others'.
    VisibleRowsView* fixedRows() const { return fixedRows_; }
    VisibleRowsView* movingRows() const { return movingRows_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    class FixedPair;
    class Line;

    const SheetCell& cellAt(int row, int column) const;
    QWidget* makeFixedPair(int row);
    bool showFixedPair(QWidget* widget, int row) const;
    QWidget* makeMovingPair(int row);
    bool showMovingPair(QWidget* widget, int row) const;
    void measureColumns();
    void fitSideways();

    int rows_ = 0;
    int columns_ = 0;
    QList<SheetCell> header_;
    std::unique_ptr<SheetMetrics> metrics_;
    QList<int> widths_;  // by column
    QFrame* fixed_;
    QLabel* fixedHeader_;
    QScrollArea* sideways_;
    QFrame* moving_;
    Line* movingHeader_;
    KeyedListModel<SheetRowPair>* pairs_;
    VisibleRowsView* fixedRows_;
    VisibleRowsView* movingRows_;
};

}  // namespace tarvesk
