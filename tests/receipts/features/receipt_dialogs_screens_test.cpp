// Pictures of the receipt form and the drafts review (TARVESK_SCREENS_DIR), with no text cut.

#include "receipts/features/receipts/drafts_review_dialog.h"
#include "receipts/features/receipts/receipt_form_dialog.h"

#include "base/features/widgets/bottom_sheet.h"
#include "receipts/features/receipts/receipt_photo.h"
#include "tests/receipts/features/receipt_dialogs_fixture.h"

#include <QImage>
#include <QLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <tuple>

namespace tarvesk {
namespace {

// Each test runs a dialog's coroutine while the test itself drives the event loop, so every
// coroutine must be ended by rejecting its dialog and waiting for the task before the locals it
// refers to go away.
class ReceiptDialogsScreensTest : public test::ReceiptDialogsFixture {
protected:
    // A slip as a phone would photograph it.
    QString slipPhoto() {
        // The draft carries an image path and no pixels, so the slip has to be a real file on disk
        // for the form to load.
        QImage image(1200, 1600, QImage::Format_RGB32);
        image.fill(QColor(0xf4, 0xf1, 0xea));
        QPainter painter(&image);
        painter.setPen(QColor(0x22, 0x22, 0x22));
        QFont font = painter.font();
        font.setPixelSize(64);
        painter.setFont(font);
        painter.drawText(QRect(0, 120, 1200, 200), Qt::AlignCenter, QStringLiteral("TRANSFER RECEIPT"));
        font.setPixelSize(48);
        painter.setFont(font);
        // Each line gets a box 80 high and the next starts 120 lower, at 420, 540 and 660, which
        // leaves a gap of 40 between lines.
        int y = 420;
        for (const char* line : {"Amount: 1,250.00 EGP", "Ref: 20260305-118", "To: Delta Plastics"}) {
            painter.drawText(QRect(120, y, 960, 80), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(line));
            y += 120;
        }
        // Painting ends before the image is written, so the file holds the finished drawing.
        painter.end();
        const QString file = path(QStringLiteral("slip.jpg"));
        EXPECT_TRUE(image.save(file, "JPG"));
        return file;
    }

    // Shows the dialog the coroutine opens, checks and saves its picture, then cancels it.
    template <typename Open>
    void picture(const QString& dialogName, const QString& file, Open open, bool withPhoto = false) {
        SCOPED_TRACE(file.toStdString());
        // The task is held here so that the coroutine stays alive, suspended on the open dialog,
        // while its picture is taken.
        std::optional<QCoro::Task<void>> task;
        task.emplace(open());
        QDialog* shown = dialog(dialogName);
        // A missing dialog ends only this call; the test goes on with its next picture.
        ASSERT_NE(shown, nullptr);
        const auto* photo = shown->findChild<ReceiptPhoto*>(QStringLiteral("FormPhoto"));
        // Checked both ways: a photo must be there when asked for, and must be absent from a form
        // whose draft has no image.
        EXPECT_EQ(photo != nullptr, withPhoto);
        if (photo) {
            // The picture may load after the dialog is up, so without this wait the saved screen
            // could show the photo still loading.
            EXPECT_TRUE(test::spinUntil([&] { return photo->shown() == ReceiptPhoto::Shown::picture; }));
            EXPECT_EQ(photo->height(), 140);
        }
        test::spin(200);  // the chips load
        // The test screen is small: show the whole content, as a tall window does.
        shown->layout()->activate();
        // The height follows the wrapped content at the present width, up to 1100: content of 900
        // gives a dialog of 900, content of 1400 gives 1100 and the rest scrolls.
        shown->resize(shown->width(), std::min(shown->layout()->totalHeightForWidth(shown->width()), 1100));
        // The new size has to reach the child widgets before their texts are measured.
        test::spin(20);
        // Comparing with an empty list, rather than asking whether it is empty, makes a failure
        // print the texts that were cut.
        EXPECT_EQ(test::clippedTexts(shown), QStringList());
        test::saveScreen(shown, QStringLiteral("receipts/") + file);
        shown->reject();
        EXPECT_TRUE(test::spinUntil([&] { return task->isReady(); }));  // before the lambda goes
    }
};

TEST_F(ReceiptDialogsScreensTest, ReceiptFormAndDraftsReview) {
    // Two saved receipts give the form categories in use to offer on its chips.
    save(300, QStringLiteral("R-1"), QStringLiteral(u"نقل"));
    save(120, QStringLiteral("R-2"), QStringLiteral(u"ضيافة"));
    ProviderContainer& container = *container_;
    QWidget* context = window_.get();
    window_->resize(1280, 1300);  // room for the whole form

    picture(QStringLiteral("ReceiptFormDialog"), QStringLiteral("receipt-form-new.png"),
            [&]() -> QCoro::Task<void> { co_await showReceiptForm(context, container, std::nullopt); });

    // A reading with an amount but neither date nor reference, so the picture also takes in the
    // notes under those two fields.
    ReceiptDraft read;
    read.source = ReceiptSource::printedOcr;
    read.amount = 1250;
    read.currency = QStringLiteral("EGP");
    read.recipient = QStringLiteral("Delta Plastics");
    read.rawText = QStringLiteral("TRANSFER RECEIPT\nAmount: 1,250.00 EGP\nTo: Delta Plastics");
    read.imagePath = slipPhoto();
    picture(
        QStringLiteral("ReceiptFormDialog"), QStringLiteral("receipt-form-extracted.png"),
        [&]() -> QCoro::Task<void> { co_await showReceiptForm(context, container, read); }, true);

    // The sender and recipient are set on this copy after the save, so the form shows what it is
    // handed and not what the store holds.
    ExpenseReceipt existing = save(4500.75, QStringLiteral("INV-2231"), QStringLiteral(u"صيانة"));
    existing.sender = QStringLiteral(u"الخزينة");
    existing.recipient = QStringLiteral(u"ورشة النور");
    picture(QStringLiteral("ReceiptFormDialog"), QStringLiteral("receipt-form-edit.png"),
            [&]() -> QCoro::Task<void> { co_await showReceiptForm(context, container, std::nullopt, existing); });

    QList<ReceiptDraft> drafts;
    // The list needs one tuple type for all its rows, hence the spelled-out optional even where
    // there is no amount.
    for (const auto& [amount, reference, category] :
         {std::tuple{std::optional<double>(1250.0), "TRX-1001", u"خامات"}, std::tuple{std::optional<double>(), "", u""},
          std::tuple{std::optional<double>(86.5), "TRX-1003", u"نقل"}}) {
        ReceiptDraft d;
        d.source = ReceiptSource::handwrittenAi;
        d.amount = amount;
        d.referenceNo = QString::fromLatin1(reference);
        d.category = QString::fromUtf16(category);
        // The middle draft has no amount, reference, category or date, so the picture shows an
        // empty row between two filled ones.
        if (amount) d.date = QDate(2026, 3, 4);
        drafts << d;
    }
    picture(QStringLiteral("DraftsReviewDialog"), QStringLiteral("drafts-review.png"),
            [&]() -> QCoro::Task<void> { co_await showDraftsReview(context, container, drafts); });
}

// A workbook's hundreds of drafts in the two usual window sizes: the dialog stays within its window, the
// list scrolls inside it with its buttons in view, and a long details line wraps in a row tall enough.
TEST_F(ReceiptDialogsScreensTest, ALongDraftsReviewScrollsWithinTheWindow) {
    QList<ReceiptDraft> drafts;
    for (int i = 0; i < 400; ++i) {
        ReceiptDraft d;
        d.source = ReceiptSource::imported;
        // Drafts 3, 10, 17 and so on up to 395 have no amount: 57 of the 400, so rows with and
        // without one are mixed through the list.
        if (i % 7 != 3) d.amount = 150.0 + i * 12.5;
        // The remainder keeps the day between 1 and 28, a valid day of March for every index.
        d.date = QDate(2026, 3, 1 + i % 28);
        // The index is padded to six digits, so draft 42 reads TRX000042.
        d.referenceNo = QStringLiteral("TRX%1").arg(i, 6, 10, QChar(u'0'));
        // The long category sits on the third draft, near the top, so its wrapped row is in view
        // without scrolling.
        d.category = i == 2 ? QStringLiteral(u"صيانة المعدات وقطع الغيار للخط الثاني ونقلها من المخزن الرئيسي إلى المصنع")
                            : QStringLiteral(u"وقود");
        drafts << d;
    }
    ProviderContainer& container = *container_;
    QWidget* context = window_.get();
    for (const QSize size : {QSize(1024, 700), QSize(1280, 800)}) {
        SCOPED_TRACE(size.width());
        window_->resize(size);
        // The window takes its new size before the dialog opens and fits itself to it.
        test::spin(20);
        std::optional<QCoro::Task<void>> task;
        task.emplace([&]() -> QCoro::Task<void> { co_await showDraftsReview(context, container, drafts); }());
        QDialog* shown = dialog(QStringLiteral("DraftsReviewDialog"));
        ASSERT_NE(shown, nullptr);
        test::spin(200);  // the rows measured and drawn
        EXPECT_LE(shown->height(), size.height());
        const auto* list = test::child<QAbstractScrollArea>(shown, QStringLiteral("DraftsList"));
        // A maximum above zero means the rows are taller than the list's view, so there is
        // something to scroll.
        EXPECT_GT(list->verticalScrollBar()->maximum(), 0);
        // The list alone scrolls: the dialog's own content fits it.
        EXPECT_EQ(shown->findChild<QScrollArea*>(QStringLiteral("SheetContent"))->verticalScrollBar()->maximum(), 0);
        EXPECT_TRUE(test::child<QPushButton>(shown, QStringLiteral("SaveButton"))->isVisible());
        EXPECT_EQ(test::clippedTexts(shown), QStringList());
        // The dialog is a window of its own and is not part of the main window's grab, so the two
        // are joined by hand: the dialog is painted at its offset from the window's corner.
        QPixmap scene = window_->grab();
        QPainter painter(&scene);
        painter.drawPixmap(shown->geometry().topLeft() - window_->geometry().topLeft(), shown->grab());
        painter.end();
        test::saveScreen(scene, QStringLiteral("receipts/drafts-review-%1x%2.png").arg(size.width()).arg(size.height()));
        shown->reject();
        EXPECT_TRUE(test::spinUntil([&] { return task->isReady(); }));
    }
}

TEST_F(ReceiptDialogsScreensTest, TheFormStaysACentredDialogInANarrowWindow) {
    // The window is narrower than the form's own 460, so a form that shrank to fit or turned into
    // a sheet would fail the checks below.
    window_->resize(420, 860);
    test::spin(10);
    std::optional<QCoro::Task<void>> task;
    ProviderContainer& container = *container_;
    QWidget* context = window_.get();
    // The closure is a named local because the coroutine reads its captures through it; it has to
    // last until the task is ready.
    const auto open = [&]() -> QCoro::Task<void> { co_await showReceiptForm(context, container, std::nullopt); };
    task.emplace(open());
    auto* form = qobject_cast<BottomSheet*>(dialog(QStringLiteral("ReceiptFormDialog")));
    // The cast gives null both when no dialog came up and when it is not a BottomSheet, so this
    // one check covers both.
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isSheet());
    EXPECT_EQ(form->scrollArea()->width(), 460);
    form->reject();
    EXPECT_TRUE(test::spinUntil([&] { return task->isReady(); }));
}

}  // namespace
}  // namespace tarvesk
