// The flows behind the receipts screen's add buttons, with readers the test scripts (the fast printed-text
// reader does not exist on this desktop) and the project's own receipt text parser.

#include "receipts/features/receipts/receipt_photo_flows.h"

#include "base/core/ocr/fallback_ocr.h"
#include "base/core/utils/wake_signal.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/providers/database/table_revision_provider.h"
#include "receipt_ocr/on_device_ocr.h"
#include "tests/receipts/drawn_receipts.h"
#include "tests/receipts/features/receipts_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// A reader whose every reading reports the scripted events, waits for the gate when told to, then gives
// the text or fails.
class ScriptedReader final : public TextOcrService {
public:
    explicit ScriptedReader(bool available)
        : available_(available) {}

    std::optional<QString> text;  // none: the reading fails
    bool waitForGate = false;
    QList<OcrProgress> events;
    // Counted on entry, before the gate, so a reading that is still parked already counts as one.
    int readings = 0;
    int warmUps = 0;
    // Set once a reading is past the gate and before its outcome, so it turns true for a reading
    // that fails as well as for one that answers.
    bool finished = false;

    // The flag is set before the wake-up because the loop in recognize() tests it again on
    // resuming; with only the notify it would go back to waiting. The gate does not close again,
    // so later readings in the same test pass straight through.
    void openGate() {
        gateOpen_ = true;
        gate_.notify();
    }

    // The path is ignored: what comes back depends on the script alone. The events are reported
    // before the wait, so a test can look at the progress they cause while the reading is held at
    // the gate.
    QCoro::Task<QString> recognize(QString, OcrProgressCallback onProgress) override {
        ++readings;
        for (const OcrProgress& event : events)
            if (onProgress) onProgress(event);
        while (waitForGate && !gateOpen_) co_await gate_.wait();
        finished = true;
        if (!text) throw UnsupportedOperation(u"القراءة فشلت هنا."_s);
        const QString answer = *text;  // co_return of a member moves from it (README)
        co_return answer;
    }
    QCoro::Task<void> warmUp() override {
        ++warmUps;
        co_return;
    }
    bool isAvailable() const override { return available_; }

private:
    bool available_;
    bool gateOpen_ = false;
    WakeSignal gate_;
};

// The image source as the flows see it, recording what they hand back.
class RecordingSource final : public ReceiptImageSource {
public:
    QStringList picked;
    // Paths in the order the flows gave them back. Nothing is deleted here, so tests can compare
    // this list with the paths they picked.
    QStringList released;
    QCoro::Task<std::optional<QString>> fromCamera() override { co_return std::nullopt; }
    QCoro::Task<QStringList> fromGalleryMany() override { co_return picked; }
    QCoro::Task<std::optional<QString>> retrieveLost() override { co_return std::nullopt; }
    void release(const QString& path) override { released << path; }
};

// Drives the real receipts screen by clicks, while the two readers and the image source are
// objects shared between the test and the app. A test scripts them first, starts a flow with
// addWith(), answers the sheets and dialogs in turn, and then looks at what was shown, stored and
// released.
class ReceiptPhotoFlowsTest : public test::ReceiptsFixture {
protected:
    // A static suite set-up hides the one in the base class, so that one has to be called by name.
    static void SetUpTestSuite() {
        ReceiptsFixture::SetUpTestSuite();
        registerOnDeviceOcr();  // the receipt text parser; the readers are the test's
    }
    void SetUp() override {
        ReceiptsFixture::SetUp();
        // The lambdas read the members through this fixture, so they must not stay registered
        // after it; TearDown() replaces them with empty ones.
        OcrRegistry::registerReaders([this] { return fast_; }, [this] { return arabic_; });
        // The provider hands out the same object as source_, which is how a test sets the picked
        // photos and sees the released ones.
        device_ = &addDevice(defaultAccess(), {receiptImageSourceProvider.overrideWithValue(
                                                   std::shared_ptr<ReceiptImageSource>(source_))});
        screen_ = showScreen(*device_);
        test::spin(50);
    }
    void TearDown() override {
        // A reading may still be parked when a test ends, as after a failed assertion. Both gates
        // open before the base class takes the device down, so that such a reading can run to its
        // end.
        arabic_->openGate();
        fast_->openGate();
        ReceiptsFixture::TearDown();
        OcrRegistry::registerReaders({}, {});
    }

    // Starts the add button's flow with these photos picked and lets it run until it waits on the user.
    void addWith(const QStringList& paths) {
        // Set before the click, because fromGalleryMany() returns whatever the list holds when the
        // flow asks for it.
        source_->picked = paths;
        QTest::mouseClick(visible<QPushButton>(u"AddReceiptFab"_s), Qt::LeftButton);
        tapRow(u"AddReceiptChoice"_s, u"GalleryChoice"_s);
    }
    // Waits for the sheet and for a visible row in it, since both appear some turns of the event
    // loop after the click that caused them. A failed assertion leaves only this helper; the
    // calling test goes on to its next check.
    static void tapRow(const QString& sheet, const QString& row) {
        QWidget* found = nullptr;
        ASSERT_TRUE(test::spinUntil([&] {
            auto* shown = test::shownDialog<BottomSheet>(sheet);
            if (shown == nullptr) return false;
            // Several widgets may carry the same object name, so hidden ones are passed over.
            for (QWidget* candidate : shown->findChildren<QWidget*>(row))
                if (candidate->isVisible()) found = candidate;
            return found != nullptr;
        })) << sheet.toStdString() << " / " << row.toStdString();
        QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
    }
    // The method of the extraction choice in that row, counted from the top.
    static void chooseMethod(int index) {
        // The tests use row 0 for the fast reader with the Arabic one behind it, row 1 for the
        // Arabic reader alone and row 2 for the server. An index past the last row gives a null
        // pointer from value(), which the assertion below reports.
        BottomSheet* sheet = nullptr;
        ASSERT_TRUE(test::spinUntil([&] { return (sheet = test::shownDialog<BottomSheet>(u"ExtractionChoiceDialog"_s)); }));
        QWidget* row = sheet->findChildren<QWidget*>(u"MethodRow"_s).value(index);
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    }
    // Gives null when no form shows up in time, so callers assert on the result. With 0 it serves
    // to look at the form that is open now.
    static QDialog* form(int ms = 10000) {
        QDialog* shown = nullptr;
        test::spinUntil([&] { return (shown = test::shownDialog<QDialog>(u"ReceiptFormDialog"_s)) != nullptr; }, ms);
        return shown;
    }
    // Clicks the first visible button of that name. When there is none the test is marked as
    // failed but keeps running.
    static void press(QWidget* inside, const QString& name) {
        for (QPushButton* button : inside->findChildren<QPushButton*>(name))
            if (button->isVisible()) return button->click();
        ADD_FAILURE() << "no visible " << name.toStdString();
    }
    // An empty text stands for no visible label, which lets a test poll this before the progress
    // view exists.
    static QString progressText() {
        auto* label = visible<QLabel>(u"ScanProgressMessage"_s);
        return label ? label->text() : QString();
    }
    // The drawn slip only has to be a real picture file; the scripted readers never look at it, so
    // its words have no bearing on the parsed amount.
    QString picked(const QString& name) { return photoFile(name, test::drawReceipt(test::englishSlip(), QSize(300, 400))); }
    qint64 photoRows() { return device_->count(u"SELECT count(*) FROM receipt_images WHERE deleted_at IS NULL"_s); }

    std::shared_ptr<ScriptedReader> fast_ = std::make_shared<ScriptedReader>(true);
    std::shared_ptr<ScriptedReader> arabic_ = std::make_shared<ScriptedReader>(true);
    std::shared_ptr<RecordingSource> source_ = std::make_shared<RecordingSource>();
    test::ReceiptsDevice* device_ = nullptr;
    ReceiptsScreen* screen_ = nullptr;
};

TEST_F(ReceiptPhotoFlowsTest, AnAmountFromTheFastReaderOpensTheFormWithoutTheArabicReader) {
    // The parser finds an amount in this text, and that is what makes the Arabic reader
    // unnecessary. Compare the text without a figure further down, where the flow does go on to
    // it.
    fast_->text = u"CASH TRANSFER\nAmount EGP 340.50\nReference 88120455"_s;
    const QString photo = picked(u"a.jpg"_s);
    addWith({photo});
    ASSERT_TRUE(test::spinUntil([&] { return test::shownDialog<BottomSheet>(u"ExtractionChoiceDialog"_s) != nullptr; }));
    EXPECT_EQ(arabic_->warmUps, 1);  // the models load while the user chooses
    chooseMethod(0);
    QDialog* shown = form();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLabel*>(u"RawText"_s)->text(), *fast_->text);
    EXPECT_EQ(arabic_->readings, 0);
    press(shown, u"CancelButton"_s);
    // The photo is given back only after the form has closed, some turns of the event loop later,
    // hence the wait.
    ASSERT_TRUE(test::spinUntil([&] { return source_->released == QStringList{photo}; }));
    EXPECT_EQ(photoRows(), 0);  // a cancelled form keeps no photo
}

TEST_F(ReceiptPhotoFlowsTest, AFailingFastReaderHandsOverToTheArabicReaderWithItsStages) {
    // Without a text the reading throws, which is how a failing reader is scripted.
    fast_->text.reset();
    arabic_->text = u"تحويل لحظي\nالمبلغ 1,250.00 جنيه"_s;
    // The last two numbers are the lines done and the lines in total; they come back in the
    // expected message as 3 of 12.
    arabic_->events = {OcrProgress{OcrStage::reading, 0.4, 3, 12}};
    // Holding the reading open keeps the progress message on screen long enough to be compared.
    arabic_->waitForGate = true;
    addWith({picked(u"a.jpg"_s)});
    chooseMethod(0);
    const QString stage = u"لم يجد القارئ السريع مبلغاً، جاري القراءة بالقارئ العربي."_s;
    // The message has two lines: why the Arabic reader took over, then how far it has come.
    ASSERT_TRUE(test::spinUntil([&] { return progressText() == stage + u"\nجاري قراءة السطور (3 من 12)…"_s; }))
        << progressText().toStdString();
    arabic_->openGate();
    QDialog* shown = form();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLabel*>(u"RawText"_s)->text(), *arabic_->text);
    press(shown, u"CancelButton"_s);
}

TEST_F(ReceiptPhotoFlowsTest, SkippingOpensAnEmptyFormWithThePhotoAndTheLateReadingIsIgnored) {
    // This text holds an amount, 99, so if the late reading reached the form the amount field
    // would not stay empty.
    arabic_->text = u"المبلغ 99 جنيه"_s;
    arabic_->waitForGate = true;
    const QString photo = picked(u"a.jpg"_s);
    addWith({photo});
    chooseMethod(1);  // the Arabic reader only
    ASSERT_TRUE(test::spinUntil([&] { return visible<QPushButton>(u"SkipButton"_s) != nullptr; }));
    EXPECT_TRUE(progressText().startsWith(u"القراءة العربية تتم على الجهاز وقد تستغرق نصف دقيقة."_s))
        << progressText().toStdString();
    visible<QPushButton>(u"SkipButton"_s)->click();
    QDialog* shown = form();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->findChild<QLineEdit*>(u"AmountField"_s)->text().isEmpty());
    EXPECT_NE(shown->findChild<QWidget*>(u"FormPhoto"_s), nullptr);
    // Opened only now, with the form already on screen, so the answer surely arrives after the
    // skip.
    arabic_->openGate();
    // Waiting for this flag proves that the late reading really ran on; the short spin after it
    // gives the flow time to react, wrongly, before the form is checked.
    ASSERT_TRUE(test::spinUntil([&] { return arabic_->finished; }));
    test::spin(100);
    EXPECT_EQ(form(0), shown);  // still the one form
    press(shown, u"CancelButton"_s);
}

TEST_F(ReceiptPhotoFlowsTest, TheFastTextStandsWhenTheArabicReaderFailsAndBothFailingExplainThenOpenTheForm) {
    // A readable text without an amount: the Arabic reader is asked, fails, and this text is still
    // the one the form shows.
    fast_->text = u"CASH TRANSFER\nno figure here"_s;
    arabic_->text.reset();
    addWith({picked(u"a.jpg"_s)});
    chooseMethod(0);
    QDialog* shown = form();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->findChild<QLabel*>(u"RawText"_s)->text(), *fast_->text);
    press(shown, u"CancelButton"_s);
    // Lets the first flow finish before the second one is started on the same screen.
    test::spin(50);

    fast_->text.reset();
    addWith({picked(u"b.jpg"_s)});
    chooseMethod(0);
    QDialog* error = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (error = test::shownDialog<QDialog>(u"ScanErrorDialog"_s)) != nullptr; }));
    // With both readers failing, the dialog offers no retry; the manual button leads to the form,
    // which keeps the photo.
    EXPECT_EQ(error->findChild<QPushButton*>(u"RetryButton"_s), nullptr);
    press(error, u"ManualButton"_s);
    shown = form();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown->findChild<QWidget*>(u"FormPhoto"_s), nullptr);
    press(shown, u"CancelButton"_s);
}

TEST_F(ReceiptPhotoFlowsTest, CancellingTheChoiceSavesNothingAndReleasesThePhoto) {
    const QString photo = picked(u"a.jpg"_s);
    addWith({photo});
    BottomSheet* sheet = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (sheet = test::shownDialog<BottomSheet>(u"ExtractionChoiceDialog"_s)); }));
    press(sheet, u"CancelButton"_s);
    ASSERT_TRUE(test::spinUntil([&] { return source_->released == QStringList{photo}; }));
    // The sum covers both readers at once: cancelling at the choice comes before any reading.
    EXPECT_EQ(fast_->readings + arabic_->readings, 0);
    EXPECT_EQ(photoRows(), 0);
}

TEST_F(ReceiptPhotoFlowsTest, APhotoSentToTheServerReloadsThePhotoListsOncePerWrite) {
    // The photo's row is written by the flow and then by the queue's upload; every write is one new
    // revision of the table, and each list reloads once for each, never once more.
    int pendingReloads = 0;
    int waitingReloads = 0;
    int pendingRevisions = 0;
    int waitingRevisions = 0;
    // A reload is counted by its loading state, and a revision below by its value, so the two can
    // be compared one to one.
    const auto counter = [](int& reloads) {
        return [&reloads](const auto& next) { reloads += next.isLoading() ? 1 : 0; };
    };
    const auto revisions = [](int& count) {
        return [&count](const auto& next) { count += next.hasValue() ? 1 : 0; };
    };
    ProviderContainer& container = device_->container();
    // The subscriptions stay in locals to keep listening until the test ends. The counters are
    // declared before them and so outlive them.
    const Subscription pending = container.listen(pendingReadsProvider, counter(pendingReloads));
    const Subscription waiting = container.listen(waitingUploadsProvider, counter(waitingReloads));
    // Each list is measured against the tables it is compared with: the pending reads against both
    // tables, the waiting uploads against the photo table alone.
    const Subscription bothTables =
        container.listen(tableRevisionProvider(u"expenses_receipts,receipt_images"_s), revisions(pendingRevisions));
    const Subscription photoTable = container.listen(tableRevisionProvider(u"receipt_images"_s), revisions(waitingRevisions));
    // The first loads are awaited and left to settle, and then the counters go back to zero, so
    // that only changes caused by the photo are counted.
    test::await(container.future(pendingReadsProvider));
    test::await(container.future(waitingUploadsProvider));
    test::spin(200);
    pendingReloads = waitingReloads = pendingRevisions = waitingRevisions = 0;

    addWith({picked(u"a.jpg"_s)});
    chooseMethod(2);  // the server
    ASSERT_TRUE(test::spinUntil([&] { return photoRows() == 1 && pendingReloads >= 1 && waitingReloads >= 1; }));
    test::spin(600);  // the queue's pass and room for a reload more
    EXPECT_GE(pendingRevisions, 1);
    // The number of writes is left open, as the queue decides it; what must hold is that reloads
    // and revisions are equal.
    EXPECT_EQ(pendingReloads, pendingRevisions);
    EXPECT_EQ(waitingReloads, waitingRevisions);
    EXPECT_EQ(container.read(pendingReadsProvider).valueOrNull().value_or(QList<ReceiptImageRecord>()).size(), 1);
}

TEST_F(ReceiptPhotoFlowsTest, FivePhotosSentWithTheThirdFailingStopAfterTwo) {
    QStringList paths;
    for (int i = 0; i < 5; ++i) paths << picked(QStringLiteral("p%1.jpg").arg(i));
    // Cutting the file to 10 bytes spoils only the third photo, so two are saved before the flow
    // meets it.
    QFile::resize(paths[2], 10);  // no longer a picture
    QStringList messages;
    addWith(paths);
    tapRow(u"BatchChoice"_s, u"ServerChoice"_s);
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // The host shows one message at a time, so each poll notes the current one when it
            // differs from the last noted. The list then holds the order of messages and also
            // explains a timeout.
            const QString now = host_->message();
            if (!now.isEmpty() && (messages.isEmpty() || messages.last() != now)) messages << now;
            return now.startsWith(u"توقف الإرسال"_s);
        },
        30000))
        << messages.join(u" | "_s).toStdString();
    EXPECT_EQ(messages.first(), u"جاري حفظ 5 صور…"_s);
    EXPECT_TRUE(messages.last().startsWith(u"توقف الإرسال بعد 2 صورة: "_s)) << messages.last().toStdString();
    EXPECT_EQ(photoRows(), 2);
    EXPECT_EQ(device_->count(u"SELECT count(*) FROM receipt_images WHERE ocr_status = 'pending' AND deleted_at IS NULL"_s), 2);
    // All five are given back in their picked order, including the broken one and the two after it
    // that were never sent.
    EXPECT_EQ(source_->released, paths);
    test::spin(300);
    EXPECT_TRUE(host_->message().startsWith(u"توقف الإرسال"_s));  // no saved message after it
}

TEST_F(ReceiptPhotoFlowsTest, TwoPhotosOneByOneEachGetTheirPositionChoiceAndForm) {
    fast_->text = u"Amount EGP 10.00"_s;
    const QStringList paths = {picked(u"a.jpg"_s), picked(u"b.jpg"_s)};
    addWith(paths);
    tapRow(u"BatchChoice"_s, u"OneByOneChoice"_s);
    for (int i = 1; i <= 2; ++i) {
        // The position message is awaited before the choice is answered, so each round is tied to
        // its own photo.
        ASSERT_TRUE(test::spinUntil([&] { return host_->message() == QStringLiteral(u"صورة %1 من 2").arg(i); }));
        chooseMethod(0);
        QDialog* shown = form();
        ASSERT_NE(shown, nullptr) << i;
        press(shown, u"CancelButton"_s);
        // Gives the closed form time to go, so that the next round finds its own form.
        test::spin(50);
    }
    ASSERT_TRUE(test::spinUntil([&] { return source_->released == paths; }));
}

}  // namespace
}  // namespace tarvesk
