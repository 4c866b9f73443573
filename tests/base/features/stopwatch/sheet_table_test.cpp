#include "base/features/stopwatch/sheet_notes_list.h"
#include "base/features/stopwatch/sheet_table.h"

#include "base/core/theme/app_theme.h"
#include "base/data/services/tables/table_cells.h"
#include "base/features/widgets/scrolling_page.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/visible_rows_view.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <tuple>

namespace tarvesk {
namespace {

// A sheet as the daily sheet makes it: per machine its start and end times over its net times.
ExportTable machinesTable(int machines, int runs) {
    ExportTable table;
    table.headers << QStringLiteral(u"الماكينة");
    for (int k = 1; k <= runs; ++k)
        table.headers << QStringLiteral(u"التشغيلة %1: البداية").arg(k) << QStringLiteral(u"التشغيلة %1: النهاية").arg(k);
    for (int m = 0; m < machines; ++m) {
        QList<ExportCell> times{TableCells::text(QStringLiteral(u"كوكر %1").arg(m + 1), true)};
        QList<ExportCell> nets{TableCells::text(QStringLiteral(u"الزمن الصافي"))};
        for (int k = 0; k < runs; ++k) {
            times << TableCells::text(QStringLiteral("%1:%2").arg(7 + k).arg(m % 60, 2, 10, QLatin1Char('0')))
                  << TableCells::text(QStringLiteral("%1:%2").arg(8 + k).arg(m % 60, 2, 10, QLatin1Char('0')));
            nets << TableCells::text(QStringLiteral("1:40"), true) << TableCells::text(QString());
        }
        table.rows << times << nets;
    }
    return table;
}

// What of the widget the user can see: its rectangle cut by every widget it sits in.
QRect shownRect(const QWidget* widget) {
    const QWidget* window = widget->window();
    QRect shown(widget->mapTo(window, QPoint()), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        shown &= QRect(up->mapTo(window, QPoint()), up->size());
    return shown;
}

// The sheet and its notes in a scrolling page, right to left, as the daily sheet holds them.
class SheetTableTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void show(const ExportTable& table, const QStringList& notes = {}, QSize size = QSize(1024, 700)) {
        host_ = std::make_unique<QWidget>();
        host_->setLayoutDirection(Qt::RightToLeft);
        const ScrollingPage frame = buildScrollingPage(host_.get(), QStringLiteral(u"ورقة"), false);
        page_ = frame.scroll;
        table_ = new SheetTable(table, frame.content->parentWidget());
        frame.content->addWidget(table_);
        notes_ = new SheetNotesList(frame.content->parentWidget());
        frame.content->addWidget(notes_);
        frame.content->addStretch();
        table_->scrollWithPage(page_);
        notes_->scrollWithPage(page_);
        notes_->setNotes(notes);
        host_->resize(size);
        host_->show();
        ASSERT_TRUE(test::spinUntil([&] { return !table_->fixedRows()->madeWidgets().isEmpty(); }));
        test::spin(20);
    }

    // The first-column label of that sheet row when it is made and shown.
    QLabel* shownCell(int row) const {
        for (QLabel* label : table_->findChildren<QLabel*>(QStringLiteral("SheetCell_%1_0").arg(row))) {
            if (label->isVisible()) return label;
        }
        return nullptr;
    }
    // The first pair whose rows are whole in the page's view.
    int firstWholePair() const {
        for (int pair = 0; pair < table_->fixedRows()->model()->rowCount(); ++pair) {
            const QWidget* made = table_->fixedRows()->rowWidget(pair);
            if (made && made->isVisible() && shownRect(made).size() == made->size()) return pair;
        }
        return -1;
    }
    void scrollPageTo(int value) {
        page_->verticalScrollBar()->setValue(value);
        test::spin(30);
    }

    std::unique_ptr<QWidget> host_;
    QScrollArea* page_ = nullptr;
    SheetTable* table_ = nullptr;
    SheetNotesList* notes_ = nullptr;
};

// A large day costs what is on screen: of 300 machines only those in the page's view (and a few
// either side) are made, in both parts of the grid, while every cell is still there to read and the
// page is as long as the whole grid; scrolling to the end makes the last machines and lets go of the first.
TEST_F(SheetTableTest, OnlyTheMachinesInTheViewAreMade) {
    const ExportTable table = machinesTable(300, 6);
    show(table);
    const auto madeRows = [&](const VisibleRowsView* view) {
        QList<int> rows;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            if (view->rowWidget(r)) rows << r;
        }
        return rows;
    };
    const QList<int> fixed = madeRows(table_->fixedRows());
    EXPECT_EQ(madeRows(table_->movingRows()), fixed);
    ASSERT_FALSE(fixed.isEmpty());
    EXPECT_EQ(fixed.first(), 0);
    EXPECT_LT(fixed.size(), 30);
    EXPECT_NE(shownCell(1), nullptr);
    EXPECT_EQ(shownCell(599), nullptr);
    EXPECT_EQ(table_->cellText(599, 0), QStringLiteral(u"كوكر 300"));
    EXPECT_EQ(table_->cellText(600, 1), QStringLiteral("1:40"));
    EXPECT_EQ(table_->cellText(600, 2), QString());
    const int pairHeight = table_->fixedRows()->rowWidget(0)->height();
    EXPECT_GE(table_->height(), 300 * pairHeight);

    QScrollBar* bar = page_->verticalScrollBar();
    scrollPageTo(bar->maximum());
    const QList<int> atEnd = madeRows(table_->fixedRows());
    EXPECT_EQ(madeRows(table_->movingRows()), atEnd);
    ASSERT_FALSE(atEnd.isEmpty());
    EXPECT_EQ(atEnd.last(), 299);
    EXPECT_LT(atEnd.size(), 30);
    EXPECT_EQ(shownCell(1), nullptr);
    QLabel* last = shownCell(599);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text(), QStringLiteral(u"كوكر 300"));
    EXPECT_EQ(shownRect(last).size(), last->size());
    EXPECT_EQ(test::clippedTexts(host_.get()), QStringList());
    test::saveScreen(host_.get(), QStringLiteral("stopwatch/sheet-table-end-1024x700.png"));
    host_->resize(1280, 800);
    test::spin(50);
    EXPECT_EQ(test::clippedTexts(host_.get()), QStringList());
    test::saveScreen(host_.get(), QStringLiteral("stopwatch/sheet-table-end-1280x800.png"));
}

// A change in one machine's cells shows again in the same row widgets, in place: the page and the
// sideways scroll stay where the user left them, the changed row paints its new cells and its
// neighbour stays as it was; a machine added above moves the made rows with their machines.
TEST_F(SheetTableTest, AChangedMachineIsShownAgainInItsPlace) {
    ExportTable table = machinesTable(300, 12);
    show(table, {}, QSize(800, 700));
    QScrollBar* bar = page_->verticalScrollBar();
    scrollPageTo(bar->maximum() / 3);
    QScrollBar* sideways = table_->findChild<QScrollArea*>(QStringLiteral("SheetScroll"))->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    sideways->setValue(sideways->maximum() / 2);
    test::spin(20);
    const int pair = firstWholePair();
    ASSERT_GT(pair, 0);
    const QPointer<QWidget> fixed = table_->fixedRows()->rowWidget(pair);
    const QPointer<QWidget> moving = table_->movingRows()->rowWidget(pair);
    const QPointer<QWidget> neighbour = table_->movingRows()->rowWidget(pair + 1);
    ASSERT_TRUE(fixed && moving && neighbour);
    const QImage movingBefore = moving->grab().toImage();
    const QImage neighbourBefore = neighbour->grab().toImage();
    const int pageAt = bar->value();
    const int sidewaysAt = sideways->value();

    // Its first run's end now running, its net longer.
    table.rows[2 * pair][2] = TableCells::text(QStringLiteral(u"شغالة"), false, CellTone::running);
    table.rows[2 * pair + 1][1].text = QStringLiteral("2:05");
    table_->setTable(table);
    test::spin(30);
    EXPECT_EQ(table_->cellText(2 * pair + 1, 2), QStringLiteral(u"شغالة"));
    EXPECT_EQ(table_->cellText(2 * pair + 2, 1), QStringLiteral("2:05"));
    EXPECT_EQ(table_->fixedRows()->rowWidget(pair), fixed.data());
    EXPECT_EQ(table_->movingRows()->rowWidget(pair), moving.data());
    EXPECT_EQ(table_->movingRows()->rowWidget(pair + 1), neighbour.data());
    EXPECT_EQ(bar->value(), pageAt);
    EXPECT_EQ(sideways->value(), sidewaysAt);
    EXPECT_NE(moving->grab().toImage(), movingBefore);
    EXPECT_EQ(neighbour->grab().toImage(), neighbourBefore);

    // A machine before the others: the made rows go one down with theirs, the labels' names with them.
    const ExportTable one = machinesTable(1, 12);
    table.rows.prepend(one.rows[1]);
    table.rows.prepend(QList<ExportCell>{TableCells::text(QStringLiteral(u"كوكر جديد"), true)});
    table_->setTable(table);
    test::spin(30);
    EXPECT_EQ(table_->fixedRows()->rowWidget(pair + 1), fixed.data());
    EXPECT_EQ(table_->movingRows()->rowWidget(pair + 1), moving.data());
    QLabel* machine = shownCell(2 * (pair + 1) + 1);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->parentWidget(), fixed.data());
    EXPECT_EQ(machine->text(), table_->cellText(2 * (pair + 1) + 1, 0));
    EXPECT_EQ(table_->cellText(1, 0), QStringLiteral(u"كوكر جديد"));
}

// The painted columns look as the labels would: from the start side (the right) on, each as wide as
// its widest text's label, one pixel of border between them, the header on the primary container
// colour, a running cell on the tertiary container colour and the rest on the surface.
TEST_F(SheetTableTest, PaintedColumnsFollowTheStartSideAndTheLabelsWidths) {
    ExportTable table = machinesTable(2, 2);
    table.rows[0][1] = TableCells::text(QStringLiteral(u"شغالة"), false, CellTone::running);
    table.rows[0][2] = TableCells::text(QStringLiteral(u"08:30 ⚠"));
    show(table);
    const ColorScheme scheme = Styling::theme(table_).scheme();
    const QImage picture = host_->grab().toImage();
    const QWidget* window = host_.get();
    const QWidget* fixedColumn = table_->findChild<QWidget*>(QStringLiteral("SheetFixedColumn"));
    const int start = fixedColumn->mapTo(window, QPoint()).x();  // the moving columns end at its left
    const auto middleOf = [&](const QWidget* cell) { return cell->mapTo(window, cell->rect().center()).y(); };
    QLabel* header = shownCell(0);
    QLabel* firstMachine = shownCell(1);
    QLabel* firstNets = shownCell(2);
    ASSERT_TRUE(header && firstMachine && firstNets);

    // The first run's start column is as wide as its header's label, bold on the header colour.
    auto* ruler = Styling::label(table.headers[1], TextRole::bodyMedium, table_);
    ruler->setContentsMargins(10, 6, 10, 6);
    ruler->setProperty("sheetCell", QStringLiteral("header"));
    ruler->ensurePolished();
    const int width = ruler->sizeHint().width();
    delete ruler;
    const auto at = [&](int x, int y) { return picture.pixelColor(x, y).rgb(); };
    EXPECT_EQ(at(start - 2, middleOf(header)), scheme.primaryContainer.rgb());
    EXPECT_EQ(at(start - width, middleOf(header)), scheme.primaryContainer.rgb());
    EXPECT_EQ(at(start - width - 1, middleOf(header)), scheme.outlineVariant.rgb());
    EXPECT_EQ(at(start - 2, middleOf(firstMachine)), scheme.tertiaryContainer.rgb());
    EXPECT_EQ(at(start - 2, middleOf(firstNets)), scheme.surface.rgb());
    EXPECT_EQ(at(start - width - 3, middleOf(firstMachine)), scheme.surface.rgb());
    // A border line between the machine's two lines, across the painted columns too.
    const int between = firstMachine->mapTo(window, QPoint(0, firstMachine->height())).y();
    EXPECT_EQ(at(start - 2, between), scheme.outlineVariant.rgb());
    EXPECT_EQ(at(firstMachine->mapTo(window, firstMachine->rect().center()).x(), between), scheme.outlineVariant.rgb());
    EXPECT_EQ(test::clippedTexts(host_.get()), QStringList());

    // A painted cell is the label it stands for, pixel for pixel: the first run's running end and its
    // flagged start, whose text of no strong direction reads as the label reads it.
    const int y = firstMachine->mapTo(window, QPoint()).y();
    const auto cellLeftOf = [&](int right) {
        int left = right;
        while (left > 0 && at(left - 1, y) != scheme.outlineVariant.rgb()) --left;
        return left;
    };
    const int secondRight = start - width - 2;
    for (const auto& [right, column, look] : {std::tuple{start - 1, 1, "running"}, std::tuple{secondRight, 2, "plain"}}) {
        const QRect cell(QPoint(cellLeftOf(right), y), QPoint(right, y + firstMachine->height() - 1));
        auto* label = Styling::label(table.rows[0][column].text, TextRole::bodyMedium, table_);
        label->setContentsMargins(10, 6, 10, 6);
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("sheetCell", QString::fromLatin1(look));
        label->resize(cell.size());
        const QImage painted = picture.copy(cell).convertToFormat(QImage::Format_RGB32);
        const QImage drawn = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        delete label;
        EXPECT_EQ(painted, drawn) << column;
    }
    test::saveScreen(host_.get(), QStringLiteral("stopwatch/sheet-table.png"));
}

// A cell's width, measured without a label, is its label's size hint, for every look and kind of text.
TEST_F(SheetTableTest, CellWidthsAreTheirLabelsSizeHints) {
    show(machinesTable(1, 1));
    SheetMetrics metrics(table_);
    const QStringList texts{QStringLiteral("07:00"), QStringLiteral(u"08:30 ⚠"), QStringLiteral(u"شغالة"),
                            QStringLiteral(u"(تحميص)"), QStringLiteral(u"التشغيلة 12: النهاية"),
                            QStringLiteral(u"كوكر 300"), QString(), QStringLiteral("K1 (C1)")};
    for (const SheetLook look :
         {SheetLook::header, SheetLook::plain, SheetLook::bold, SheetLook::running, SheetLook::runningBold}) {
        for (const QString& text : texts) {
            auto* label = Styling::label(text, TextRole::bodyMedium, table_);
            label->setContentsMargins(10, 6, 10, 6);
            label->setAlignment(Qt::AlignCenter);
            label->setProperty("sheetCell", QString::fromLatin1(SheetMetrics::propertyOf(look)));
            label->ensurePolished();
            EXPECT_EQ(metrics.widthOf({text, look}), label->sizeHint().width())
                << text.toStdString() << " " << SheetMetrics::propertyOf(look);
            EXPECT_LE(label->sizeHint().height(), metrics.lineHeight());
            delete label;
        }
    }
}

// The columns measured on a worker from the sheet's measures are as wide as the widest label of each
// would be on the UI thread, for every look; a table set with them is laid out as one the sheet measures
// itself, and widths that do not fit the table are measured again.
TEST_F(SheetTableTest, ColumnsMeasuredOnAWorkerAreTheLabelsWidths) {
    ExportTable table = machinesTable(3, 2);
    table.rows[0][1] = TableCells::text(QStringLiteral(u"08:30 ⚠"));
    table.rows[1][2] = TableCells::text(QStringLiteral(u"(تحميص)"));
    table.rows[2][3] = TableCells::text(QStringLiteral(u"شغالة"), false, CellTone::running);
    table.rows[4][4] = TableCells::text(QStringLiteral(u"شغالة جداً"), true, CellTone::running);
    table.rows[5].removeLast();  // a short row
    show(machinesTable(1, 1));

    const SheetWidths widths = table_->widths();
    const QList<int> measured = QtConcurrent::run([widths, table] {
                                    SheetWidths onWorker = widths;
                                    return onWorker.columnsOf(table);
                                }).result();

    const auto lookOf = [](const ExportCell& cell) {
        if (cell.tone == CellTone::running) return cell.bold ? SheetLook::runningBold : SheetLook::running;
        return cell.bold ? SheetLook::bold : SheetLook::plain;
    };
    const auto labelWidth = [&](const QString& text, SheetLook look) {
        const std::unique_ptr<QLabel> label(Styling::label(text, TextRole::bodyMedium, table_));
        label->setContentsMargins(10, 6, 10, 6);
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("sheetCell", QString::fromLatin1(SheetMetrics::propertyOf(look)));
        label->ensurePolished();
        return label->sizeHint().width();
    };
    QList<int> expected;
    for (qsizetype c = 0; c < table.headers.size(); ++c) {
        int widest = labelWidth(table.headers.at(c), SheetLook::header);
        for (const QList<ExportCell>& row : table.rows) {
            const ExportCell cell = c < row.size() ? row.at(c) : ExportCell{};
            widest = std::max(widest, labelWidth(cell.text, lookOf(cell)));
        }
        expected << widest;
    }
    EXPECT_EQ(measured, expected);

    table_->setTable(table);
    const QSize selfMeasured = table_->sizeHint();
    table_->setTable(machinesTable(1, 1));
    table_->setTable(table, measured);
    EXPECT_EQ(table_->sizeHint(), selfMeasured);
    table_->setTable(machinesTable(1, 1));
    table_->setTable(table, measured.mid(1));
    EXPECT_EQ(table_->sizeHint(), selfMeasured);
}

// Two thousand notes: only those in the page's view are made, a long one wraps whole, and a changed
// note shows in its own label.
TEST_F(SheetTableTest, NotesAreMadeOnlyInViewAndWrapWhole) {
    QStringList notes;
    for (int i = 0; i < 2000; ++i) notes << QStringLiteral(u"كوكر %1: 07:22 ← 07:25 (3 د) انقطاع الكهرباء").arg(i + 1);
    notes[1] = QStringList(40, QStringLiteral(u"ملاحظة طويلة عن التوقف")).join(u' ');
    show(machinesTable(2, 1), notes);
    const auto madeNotes = [&] {
        QList<int> rows;
        for (int r = 0; r < notes_->noteCount(); ++r) {
            if (notes_->rowWidget(r)) rows << r;
        }
        return rows;
    };
    QList<int> made = madeNotes();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(made.first(), 0);
    EXPECT_LT(made.size(), 40);
    auto* longNote = qobject_cast<QLabel*>(notes_->rowWidget(1));
    ASSERT_NE(longNote, nullptr);
    EXPECT_GT(longNote->height(), 2 * qobject_cast<QLabel*>(notes_->rowWidget(0))->height());
    EXPECT_EQ(test::clippedTexts(host_.get()), QStringList());

    const QPointer<QWidget> first = notes_->rowWidget(0);
    notes[0] = QStringLiteral(u"عدد التشغيلات: 5");
    notes_->setNotes(notes);
    test::spin(20);
    EXPECT_EQ(notes_->rowWidget(0), first.data());
    EXPECT_EQ(qobject_cast<QLabel*>(first.data())->text(), notes[0]);

    scrollPageTo(page_->verticalScrollBar()->maximum());
    made = madeNotes();
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(made.last(), 1999);
    EXPECT_LT(made.size(), 40);
    EXPECT_EQ(notes_->noteText(1999), notes.last());
    EXPECT_EQ(qobject_cast<QLabel*>(notes_->rowWidget(1999))->text(), notes.last());
}

// A note not made yet takes a guess of one line: a long one far down, scrolled to, is made at its whole
// height and pushes the notes after it down, and a narrower page measures the made notes again.
TEST_F(SheetTableTest, ALongNoteFarDownTakesItsHeightOnceMade) {
    QStringList notes;
    for (int i = 0; i < 1500; ++i) notes << QStringLiteral(u"كوكر %1: 07:22 ← 07:25 (3 د) انقطاع الكهرباء").arg(i + 1);
    constexpr int kLong = 1200;
    notes[kLong] = QStringList(40, QStringLiteral(u"ملاحظة طويلة عن التوقف")).join(u' ');
    show(machinesTable(2, 1), notes);
    const auto wholeHeight = [](const QWidget* note) { return note->heightForWidth(note->width()); };
    const int oneLine = notes_->rowWidget(0)->height();
    const int before = notes_->height();

    const QRect at = notes_->visualRect(notes_->model()->index(kLong, 0));
    scrollPageTo(notes_->mapTo(page_->widget(), at.topLeft()).y() - 40);
    test::spin(30);
    QWidget* longNote = notes_->rowWidget(kLong);
    ASSERT_NE(longNote, nullptr);
    EXPECT_GT(longNote->height(), 2 * oneLine);
    EXPECT_EQ(longNote->height(), wholeHeight(longNote));
    EXPECT_EQ(notes_->height(), before + longNote->height() - oneLine);
    const QWidget* next = notes_->rowWidget(kLong + 1);
    ASSERT_NE(next, nullptr);
    EXPECT_GE(next->y(), longNote->y() + longNote->height());
    EXPECT_EQ(test::clippedTexts(host_.get()), QStringList());

    const int wide = longNote->height();
    host_->resize(600, 700);
    test::spin(40);
    longNote = notes_->rowWidget(kLong);
    ASSERT_NE(longNote, nullptr);
    EXPECT_GT(longNote->height(), wide);
    EXPECT_EQ(longNote->height(), wholeHeight(longNote));
}

}  // namespace
}  // namespace tarvesk
