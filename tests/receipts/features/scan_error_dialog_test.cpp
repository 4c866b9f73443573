/*
 * Checks how a failed scan is put into words and what the error dialog answers. describeScanError
 * turns an exception into a message and an optional detail, and showScanError shows such an error
 * and finishes with retry or manual. The dialog tests share one path: start showScanError, wait
 * for the dialog by name, look at what is visible, press a button or reject, and only then await
 * the answer, which depends on the dialog being closed.
 */
#include "receipts/features/receipts/scan_error_dialog.h"

#include "base/core/ocr/fallback_ocr.h"
#include "base/core/ocr/receipt_read_error.h"
#include "tests/base/features/ui_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QTest>

#include <stdexcept>

namespace tarvesk {
namespace {

// The message for errors that are neither a read failure nor an unsupported reader; their own text
// moves to the detail.
const QString kUnexpected = QStringLiteral(u"حدث خطأ غير متوقع أثناء قراءة الصورة.");

TEST(DescribeScanError, ByTheKindOfError) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        ScanErrorText expected;
    };
    const QString offline = QStringLiteral(u"لا يوجد اتصال بالخادم.");
    const QString unsupported = QStringLiteral(u"القراءة على الجهاز غير متاحة هنا.");
    // Each expected pair is the detail first, then the message. In the first case "timeout"
    // becomes the detail and the Arabic sentence the message, while the code "offline" between
    // them appears in neither.
    const Case cases[] = {
        {"read failure with detail",
         std::make_exception_ptr(ReceiptReadException(offline, QStringLiteral("offline"), QStringLiteral("timeout"))),
         {QStringLiteral("timeout"), offline}},
        {"read failure without detail", std::make_exception_ptr(ReceiptReadException(offline)), {std::nullopt, offline}},
        {"unsupported reader", std::make_exception_ptr(UnsupportedOperation(unsupported)), {std::nullopt, unsupported}},
        // Any other failure of the system keeps its text as the detail.
        {"format error", std::make_exception_ptr(FormatError(QStringLiteral(u"تعذر قراءة ملف الصورة."))),
         {QStringLiteral(u"تعذر قراءة ملف الصورة."), kUnexpected}},
        {"standard exception", std::make_exception_ptr(std::runtime_error("bad alloc in reader")),
         {QStringLiteral("bad alloc in reader"), kUnexpected}},
    };
    // The name is printed because an exception_ptr has nothing readable to show when a case fails.
    for (const Case& c : cases) EXPECT_EQ(describeScanError(c.error), c.expected) << c.name;
}

class ScanErrorDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    void SetUp() override {
        page_.setLayoutDirection(Qt::RightToLeft);
        page_.resize(900, 700);
        page_.show();
    }

    // Null if the dialog has not appeared by the time the wait gives up, so callers assert on the
    // result before using it.
    static QDialog* dialog() {
        QDialog* found = nullptr;
        test::spinUntil([&] { return (found = test::shownDialog<QDialog>(QStringLiteral("ScanErrorDialog"))) != nullptr; });
        return found;
    }
    // False for a missing widget as well as for a hidden one, so the checks hold whichever way the
    // dialog leaves a part out.
    static bool shows(QDialog* dialog, const QString& name) {
        const QWidget* widget = dialog->findChild<QWidget*>(name);
        return widget && widget->isVisible();
    }

    test::Page page_;
};

TEST_F(ScanErrorDialogTest, RetryOnlyWhenOfferedAndClosingMeansManual) {
    struct Case {
        bool canRetry;
        const char* press;  // a button's name, or none for closing the dialog
        ScanErrorAction expected;
    };
    // Closing the dialog answers manual even where retry is on offer, so a dismissal never starts
    // another read.
    const Case cases[] = {
        {true, "RetryButton", ScanErrorAction::retry},
        {true, "ManualButton", ScanErrorAction::manual},
        {true, nullptr, ScanErrorAction::manual},
        {false, "ManualButton", ScanErrorAction::manual},
    };
    for (const Case& c : cases) {
        const auto error = std::make_exception_ptr(
            ReceiptReadException(QStringLiteral(u"خدمة الذكاء الاصطناعي رفضت الصورة."), QStringLiteral("ai_blocked"),
                                 QStringLiteral("safety filter")));
        auto answer = showScanError(&page_, error, c.canRetry);
        QDialog* shown = dialog();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shows(shown, QStringLiteral("RetryButton")), c.canRetry);
        // The detail "safety filter" has to show whether or not retry is offered.
        EXPECT_TRUE(shows(shown, QStringLiteral("ScanErrorDetail")));
        if (c.press) {
            QAbstractButton* button = shown->findChild<QAbstractButton*>(QString::fromLatin1(c.press));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            shown->reject();  // Escape or a tap outside
        }
        // Awaited only after the press or the reject; before that the dialog is still open and
        // there is no answer to wait for.
        EXPECT_EQ(test::await(std::move(answer)), c.expected) << c.canRetry << ' ' << (c.press ? c.press : "closed");
    }
}

TEST_F(ScanErrorDialogTest, ABlankDetailShowsNoDetailsBlock) {
    // No detail and a detail of two spaces must look the same, so it is not enough for the dialog
    // to test whether the optional holds a value.
    for (const std::optional<QString>& detail : {std::optional<QString>(), std::optional<QString>(QStringLiteral("  "))}) {
        const auto error = std::make_exception_ptr(
            ReceiptReadException(QStringLiteral(u"نتيجة القراءة ليست بالشكل المتوقع."), std::nullopt, detail));
        auto answer = showScanError(&page_, error, true);
        QDialog* shown = dialog();
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shows(shown, QStringLiteral("ScanErrorDetailTitle")));
        EXPECT_EQ(test::child<QLabel>(shown, QStringLiteral("ScanErrorMessage"))->text(),
                  QStringLiteral(u"نتيجة القراءة ليست بالشكل المتوقع."));
        // An empty list means no text in the dialog is cut off, which matters for Arabic sentences
        // of varying length.
        EXPECT_EQ(test::clippedTexts(shown), QStringList());
        shown->reject();
        EXPECT_EQ(test::await(std::move(answer)), ScanErrorAction::manual);
    }
}

// Uses a long message and a long unbroken technical detail, the kind of text most likely to be cut
// off, and saves the dialog as a picture.
TEST_F(ScanErrorDialogTest, Picture) {
    const auto error = std::make_exception_ptr(
        ReceiptReadException(QStringLiteral(u"تعذر وصول الخادم إلى خدمة الذكاء الاصطناعي. حاول لاحقاً."),
                             QStringLiteral("ai_unreachable"), QStringLiteral("connect ECONNREFUSED 10.0.0.7:443")));
    auto answer = showScanError(&page_, error, true);
    QDialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    // Lets layout and painting settle before the text is measured and the picture taken.
    test::spin(30);
    EXPECT_EQ(test::clippedTexts(shown), QStringList());
    test::saveScreen(shown, QStringLiteral("receipts/scan-error.png"));
    shown->reject();
    // The answer itself is of no interest here; awaiting it lets showScanError finish before page_
    // is destroyed.
    test::await(std::move(answer));
}

}  // namespace
}  // namespace tarvesk
