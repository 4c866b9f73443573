/*
 * Checks what the scan dialogs show and what they answer. The first two tests compare plain values
 * and need no window. The choice tests start a dialog over a window, spin the event loop until it
 * is up, click or press a key, then spin until the answer arrives. In those tests the outer
 * optional tells whether the dialog has answered and the inner one whether something was chosen,
 * so a dismissal arrives as an answer holding nullopt.
 */
#include "receipts/features/receipts/scan_dialogs.h"

#include "base/core/ocr/text_ocr_service.h"
#include "base/core/state/provider_container.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/list_row.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(ScanProgressTest, EachReaderStageGivesItsLineUnderThePrefix) {
    struct Case {
        OcrProgress progress;
        QString line;
        std::optional<double> fraction;
    };
    // Loading has no fraction even though its progress says 0.0, while the other stages pass
    // theirs on. The line counts appear only when there is a total: 3 and 12 give the bracketed
    // count, 0 and 0 leave the brackets out.
    const Case cases[] = {
        {{OcrStage::loading, 0.0, 0, 0}, u"جاري تجهيز القارئ العربي…"_s, std::nullopt},
        {{OcrStage::findingText, 0.02, 0, 0}, u"جاري البحث عن النص في الصورة…"_s, 0.02},
        {{OcrStage::reading, 0.4, 3, 12}, u"جاري قراءة السطور (3 من 12)…"_s, 0.4},
        {{OcrStage::reading, 0.1, 0, 0}, u"جاري قراءة السطور…"_s, 0.1},
        {{OcrStage::checkingNumbers, 0.9, 0, 0}, u"جاري تدقيق الأرقام…"_s, 0.9},
    };
    for (const Case& c : cases) {
        const ScanProgress progress = ScanProgress::ofReader(c.progress, u"P"_s);
        // Prefix and stage line are joined by a single line break.
        EXPECT_EQ(progress.message, u"P\n"_s + c.line);
        EXPECT_EQ(progress.fraction, c.fraction) << c.line.toStdString();
    }
}

// The parts of a row that decide what it offers. The defaulted equality lets whole lists be
// compared, so a missing, extra or misplaced row fails as well; the subtitle is left out and
// checked separately.
struct RowSeen {
    QString title;
    std::optional<QString> badge;
    bool enabled;
    ExtractionMethod result;
    bool operator==(const RowSeen&) const = default;
};

std::vector<RowSeen> seen(bool fast, bool arabic) {
    std::vector<RowSeen> rows;
    for (const MethodRowSpec& row : extractionRows(fast, arabic))
        rows.push_back({row.title, row.badge, row.enabled, row.result});
    return rows;
}

TEST(ExtractionRowsTest, TheRowsFollowWhichReadersThisDeviceHas) {
    const RowSeen manual{u"إدخال البيانات يدوياً"_s, std::nullopt, true, ExtractionMethod::manual};
    // With no reader on the device the server row is the only automatic one and has a general
    // title. Once a reader is there, the server row is titled for handwriting instead.
    EXPECT_EQ(seen(false, false),
              (std::vector<RowSeen>{{u"قراءة تلقائية"_s, u"خادم"_s, true, ExtractionMethod::server}, manual}));
    EXPECT_EQ(seen(false, true),
              (std::vector<RowSeen>{{u"إيصال مطبوع (عربي أو إنجليزي)"_s, u"ثوانٍ"_s, true, ExtractionMethod::arabic},
                                    {u"خط يد"_s, u"خادم"_s, true, ExtractionMethod::server},
                                    manual}));
    // With the fast reader present, a missing Arabic reader disables its row but does not remove
    // it. The Arabic row therefore sits at index 1 in both calls below, and when disabled its
    // subtitle points to the handwriting row.
    EXPECT_EQ(seen(true, false),
              (std::vector<RowSeen>{{u"إيصال إنجليزي (سريع)"_s, u"ثوانٍ"_s, true, ExtractionMethod::latin},
                                    {u"إيصال عربي أو مختلط"_s, u"~30 ث"_s, false, ExtractionMethod::arabic},
                                    {u"خط يد"_s, u"خادم"_s, true, ExtractionMethod::server},
                                    manual}));
    EXPECT_EQ(extractionRows(true, false)[1].subtitle, u"غير متاح على هذا الجهاز — استخدم «خط يد»"_s);
    EXPECT_EQ(extractionRows(true, true)[1].badge, u"~30 ث"_s);
}

// A window like the application's, for the dialogs to open over.
class ScanDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    void SetUp() override {
        window_.setLayoutDirection(Qt::RightToLeft);
        window_.resize(1280, 900);
        window_.show();
    }
    void TearDown() override {
        // Dialogs are top-level windows, so a test that stops halfway can leave one open over
        // window_. Closing them and spinning lets their pending work run before window_ and
        // container_ are destroyed. The loop walks a list returned by value, so closing does not
        // disturb it.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->close();
        test::spin(20);
    }
    // Skips hidden widgets of the same name, which a plain findChild could return first. Null when
    // none is visible.
    template <typename T>
    static T* visible(const QWidget* root, const QString& name) {
        for (T* found : root->findChildren<T*>(name))
            if (found->isVisible()) return found;
        return nullptr;
    }

    QWidget window_;
    ProviderContainer container_;
};

TEST_F(ScanDialogsTest, ADisabledRowIgnoresTapsAndCancelAnswersNothing) {
    std::optional<std::optional<ExtractionMethod>> answer;
    std::exception_ptr error;
    // The four rows with a disabled second one, asserted below, are what extractionRows gives for
    // the fast reader without the Arabic one. So `false` here is the Arabic flag and `true` the
    // fast one, the reverse of the order in extractionRows.
    auto run = test::detail::capture(showExtractionChoice(&window_, container_, false, true, u"/nowhere.jpg"_s),
                                     answer, error);
    BottomSheet* sheet = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (sheet = test::shownDialog<BottomSheet>(u"ExtractionChoiceDialog"_s)); }));
    const QList<QWidget*> rows = sheet->findChildren<QWidget*>(u"MethodRow"_s);
    ASSERT_EQ(rows.size(), 4);
    QWidget* arabic = rows[1];
    EXPECT_FALSE(arabic->isEnabled());
    // The disabled row shows no badge label, although its spec still carries one.
    EXPECT_EQ(arabic->findChild<QLabel*>(u"MethodBadge"_s), nullptr);
    QTest::mouseClick(arabic, Qt::LeftButton, {}, arabic->rect().center());
    // Gives a wrong answer time to arrive; checked straight after the click, the next line could
    // pass too early.
    test::spin(30);
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(sheet->isVisible());
    QTest::mouseClick(visible<QPushButton>(sheet, u"CancelButton"_s), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(ScanDialogsTest, ATappedRowAnswersItsMethodOnEveryWidth) {
    for (const int width : {1280, 420}) {
        window_.resize(width, 900);
        // Declared inside the loop so that each width starts without an answer.
        std::optional<std::optional<ExtractionMethod>> answer;
        std::exception_ptr error;
        auto run = test::detail::capture(showExtractionChoice(&window_, container_, true, true, u"/nowhere.jpg"_s),
                                         answer, error);
        BottomSheet* sheet = nullptr;
        ASSERT_TRUE(test::spinUntil([&] { return (sheet = test::shownDialog<BottomSheet>(u"ExtractionChoiceDialog"_s)); }));
        // The width of the window picks the form: 1280 gives a centred dialog, 420 a bottom sheet.
        EXPECT_EQ(sheet->isSheet(), width < 600);
        // With both readers there are two reader rows first, so the server row is at index 2.
        QWidget* server = sheet->findChildren<QWidget*>(u"MethodRow"_s).at(2);
        QTest::mouseClick(server, Qt::LeftButton, {}, server->rect().center());
        ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, ExtractionMethod::server) << width;
    }
}

TEST_F(ScanDialogsTest, TheBatchChoiceIsCentredEvenWhenNarrowAndDismissingAnswersNothing) {
    // At this width the extraction choice becomes a bottom sheet; the batch choice must not.
    window_.resize(420, 900);
    std::optional<std::optional<BatchChoice>> answer;
    std::exception_ptr error;
    auto run = test::detail::capture(showBatchChoice(&window_, 5), answer, error);
    BottomSheet* sheet = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (sheet = test::shownDialog<BottomSheet>(u"BatchChoice"_s)); }));
    EXPECT_FALSE(sheet->isSheet());
    EXPECT_EQ(sheet->windowTitle(), u"5 صور"_s);
    QTest::keyClick(sheet, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::nullopt);

    // The answer still holds the dismissal. Left in place, it would end the wait below at once,
    // before the second dialog had answered.
    answer.reset();
    auto again = test::detail::capture(showBatchChoice(&window_, 2), answer, error);
    ASSERT_TRUE(test::spinUntil([&] { return (sheet = test::shownDialog<BottomSheet>(u"BatchChoice"_s)); }));
    ListRow* oneByOne = visible<ListRow>(sheet, u"OneByOneChoice"_s);
    QTest::mouseClick(oneByOne, Qt::LeftButton, {}, oneByOne->rect().center());
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, BatchChoice::oneByOne);
}

TEST_F(ScanDialogsTest, TheProgressDialogOutlastsEscapeAndOffersSkipOnlyWhenGiven) {
    int skipped = 0;
    ScanProgressDialog skippable(&window_, ScanProgress{u"one"_s, std::nullopt}, [&] { ++skipped; });
    skippable.open();
    QTest::keyClick(&skippable, Qt::Key_Escape);
    test::spin(20);
    EXPECT_TRUE(skippable.isVisible());
    // No fraction means no bar. The bar exists but is hidden, so it can be found and asked;
    // setting a fraction brings it out.
    EXPECT_FALSE(skippable.findChild<QProgressBar*>(u"ScanProgressBar"_s)->isVisible());
    skippable.setProgress(ScanProgress{u"P\nline"_s, 0.25});
    EXPECT_TRUE(skippable.findChild<QProgressBar*>(u"ScanProgressBar"_s)->isVisible());
    // The bar counts in thousandths: 0.25 becomes 250.
    EXPECT_EQ(skippable.findChild<QProgressBar*>(u"ScanProgressBar"_s)->value(), 250);
    EXPECT_EQ(skippable.findChild<QLabel*>(u"ScanProgressMessage"_s)->text(), u"P\nline"_s);
    QTest::mouseClick(skippable.findChild<QPushButton*>(u"SkipButton"_s), Qt::LeftButton);
    EXPECT_EQ(skipped, 1);

    // Without a callback the skip button is not built at all, rather than hidden, so looking it up
    // gives null.
    ScanProgressDialog plain(&window_, ScanProgress{u"two"_s, std::nullopt});
    EXPECT_EQ(plain.findChild<QPushButton*>(u"SkipButton"_s), nullptr);
}

}  // namespace
}  // namespace tarvesk
