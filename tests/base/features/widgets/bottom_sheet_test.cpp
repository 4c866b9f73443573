/*
 * Checks a BottomSheet in its two forms: a centred dialog over a wide window and a panel rising
 * from the bottom edge of a narrow one. Each test first calls showWindow(), because the sheet
 * takes its form and size from that window, then fills the sheet, shows it and lets the event loop
 * settle before measuring. In the narrow form the sheet itself covers the whole window and only
 * panel() is the visible part, so positions are checked on the panel. The later tests cover
 * growth, resizing, the ways to dismiss it and the result it returns.
 */
#include "base/features/widgets/bottom_sheet.h"

#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/styling.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace tarvesk {
namespace {

class BottomSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    // Must run before a sheet is created, as the sheets take window_ as their parent. A second
    // call in one test would destroy the earlier window.
    void showWindow(int width, int height) {
        window_ = std::make_unique<QWidget>();
        window_->setObjectName(QStringLiteral("Page"));
        // A plain QWidget does not paint a style sheet background without this attribute.
        window_->setAttribute(Qt::WA_StyledBackground);
        auto* column = new QVBoxLayout(window_.get());
        column->addWidget(Styling::label(QStringLiteral(u"جدول التوريد"), TextRole::titleLarge, window_.get()));
        column->addStretch();
        // The window stands away from the screen's origin, so a sheet placed in local instead of
        // global coordinates would fail the geometry checks.
        window_->setGeometry(100, 80, width, height);
        window_->show();
        test::spin(10);
    }

    std::unique_ptr<QWidget> window_;
};

// The clients of a day, one row each, as the trucks screen offers them.
QWidget* clientList(int rows) {
    auto* list = new QWidget();
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(Styling::label(QStringLiteral(u"عربية يوم الخميس لـ:"), TextRole::titleMedium, list));
    for (int i = 0; i < rows; ++i) {
        auto* row = new QWidget(list);
        // The minimum makes list heights predictable: 30 rows need at least 1680 pixels and must
        // scroll under a 560 pixel limit.
        row->setMinimumHeight(56);
        auto* texts = new QVBoxLayout(row);
        texts->setContentsMargins(0, 6, 0, 6);
        texts->setSpacing(0);
        texts->addWidget(Styling::label(QStringLiteral(u"مصنع الأمل %1").arg(i + 1), TextRole::bodyLarge, row));
        texts->addWidget(Styling::label(QStringLiteral(u"3 من 10 عربيات هذا الشهر"), TextRole::bodySmall, row));
        column->addWidget(row);
    }
    return list;
}

// What the user sees: the window, and the sheet with its scrim over it.
QPixmap composed(QWidget& window, BottomSheet& sheet) {
    // Both pictures can be laid over each other at 0, 0 only because a narrow sheet has exactly
    // the window's geometry.
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    painter.drawPixmap(0, 0, sheet.grab());
    return picture;
}

TEST_F(BottomSheetTest, WideWindowsGetACentredDialogOf420Pixels) {
    showWindow(1100, 760);
    BottomSheet sheet(window_.get(), {.title = QStringLiteral(u"عميل جديد")});
    auto* form = new QWidget();
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    auto* label = Styling::label(QStringLiteral(u"اسم العميل"), TextRole::labelMedium, form);
    label->setProperty("fieldLabel", true);
    column->addWidget(label);
    column->addWidget(new QLineEdit(form));
    sheet.setContent(form);
    sheet.addButton(Styling::button(QStringLiteral(u"إلغاء"), QStringLiteral("outlined"), nullptr));
    sheet.addButton(Styling::button(QStringLiteral(u"إضافة"), QStringLiteral("filled"), nullptr));
    sheet.show();
    test::spin(20);

    EXPECT_FALSE(sheet.isSheet());
    EXPECT_EQ(sheet.scrollArea()->width(), BottomSheet::wideContentWidth);
    // The distance is the sum of the horizontal and vertical offsets, so 2 and 2 pass while 3 and
    // 2 fail. The small allowance leaves room for rounding.
    EXPECT_LE((sheet.geometry().center() - window_->geometry().center()).manhattanLength(), 4)
        << sheet.geometry().x() << "," << sheet.geometry().y() << " " << sheet.width() << "x" << sheet.height();
    // The drag handle belongs to the narrow form only.
    EXPECT_EQ(sheet.findChild<QWidget*>(QStringLiteral("SheetHandle")), nullptr);
    EXPECT_EQ(test::clippedTexts(&sheet), QStringList());
    test::saveScreen(&sheet, QStringLiteral("widgets/bottom-sheet-wide.png"));
}

TEST_F(BottomSheetTest, NarrowWindowsGetASheetFromTheBottomAtMost70PercentHighThatScrolls) {
    showWindow(400, 800);
    struct Case {
        int rows;
        bool scrolls;
    };
    // Two rows fit below the limit and thirty do not, so one case covers the natural height and
    // the other the capped height.
    for (const Case& c : {Case{2, false}, Case{30, true}}) {
        BottomSheet sheet(window_.get());
        sheet.setContent(clientList(c.rows));
        sheet.show();
        test::spin(20);
        ASSERT_TRUE(sheet.isSheet());
        EXPECT_EQ(sheet.geometry(), window_->geometry()) << "the scrim covers the window";
        const QRect panel = sheet.panel()->geometry();
        EXPECT_EQ(panel.bottom(), sheet.rect().bottom());
        EXPECT_EQ(panel.width(), 400);
        // 70 percent of the window's 800 pixels.
        EXPECT_LE(panel.height(), 560);
        // A scroll bar's maximum is above zero only when the content is taller than the visible
        // area.
        EXPECT_EQ(sheet.scrollArea()->verticalScrollBar()->maximum() > 0, c.scrolls) << c.rows << " rows";
        if (c.scrolls) {
            test::saveScreen(composed(*window_, sheet), QStringLiteral("widgets/bottom-sheet-narrow.png"));
        } else {
            EXPECT_LT(panel.height(), 400) << "a short list takes only its own height";
        }
    }
}

TEST_F(BottomSheetTest, TheSheetGrowsWhenItsContentGrowsAfterItIsShown) {
    showWindow(400, 800);
    BottomSheet sheet(window_.get());
    QWidget* list = clientList(1);
    sheet.setContent(list);
    sheet.show();
    test::spin(20);
    // Taken before the rows are added, as the wait below compares against it.
    const int before = sheet.panel()->height();
    // Each added list brings a heading and a row of at least 56 pixels. Three of them add at least
    // 168, well over the 100 the wait asks for.
    for (int i = 0; i < 3; ++i) list->layout()->addWidget(clientList(1));
    // The new size comes through queued layout requests: on a loaded machine they take longer than a tick.
    EXPECT_TRUE(test::spinUntil([&] { return sheet.panel()->height() > before + 100; }))
        << sheet.panel()->height() << " vs " << before;
    // The growth must go upwards, with the bottom edge still on the window's.
    EXPECT_EQ(sheet.panel()->geometry().bottom(), sheet.rect().bottom());
}

TEST_F(BottomSheetTest, TheSheetFollowsTheWindowWhenItIsResized) {
    showWindow(400, 800);
    BottomSheet sheet(window_.get());
    sheet.setContent(clientList(30));
    sheet.show();
    test::spin(20);
    // At 500 pixels the window still counts as narrow, so the same form is laid out again: full
    // width, and at most 70 percent of 600, which is 420.
    window_->resize(500, 600);
    test::spin(20);
    EXPECT_EQ(sheet.geometry(), window_->geometry());
    EXPECT_EQ(sheet.panel()->width(), 500);
    EXPECT_LE(sheet.panel()->height(), 420);
}

TEST_F(BottomSheetTest, TheScrimEscapeAndALongDragDismissButATapInsideOrAShortDragDoNot) {
    showWindow(400, 800);
    enum class Gesture { scrim, inside, escape, shortDrag, longDrag };
    struct Case {
        Gesture gesture;
        bool dismisses;
    };
    for (const Case& c : {Case{Gesture::scrim, true}, Case{Gesture::inside, false}, Case{Gesture::escape, true},
                          Case{Gesture::shortDrag, false}, Case{Gesture::longDrag, true}}) {
        // Every gesture gets a fresh sheet, since a dismissed one is closed. The title is switched
        // off for narrow windows, so the first label found must be the heading of the list.
        BottomSheet sheet(window_.get(), {.title = QStringLiteral(u"إضافة إيصال"), .titleWhenNarrow = false});
        sheet.setContent(clientList(3));
        sheet.open();
        test::spin(20);
        EXPECT_EQ(sheet.findChildren<QLabel*>().first()->text(), QStringLiteral(u"عربية يوم الخميس لـ:"))
            << "no title in a choice sheet";
        auto* handle = sheet.findChild<QWidget*>(QStringLiteral("SheetHandle"));
        ASSERT_NE(handle, nullptr);
        // Measured before the gesture: the drag distances and the resting position, sheet height
        // minus panel height, both come from it.
        const int height = sheet.panel()->height();
        switch (c.gesture) {
        // With the default limit the panel is at most 560 of 800 pixels high, so its top is at 240
        // or lower and y = 40 falls on the scrim.
        case Gesture::scrim: QTest::mouseClick(&sheet, Qt::LeftButton, {}, QPoint(200, 40)); break;
        case Gesture::inside: QTest::mouseClick(sheet.panel(), Qt::LeftButton, {}, QPoint(200, height / 2)); break;
        case Gesture::escape: QTest::keyClick(&sheet, Qt::Key_Escape); break;
        case Gesture::shortDrag:
        case Gesture::longDrag: {
            // The two distances lie on either side of the dismissal threshold. For a panel 300
            // high, a drag of 150 closes the sheet and one of 50 does not.
            const int distance = c.gesture == Gesture::longDrag ? height / 2 : height / 6;
            QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(200, 14));
            // A move event names no button of its own but reports the left one as held, which is
            // what marks it as a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(200, 14 + distance),
                             handle->mapToGlobal(QPointF(200, 14 + distance)), Qt::NoButton, Qt::LeftButton, {});
            QCoreApplication::sendEvent(handle, &move);
            // sendEvent delivers the move before it returns, so the position can be checked at
            // once. A panel 300 high rests at y = 500 in a sheet of 800 and stands at 550 after a
            // drag of 50.
            EXPECT_EQ(sheet.panel()->y(), sheet.height() - height + distance) << "the sheet follows the finger";
            QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(200, 14 + distance));
            break;
        }
        }
        test::spin(10);
        EXPECT_EQ(!sheet.isVisible(), c.dismisses) << static_cast<int>(c.gesture);
        // After a short drag the panel must return to its resting place, not stay where it was
        // released.
        if (!c.dismisses) {
            EXPECT_EQ(sheet.panel()->y(), sheet.height() - height) << "back in place";
        } else {
            EXPECT_EQ(sheet.result(), QDialog::Rejected);
        }
    }
}

TEST_F(BottomSheetTest, ButtonsShareTheSheetsWidthAndAnswerThroughTheDialogResult) {
    showWindow(400, 800);
    auto* sheet = new BottomSheet(window_.get(), {.title = QStringLiteral(u"وزن الحمولة"), .maxHeight = 1.0});
    // The sheet deletes itself when it closes, so it has to live on the heap; a local variable
    // would be destroyed twice.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setContent(clientList(1));
    auto* cancel = Styling::button(QStringLiteral(u"إلغاء"), QStringLiteral("outlined"), nullptr);
    auto* save = Styling::button(QStringLiteral(u"حفظ"), QStringLiteral("filled"), nullptr);
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, sheet, &QDialog::accept);
    sheet->addButton(cancel);
    sheet->addButton(save);
    sheet->open();
    test::spin(20);
    EXPECT_EQ(cancel->width(), save->width());
    // In a window 400 wide, two equal buttons of over 160 each take up most of the row.
    EXPECT_GT(save->width(), 160);
    EXPECT_EQ(test::clippedTexts(sheet->panel()), QStringList());
    // The click is queued before the wait starts, because the next statement does not return until
    // the dialog is answered. The timer fires once that wait runs the event loop.
    QTimer::singleShot(0, save, [save] { QTest::mouseClick(save, Qt::LeftButton); });
    // The dialog is passed as a parameter, not captured: parameters are kept in the coroutine's
    // own frame, while captures live in the lambda object. Accepted shows that the save button's
    // connection supplied the answer.
    EXPECT_EQ(test::await([](QDialog* dialog) -> QCoro::Task<int> { co_return co_await waitForDialog(dialog); }(sheet)),
              QDialog::Accepted);
}

}  // namespace
}  // namespace tarvesk
