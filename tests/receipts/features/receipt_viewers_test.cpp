/*
 * Opens the PDF and photo viewers over a real window and checks what they show, how they zoom and
 * pan, and how they close. A test starts the viewer's coroutine, keeps its task in a local and
 * turns the event loop until the dialog, found again by its object name, reaches the wanted state.
 * The test then sends the closing input and waits for the flag set when the coroutine finishes.
 * Stored PDFs are written through the receipt file store before the viewer opens, since the viewer
 * gets just an id.
 */
#include "receipts/features/receipts/receipt_viewers.h"

#include "receipts/features/receipts/receipt_photo.h"
#include "receipts/features/receipts/zoom_pan.h"
#include "tests/receipts/features/receipts_views_fixture.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace tarvesk {
namespace {

// The flag is written through a reference after the viewer ends, so the bool must outlive the
// coroutine. The callers declare it before the task for that reason.
QCoro::Task<void> flagWhenDone(QCoro::Task<void> viewer, bool& closed) {
    co_await std::move(viewer);
    closed = true;
}

QByteArray sourceFile(const QString& name) {
    QFile file(qEnvironmentVariable("TARVESK_SOURCE_DIR") + QStringLiteral("/tests/data/pdf/") + name);
    // This is a non-fatal check because gtest's ASSERT macros need a void function. If the file
    // cannot be opened the result is an empty array and the test carries on with it.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

QDialog* shownViewer() { return test::shownDialog<QDialog>(QStringLiteral("ReceiptViewer")); }

class ReceiptViewersTest : public test::ReceiptsViewsTest {
protected:
    LocalReceiptFiles files() const { return LocalReceiptFiles([root = root()] { return root; }); }
    // The visible text of the named label in the open viewer, empty while there is none.
    QString shownText(const char* name) {
        // A null viewer gives an empty text instead of a crash, so the function can be polled
        // before the dialog exists. Labels that are hidden, or sit on a hidden parent, are passed
        // over.
        QDialog* viewer = shownViewer();
        if (!viewer) return {};
        for (const QLabel* label : viewer->findChildren<QLabel*>(QString::fromLatin1(name))) {
            if (label->isVisible()) return label->text();
        }
        return {};
    }
};

TEST_F(ReceiptViewersTest, APdfOfTwentyFivePagesShowsItsFirstTwentyAndReleasesThemOnClose) {
    // Drawn by reportlab (tests/data/pdf/make_receipt_pdfs.py): page n has a band that darkens with n.
    files().keep(QStringLiteral("r1"), sourceFile(QStringLiteral("reportlab-statement-25-pages.pdf")));
    QWidget window;
    window.resize(800, 900);
    window.show();
    bool closed = false;
    auto viewer = flagWhenDone(showReceiptPdf(&window, *container_, QStringLiteral("r1")), closed);

    // Loading can finish before the first poll, so a column that is already there counts as well
    // as the loading text.
    ASSERT_TRUE(test::spinUntil([&] { return shownText("PdfLoading") == QStringLiteral(u"جاري فتح الملف…") ||
                                             shownViewer()->findChild<PdfPageColumn*>() != nullptr; }));
    ASSERT_TRUE(test::spinUntil([&] { return shownViewer()->findChild<PdfPageColumn*>() != nullptr; }, 20000));
    // A QPointer turns null when its object is destroyed, which is how the last check can tell
    // that the column is gone.
    const QPointer<PdfPageColumn> column = shownViewer()->findChild<PdfPageColumn*>();
    ASSERT_TRUE(test::spinUntil([&] { return column->isVisible() && column->width() > 0; }));
    ASSERT_EQ(column->pageCount(), 20);
    test::saveScreen(shownViewer(), "receipts/receipt-pdf-viewer.png");

    // One column as wide as the view, each page at its A4 shape, 8 apart, from the top.
    const QList<QRectF> rects = column->pageRects();
    EXPECT_EQ(rects.first().top(), 0);
    for (qsizetype i = 0; i < rects.size(); ++i) {
        EXPECT_EQ(rects[i].width(), column->width());
        // The A4 ratio is 842 / 595, about 1.415. At a width of 595 a page would be 842 high and
        // the next one would start at 850.
        EXPECT_NEAR(rects[i].height() / rects[i].width(), 842.0 / 595.0, 0.01);
        if (i > 0) {
            EXPECT_NEAR(rects[i].top() - rects[i - 1].bottom(), PdfPageColumn::kGap, 0.001);
        }
    }
    // In page order: the bands darken.
    const QImage first = column->grab().toImage();
    // Moving the content up by the top of page 20 brings that page to the view's upper edge, so
    // pixel (10, 10) samples page 1 in the first picture and page 20 in the second.
    column->zoomPan().panBy(QPointF(0, -rects[19].top()));
    const QImage last = column->grab().toImage();
    EXPECT_GT(qGray(first.pixel(10, 10)), qGray(last.pixel(10, 10)) + 60);

    // Free to pan, never below its own size.
    column->zoomPan().reset();
    // A factor of 0.3 would shrink the column, so the scale stays at 1. Doubling about (100, 100)
    // must leave that point in place: 100 - 2 * 100 gives an offset of -100 on both axes. Panning
    // by 5000 then gives -100 + 5000 = 4900, with no clamp at the edge.
    column->zoomPan().zoomAt(QPointF(100, 100), 0.3);
    EXPECT_EQ(column->zoomPan().scale(), 1);
    column->zoomPan().zoomAt(QPointF(100, 100), 2);
    EXPECT_EQ(column->zoomPan().scale(), 2);
    EXPECT_EQ(column->zoomPan().offset(), QPointF(-100, -100));
    column->zoomPan().panBy(QPointF(5000, 0));
    EXPECT_EQ(column->zoomPan().offset().x(), 4900);

    QTest::mouseClick(shownViewer()->findChild<QToolButton*>(QStringLiteral("CloseButton")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return closed; }));
    // The closed dialog goes, and the page pictures with it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(column.isNull());
}

TEST_F(ReceiptViewersTest, APdfThatCannotBeShownSaysWhy) {
    // These bytes are stored under a valid id but have no PDF header, so the viewer gets past the
    // missing-file case and fails on reading them.
    files().keep(QStringLiteral("notpdf"), QByteArray("PK\x03\x04 this is a workbook, not a PDF"));
    const QString missing = QStringLiteral(u"هذا الملف غير موجود على هذا الجهاز. يُعرض فقط على الجهاز الذي استُورد منه.");
    QWidget window;
    window.resize(600, 700);
    window.show();
    // Nothing is kept under "elsewhere". Each round must end with its dialog closed, because the
    // next one is looked up by the same object name.
    for (const QString& id : {QStringLiteral("elsewhere"), QStringLiteral("notpdf")}) {
        bool closed = false;
        auto viewer = flagWhenDone(showReceiptPdf(&window, *container_, id), closed);
        ASSERT_TRUE(test::spinUntil([&] { return !shownText("PdfError").isEmpty(); })) << id.toStdString();
        if (id == QStringLiteral("elsewhere")) {
            EXPECT_EQ(shownText("PdfError"), missing);
        } else {
            EXPECT_NE(shownText("PdfError"), missing);
        }
        EXPECT_TRUE(shownViewer()->findChild<QLabel*>(QStringLiteral("PdfErrorIcon"))->isVisible());
        EXPECT_EQ(test::clippedTexts(shownViewer()), QStringList());
        if (id == QStringLiteral("elsewhere")) test::saveScreen(shownViewer(), "receipts/receipt-pdf-missing.png");
        EXPECT_EQ(shownViewer()->findChild<PdfPageColumn*>(), nullptr);
        // Escape closes it as well.
        QTest::keyClick(shownViewer(), Qt::Key_Escape);
        ASSERT_TRUE(test::spinUntil([&] { return closed; }));
    }
}

TEST_F(ReceiptViewersTest, ThePhotoViewerZoomsWithinThePictureAndATapOutsideCloses) {
    const QString picked = pickedFile(QStringLiteral("picked.jpg"), Qt::blue);
    QWidget window;
    window.resize(800, 600);
    window.show();
    bool closed = false;
    auto viewer = flagWhenDone(showReceiptImage(&window, *container_, std::nullopt, picked), closed);
    ASSERT_TRUE(test::spinUntil([&] { return shownViewer() != nullptr; }));
    QDialog* dialog = shownViewer();
    auto* photo = dialog->findChild<ReceiptPhoto*>();
    ASSERT_TRUE(test::spinUntil([&] { return photo->shown() == ReceiptPhoto::Shown::picture; }));
    // The viewer asks for the full picture, where the cards ask for a thumbnail.
    EXPECT_EQ(photo->key()->full, true);
    test::saveScreen(dialog, "receipts/receipt-photo-viewer.png");

    // The close button stands 4 from the top and from the end edge (the left, right to left).
    const QToolButton* close = dialog->findChild<QToolButton*>(QStringLiteral("CloseButton"));
    EXPECT_EQ(close->toolTip(), QStringLiteral(u"إغلاق"));
    EXPECT_EQ(close->geometry().topLeft(), QPoint(4, 4));

    // The wheel zooms about the pointer; dragging cannot move the picture off the view.
    const QPoint middle = photo->rect().center();
    // One wheel notch is 120 units, so 480 is four notches in and the later -4800 is forty out,
    // far enough to reach the lower limit of 1.
    QWheelEvent wheelIn(middle, photo->mapToGlobal(middle), QPoint(), QPoint(0, 480), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(photo, &wheelIn);
    EXPECT_GT(photo->viewScale(), 1.5);
    QTest::mousePress(photo, Qt::LeftButton, {}, middle);
    QTest::mouseMove(photo, middle + QPoint(2000, 2000));
    QTest::mouseRelease(photo, Qt::LeftButton, {}, middle + QPoint(2000, 2000));
    // Zooming about the middle moves the picture's corner up and left of the view. The long drag
    // brings it back to (0, 0) and no further, unlike the PDF column, which can be panned past its
    // edge.
    EXPECT_EQ(photo->viewOffset(), QPointF(0, 0));
    QWheelEvent wheelOut(middle, photo->mapToGlobal(middle), QPoint(), QPoint(0, -4800), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(photo, &wheelOut);
    EXPECT_EQ(photo->viewScale(), 1);
    EXPECT_FALSE(closed);

    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));  // on the dimmed window, outside the panel
    EXPECT_TRUE(test::spinUntil([&] { return closed; }));
}

}  // namespace
}  // namespace tarvesk
