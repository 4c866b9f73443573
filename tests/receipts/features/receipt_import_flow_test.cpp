#include "receipts/features/receipts/receipt_import_flow.h"

#include "base/core/state/provider_container.h"
#include "base/data/services/excel/excel_service.h"
#include "base/data/services/import_file_exception.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/providers/database/database_helper_provider.h"
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/base/features/export/recording_delivery.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QWidget>

#include <memory>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

const QString kPdfNotKept = u"حُفظ الإيصال، لكن تعذر حفظ ملف PDF على هذا الجهاز."_s;

// The screen's side of the flow over the real container: its messages and progress runs go into one
// log; the form saves the draft as it is; the PDF goes to the container's kept files.
class ScreenStandIn : public QWidget, public ReceiptsScreenOps {
public:
    explicit ScreenStandIn(ProviderContainer& container)
        : container_(container) {}

    QStringList log;
    // Each form opened, with its draft and the source file that came with it, if there was one.
    QList<std::pair<ReceiptDraft, std::optional<QByteArray>>> forms;
    // Kept out of the log, so tests can compare the log exactly without knowing how often a run
    // reports.
    QList<ScanProgress> reports;  // what the progress runs reported

    QWidget* context() override { return this; }
    ProviderContainer& container() override { return container_; }
    void snack(const QString& text) override { log << u"message: "_s + text; }
    QString savedMessage(const QList<ExpenseReceipt>& receipts) const override {
        return receipts.size() == 1 ? u"تم حفظ الإيصال"_s : u"تم حفظ %1 إيصالات"_s.arg(receipts.size());
    }
    // The call is recorded before anything is stored, so a test can see what the flow handed over
    // even if the save then fails.
    QCoro::Task<bool> openForm(ReceiptDraft draft, std::optional<QByteArray> sourceFile) override {
        forms.append(std::pair(draft, sourceFile));
        const std::shared_ptr<ReceiptsNotifier> receipts = container_.read(receiptsProvider.notifier());
        const ExpenseReceipt receipt = draft.toReceipt();
        // The stored receipt is used from here on, because its id is what the file is kept under.
        const ExpenseReceipt stored = co_await receipts->add(receipt);
        QList<ExpenseReceipt> saved{stored};
        // Only a form opened with a source file keeps one.
        if (sourceFile) co_await keepFile(std::move(saved), *sourceFile);
        co_return true;
    }
    QCoro::Task<void> keepFile(QList<ExpenseReceipt> saved, QByteArray pdf) override {
        const std::shared_ptr<LocalReceiptFiles> files = container_.read(receiptFilesProvider);
        // One failure ends the loop and gives a single message, however many receipts share the
        // file. The receipts are already stored by then and stay so.
        try {
            for (const ExpenseReceipt& r : saved) files->keep(*r.id, pdf);
        } catch (const std::exception&) {
            snack(kPdfNotKept);
        }
        co_return;
    }
    QCoro::Task<ProgressEnd> runProgress(QString message, std::function<QCoro::Task<void>(ProgressReport)> task,
                                         bool skippable) override {
        // The label is logged before the task runs, so it comes ahead of any message that follows
        // from the task's result.
        log << u"progress: "_s + message + (skippable ? u" (skippable)"_s : QString());
        ProgressEnd end;
        // A failure does not leave this method as an exception: it is handed back in the result,
        // and the flow decides what to tell the user.
        try {
            co_await task([this](const ScanProgress& progress) { reports << progress; });
        } catch (...) {
            end.outcome = ProgressOutcome::failed;
            end.error = std::current_exception();
        }
        co_return end;
    }

private:
    ProviderContainer& container_;
};

// The drafts review with every draft ticked, as it was read.
QCoro::Task<std::optional<QList<ExpenseReceipt>>> tickAll(QWidget*, ProviderContainer&, QList<ReceiptDraft> drafts) {
    // Neither the widget nor the container is used, which is why a test may pass a null widget
    // once the screen is gone.
    QList<ExpenseReceipt> chosen;
    for (const ReceiptDraft& d : drafts) chosen.append(d.toReceipt());
    co_return chosen;
}

// A cell with a date carries it beside its text, so the workbook can hold a date value and not
// just its spelling.
ExportCell cell(const QString& text, std::optional<QDate> date = std::nullopt) {
    ExportCell c;
    c.text = text;
    c.date = date;
    return c;
}

ExportTable sheet(const QString& name, const QStringList& headers) {
    ExportTable table;
    table.sheetName = name;
    table.headers = headers;
    return table;
}

// A workbook of payments, one sheet, headers "Date", "Amount", "Reference".
QByteArray payments(const QList<std::pair<QString, QString>>& amountAndReference) {
    ExportTable table = sheet("Payments", {"Date", "Amount", "Reference"});
    // Rows are dated one day apart from 1 March, so one call can hold at most 31 payments before
    // the dates become invalid.
    int day = 1;
    for (const auto& [amount, reference] : amountAndReference) {
        const QDate date(2026, 3, day++);
        table.rows.append({cell(date.toString(Qt::ISODate), date), cell(amount), cell(reference)});
    }
    return ExcelService::encode({table});
}

// Receipt pages as a word processor would print them.
QByteArray receiptPdf(const QList<QStringList>& pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A5));
    QPainter painter(&writer);
    painter.setFont(QFont("DejaVu Sans", 11));
    for (qsizetype p = 0; p < pages.size(); ++p) {
        // The writer starts out on its first page, so a new one is begun only from the second on;
        // otherwise the file would open with a blank page.
        if (p > 0) writer.newPage();
        // Lines stand 260 units apart, at 400, 660 and 920 for a page of three, so each stays a
        // separate line when the text is read back.
        for (qsizetype i = 0; i < pages.at(p).size(); ++i) painter.drawText(200, 400 + int(i) * 260, pages.at(p).at(i));
    }
    // Ending the painter finishes the PDF, which must happen before the bytes are returned.
    painter.end();
    return bytes;
}

QByteArray fixture(const QString& name) {
    // The folder comes from the environment, so the tests can run from any directory as long as
    // the variable is set.
    QFile file(qEnvironmentVariable("TARVESK_SOURCE_DIR") + u"/tests/receipts/data/fixtures/"_s + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

class ReceiptImportFlowTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override {
        // Everything is built from the bottom up: the database, the helper over it, the container
        // that hands both out, the screen on the container and last the flow on the screen.
        sync_ = test::await(SyncDatabase::open(path("s.sqlite"), "k3y", sessionSchema({}, ReceiptDb::syncedTables())));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(*sync_), QList<LocalTable>{ReceiptDb::localTable()});
        const QString support = path("support");
        // Only the path of the folder is given and nothing is created here, so a test can still
        // put something else in its place.
        files_ = std::make_shared<LocalReceiptFiles>([support] { return support; });
        // The database, the file picker and the kept files are replaced; the other providers run
        // as they are.
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            databaseHelperProvider.overrideWithValue(helper_), fileDeliveryServiceProvider.overrideWithValue(delivery_),
            receiptFilesProvider.overrideWithValue(files_)});
        // The list shows March 2026, whatever day the test runs, so saved receipts dated in that
        // month fall within it.
        container_->read(receiptRangeProvider.notifier())->set(ReceiptRange{QDate(2026, 3, 1), QDate(2026, 3, 31)});
        screen_ = std::make_unique<ScreenStandIn>(*container_);
        screen_->setLayoutDirection(Qt::RightToLeft);
        screen_->resize(1000, 800);
        screen_->show();
        // With this review no dialog opens, so a test can simply await the import.
        flow_ = std::make_unique<ReceiptImportFlow>(*screen_, &tickAll);
    }
    void TearDown() override {
        // The reverse of the setup: each object refers to the one below it, so the flow goes first
        // and the database is closed when nothing uses it any more. A screen that a test has
        // already closed is simply null here.
        flow_.reset();
        screen_.reset();
        container_.reset();
        helper_.reset();
        test::await(sync_->close());
    }
    QStringList savedReferences() {
        QStringList refs;
        // The range is far wider than the month shown, so receipts outside March are found too.
        const QList<ExpenseReceipt> all = test::await(
            container_->read(receiptsDaoProvider)->getReceiptsInRange(QDate(2000, 1, 1), QDate(2100, 1, 1)));
        for (const ExpenseReceipt& r : all) refs << r.referenceNo;
        // Sorted, so the tests do not depend on the order of the rows; a receipt without a
        // reference gives an empty text, which comes first.
        refs.sort();
        return refs;
    }

    std::unique_ptr<SyncDatabase> sync_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::shared_ptr<test::RecordingDelivery> delivery_ = std::make_shared<test::RecordingDelivery>();
    std::shared_ptr<LocalReceiptFiles> files_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<ScreenStandIn> screen_;
    std::unique_ptr<ReceiptImportFlow> flow_;
};

TEST_F(ReceiptImportFlowTest, ReferencesRepeatedInTheFileOrAlreadySavedAreSkippedAndCounted) {
    // Dated in February, outside the month shown, so it counts as a duplicate only if the look-up
    // covers all saved receipts and not just the listed ones.
    const ExpenseReceipt earlier =
        ExpenseReceipt::create(40, "EGP", QDate(2026, 2, 1), "R3", "", "", "", std::nullopt, "", ReceiptSource::manual);
    test::await(container_->read(receiptsProvider.notifier())->add(earlier));
    // Five rows: R1 and the first R2 are new, the second R2 repeats within the file, R3 is already
    // saved, and the row without a reference is never a duplicate. That makes three saved and two
    // skipped.
    delivery_->picked = {
        {"march.xlsx", payments({{"100", "R1"}, {"200", "R2"}, {"300", "R2"}, {"400", "R3"}, {"500", ""}})}};

    // The real review, saved as it opens: every draft with an amount ticked.
    ReceiptImportFlow flow(*screen_);
    bool done = false;
    // The lambda captures nothing and takes what it needs as parameters, so the coroutine's frame
    // holds the references itself and does not depend on the closure.
    auto importing = [](ReceiptImportFlow& f, bool& ended) -> QCoro::Task<void> {
        co_await f.importFiles();
        ended = true;
    };
    // The import is started but not awaited, because it stops at the review until the test clicks
    // Save.
    const QCoro::Task<void> run = importing(flow, done);
    QDialog* review = nullptr;
    ASSERT_TRUE(
        test::spinUntil([&] { return (review = test::shownDialog<QDialog>("DraftsReviewDialog")) != nullptr; }));
    test::child<QAbstractButton>(review, "SaveButton")->click();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));

    // A single file: no position message; the workbook is no PDF, so nothing is kept.
    EXPECT_EQ(screen_->log, QStringList({u"progress: جاري قراءة الملف…"_s,
                                         u"message: تم حفظ 3 إيصالات · تم تجاهل 2 برقم مرجع محفوظ من قبل"_s}));
    // Four in the store: the earlier R3 and the three new ones.
    EXPECT_EQ(savedReferences(), QStringList({"", "R1", "R2", "R3"}));
    EXPECT_TRUE(files_->ids().isEmpty());
}

TEST_F(ReceiptImportFlowTest, AManyReceiptSaveIsOneWriteBehindACountingProgress) {
    ExportTable table = sheet("Payments", {"Date", "Amount", "Reference"});
    for (int i = 0; i < 451; ++i) {
        // The days run from 1 to 31 and start over, so every row has a valid date in the month
        // shown.
        const QDate date(2026, 3, 1 + i % 31);
        // The last repeats a reference of the file: skipped.
        const QString reference = i == 450 ? u"R7"_s : u"R%1"_s.arg(i);
        table.rows.append({cell(date.toString(Qt::ISODate), date), cell(QString::number(10 + i)), cell(reference)});
    }
    delivery_->picked = {{"year.xlsx", ExcelService::encode({table})}};
    int reloads = 0;
    const Subscription listed = container_->listen(receiptsProvider, [&](const auto& next) {
        // Only settled values are counted: the loading state on the way to a new list is not an
        // update.
        reloads += next.hasValue() && !next.isLoading() ? 1 : 0;
    });
    test::await(container_->future(receiptsProvider));
    // The first load of the list has been waited for and is dropped from the count, so what
    // remains comes from the import alone.
    reloads = 0;

    test::await(flow_->importFiles());

    ASSERT_EQ(screen_->log.size(), 3);
    // The run opens with all 451 drafts. The last report speaks of 450, since the repeated
    // reference was taken out before writing.
    EXPECT_EQ(screen_->log[1], u"progress: جاري حفظ الإيصالات…\n0 من 451"_s);
    EXPECT_EQ(screen_->log[2], u"message: تم حفظ 450 إيصالات · تم تجاهل 1 برقم مرجع محفوظ من قبل"_s);
    // Counted on the way, up to all that were written.
    ASSERT_GE(screen_->reports.size(), 3);
    EXPECT_EQ(screen_->reports.last(), (ScanProgress{u"جاري حفظ الإيصالات…\n450 من 450"_s, 1.0}));
    // Progress may stand still but must not go back; a report without a fraction counts as zero.
    for (qsizetype i = 1; i < screen_->reports.size(); ++i)
        EXPECT_GE(screen_->reports[i].fraction.value_or(0), screen_->reports[i - 1].fraction.value_or(0));
    EXPECT_EQ(savedReferences().size(), 450);
    // One update of the list for the whole write (the rows of the month that lie in March).
    EXPECT_EQ(reloads, 1);
}

TEST_F(ReceiptImportFlowTest, FilesGoOneAfterAnotherEachAfterItsPositionAndAFailureDoesNotStopTheRest) {
    // Three sheets without a header row: three warnings, of which the message shows two.
    const QList<ExportTable> noHeaders{sheet("A", {"x"}), sheet("B", {"y"}), sheet("C", {"z"})};
    // This PDF holds a single receipt, so it goes to the form and not to the review.
    const QByteArray receipt = fixture("receipts-reportlab.pdf");
    delivery_->picked = {
        {"receipt.pdf", receipt}, {"broken.xlsx", "not a workbook"}, {"notes.xlsx", ExcelService::encode(noHeaders)}};

    test::await(flow_->importFiles());

    const QString reading = u"progress: جاري قراءة الملف…"_s;
    // With several files each gets its position first, then its reading run, then its result. The
    // broken workbook adds its error and the third file still follows. The last message names
    // sheets A and B and leaves out C.
    EXPECT_EQ(
        screen_->log,
        QStringList({u"message: ملف 1 من 3: receipt.pdf"_s, reading, u"message: ملف 2 من 3: broken.xlsx"_s, reading,
                     u"message: "_s + ImportFileException::badSpreadsheet().message(),
                     u"message: ملف 3 من 3: notes.xlsx"_s, reading,
                     u"message: لم يُعثر على إيصالات في الملف. الورقة \"A\": لا يوجد صف عناوين فيه التاريخ والمبلغ. "
                     u"الورقة \"B\": لا يوجد صف عناوين فيه التاريخ والمبلغ."_s}));
    // The one receipt of the PDF went to the form with the file, which is kept for the saved receipt.
    ASSERT_EQ(screen_->forms.size(), 1);
    EXPECT_EQ(screen_->forms.first().first.amount, 1250);
    EXPECT_EQ(screen_->forms.first().second, receipt);
    const QSet<QString> kept = files_->ids();
    // Checked before the set is read, since an empty one has no first element.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(files_->read(*kept.begin()), receipt);
}

TEST_F(ReceiptImportFlowTest, APdfThatCannotBeKeptIsTheMessageLeftAfterTheCount) {
    // Two receipts in one PDF go to the review, so it is the flow itself that asks for the file to
    // be kept, not the form.
    const QByteArray pdf = receiptPdf({{"Transfer receipt", "Amount: EGP 120.00", "Reference No: 55510001"},
                                       {"Transfer receipt", "Amount: EGP 80.00", "Reference No: 55520002"}});
    delivery_->picked = {{"two.pdf", pdf}};
    QFile blocker(path("support"));  // a file where the kept files' folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    test::await(flow_->importFiles());

    // The receipts stay saved although their file could not be kept.
    EXPECT_EQ(savedReferences(), QStringList({"55510001", "55520002"}));
    ASSERT_FALSE(screen_->log.isEmpty());
    // The first entry, the reading run, is skipped. The order of the other two matters: the
    // warning comes after the count, so it is the last thing said.
    EXPECT_EQ(screen_->log.mid(1), QStringList({u"message: تم حفظ 2 إيصالات"_s, u"message: "_s + kPdfNotKept}));
}

TEST_F(ReceiptImportFlowTest, NothingIsSavedWhenThePickIsCancelledTheReviewDismissedOrTheScreenGone) {
    // The delivery has no files set at this point, which stands for a cancelled pick: not even a
    // progress run may start.
    test::await(flow_->importFiles());  // nothing picked
    EXPECT_TRUE(screen_->log.isEmpty());

    auto dismiss = [](QWidget*, ProviderContainer&,
                      QList<ReceiptDraft>) -> QCoro::Task<std::optional<QList<ExpenseReceipt>>> {
        co_return std::nullopt;
    };
    ReceiptImportFlow dismissed(*screen_, dismiss);
    delivery_->picked = {{"march.xlsx", payments({{"100", "R1"}, {"200", "R2"}})}};
    test::await(dismissed.importFiles());
    // The file was read, and after the dismissed review there is neither a message nor a saving
    // run.
    EXPECT_EQ(screen_->log, QStringList{u"progress: جاري قراءة الملف…"_s});
    EXPECT_TRUE(savedReferences().isEmpty());

    // The screen closed while the review was open: the flow stops without touching it.
    auto closeScreen = [this](QWidget*, ProviderContainer&,
                              QList<ReceiptDraft> drafts) -> QCoro::Task<std::optional<QList<ExpenseReceipt>>> {
        // The screen is destroyed while the flow waits for the review's answer, just as when the
        // user closes it with the dialog open.
        screen_.reset();
        // The drafts are still returned as chosen, so an empty store can only mean that the flow
        // noticed the missing screen and not that there was nothing to save.
        return tickAll(nullptr, *container_, std::move(drafts));
    };
    ReceiptImportFlow closing(*screen_, closeScreen);
    delivery_->picked = {{"april.xlsx", payments({{"300", "R3"}, {"400", "R4"}})}};
    test::await(closing.importFiles());
    EXPECT_FALSE(screen_);
    EXPECT_TRUE(savedReferences().isEmpty());
}

}  // namespace
}  // namespace tarvesk
