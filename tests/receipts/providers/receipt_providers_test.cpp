/*
 * Checks the receipt providers, from plain calculations up to a container over a real encrypted
 * database. Totals, month ranges and list order are tested as functions on values. The notifier
 * tests write through the receipts notifier and read back through the providers or the dao. The
 * reader tests set up OcrRegistry, which is shared by all containers in the process, so they
 * register what they need first and leave no test reader behind. The last test works on files in a
 * temporary folder.
 */
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"

#include "base/core/ocr/fallback_ocr.h"
#include "base/core/state/provider_container.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>

namespace tarvesk {
namespace {

// An empty `id` leaves the receipt as create made it; a given one is set by hand, for tests that
// need to tell receipts apart without saving them.
ExpenseReceipt receipt(double amount, const QString& currency, QDate date, const QString& id = {}) {
    ExpenseReceipt r =
        ExpenseReceipt::create(amount, currency, date, "", "", "", "", std::nullopt, "", ReceiptSource::manual);
    if (!id.isEmpty()) r.id = id;
    return r;
}

TEST(ReceiptTotalsTest, SumsWholeHundredthsPerCurrencyInFirstSeenOrder) {
    const QDate day(2026, 3, 1);
    // Counted in hundredths, EGP is 1999 + 1 = 2000, or 20.0, and USD is 500 + 10 + 20 = 530, or
    // 5.3. The comparison is exact, so rounding left over from adding doubles would fail it. EGP
    // comes first because its receipt does.
    const CurrencyTotals totals =
        totalsByCurrency({receipt(19.99, "EGP", day), receipt(5, "USD", day), receipt(0.01, "EGP", day),
                          receipt(0.1, "USD", day), receipt(0.2, "USD", day)});
    EXPECT_EQ(totals, (CurrencyTotals{{"EGP", 20.0}, {"USD", 5.3}}));
    EXPECT_TRUE(totalsByCurrency({}).isEmpty());
}

TEST(ReceiptRangeTest, TheMonthOfTodayAndTheListKeepsOnlyItsDays) {
    EXPECT_EQ(ReceiptRangeNotifier::monthOf(QDate(2026, 1, 31)), (ReceiptRange{QDate(2026, 1, 1), QDate(2026, 1, 31)}));
    // 2028 is a leap year, so February has to end on the 29th.
    EXPECT_EQ(ReceiptRangeNotifier::monthOf(QDate(2028, 2, 15)), (ReceiptRange{QDate(2028, 2, 1), QDate(2028, 2, 29)}));
    const ReceiptRange march{QDate(2026, 3, 1), QDate(2026, 3, 31)};
    // The April receipt falls out and the one on 31 March stays, since the last day belongs to the
    // range. The newest day comes first, and of the two on 2 March, b comes before a although it
    // was given after it.
    const QList<ExpenseReceipt> arranged = ReceiptsNotifier::arrange(
        {receipt(1, "EGP", QDate(2026, 3, 2), "a"), receipt(1, "EGP", QDate(2026, 4, 1), "out"),
         receipt(1, "EGP", QDate(2026, 3, 2), "b"), receipt(1, "EGP", QDate(2026, 3, 31), "c")},
        march);
    QStringList ids;
    for (const ExpenseReceipt& r : arranged) ids << *r.id;
    EXPECT_EQ(ids, QStringList({"c", "b", "a"}));
}

// A session container over the encrypted synced database with the receipts tables.
class ReceiptsNotifierTest : public test::TempDirTest {
protected:
    void SetUp() override {
        sync_ = test::await(SyncDatabase::open(path("s.sqlite"), "k3y", sessionSchema({}, ReceiptDb::syncedTables())));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(*sync_), QList<LocalTable>{ReceiptDb::localTable()});
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            activeSyncProvider.overrideWithValue(sync_.get()), databaseHelperProvider.overrideWithValue(helper_)});
        // A fixed range keeps the tests from depending on the day they are run.
        container_->read(receiptRangeProvider.notifier())->set(ReceiptRange{QDate(2026, 3, 1), QDate(2026, 3, 31)});
    }
    void TearDown() override {
        // The container holds the raw database pointer and a share of the helper, so it is
        // released before the helper, and the database is closed last.
        container_.reset();
        helper_.reset();
        test::await(sync_->close());
    }
    std::shared_ptr<ReceiptsNotifier> notifier() { return container_->read(receiptsProvider.notifier()); }
    // Also empty while the list has no value, for instance during its first load. The tests wait
    // for the list to load before they rely on it.
    QList<ExpenseReceipt> shown() {
        return container_->read(receiptsProvider).valueOrNull().value_or(QList<ExpenseReceipt>());
    }

    std::unique_ptr<SyncDatabase> sync_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::unique_ptr<ProviderContainer> container_;
};

TEST_F(ReceiptsNotifierTest, WritesShowAtOnceAndOnlyInsideTheRange) {
    test::await(notifier()->future());
    const ExpenseReceipt inMarch = test::await(notifier()->add(receipt(10, "EGP", QDate(2026, 3, 5))));
    ASSERT_TRUE(inMarch.id);
    const ExpenseReceipt inApril = test::await(notifier()->add(receipt(7, "EGP", QDate(2026, 4, 2))));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown().first(), inMarch);
    EXPECT_TRUE(inApril.id);  // saved all the same

    // Only the currency changes and the id stays, so the edit replaces the receipt: the totals
    // show 10.0 under USD and nothing under EGP.
    ExpenseReceipt dollars = inMarch;
    dollars.currency = "USD";
    test::await(notifier()->edit(dollars));
    EXPECT_EQ(container_->read(receiptTotalsProvider), (CurrencyTotals{{"USD", 10.0}}));

    test::await(notifier()->remove(dollars));
    EXPECT_TRUE(shown().isEmpty());
    test::await(notifier()->restore(dollars));
    // The restored receipt equals the removed one in full, its id included.
    EXPECT_EQ(shown(), QList<ExpenseReceipt>({dollars}));
    // This receipt was never saved, and removing it is refused with an error instead of being
    // ignored.
    EXPECT_THROW(test::await(notifier()->remove(receipt(1, "EGP", QDate(2026, 3, 1)))), ArgumentError);
}

TEST_F(ReceiptsNotifierTest, OneWriteReloadsEachListThatDependsOnItOnce) {
    int receiptReloads = 0;
    int pendingReloads = 0;
    int waitingReloads = 0;
    // Counts each change to the loading state, which a reload enters. The inner lambda is generic
    // because the three providers carry different value types.
    const auto counter = [](int& reloads) {
        return [&reloads](const auto& next) { reloads += next.isLoading() ? 1 : 0; };
    };
    const Subscription receipts = container_->listen(receiptsProvider, counter(receiptReloads));
    const Subscription pending = container_->listen(pendingReadsProvider, counter(pendingReloads));
    const Subscription waiting = container_->listen(waitingUploadsProvider, counter(waitingReloads));
    test::await(container_->future(receiptsProvider));
    test::await(container_->future(pendingReadsProvider));
    test::await(container_->future(waitingUploadsProvider));
    // Reloads still running after the first load would be counted against the write, so they get
    // time to settle before the counters go back to zero.
    test::spin(200);
    receiptReloads = pendingReloads = waitingReloads = 0;

    test::await(notifier()->add(receipt(10, "EGP", QDate(2026, 3, 5))));
    // The list shows the write at once; the database's change signal then reloads it.
    EXPECT_EQ(shown().size(), 1);
    // Waits for the end of the reload as well as its start, so that the later checks see a
    // finished list.
    ASSERT_TRUE(
        test::spinUntil([&] { return receiptReloads == 1 && !container_->read(receiptsProvider).isLoading(); }));
    test::spin(300);  // room for a second reload
    EXPECT_EQ(receiptReloads, 1);
    EXPECT_EQ(pendingReloads, 1);
    EXPECT_EQ(waitingReloads, 1);
    EXPECT_EQ(shown().size(), 1);
}

TEST_F(ReceiptsNotifierTest, AddAllWritesEveryReceiptCountingOnThisThread) {
    test::await(notifier()->future());
    QList<ExpenseReceipt> many;
    // The days wrap round within March: i = 30 gives the 31st and i = 31 the 1st again. With the
    // May receipt that makes 351 saved, of which 350 are shown.
    for (int i = 0; i < 350; ++i) many << receipt(i + 1, "EGP", QDate(2026, 3, 1 + i % 31));
    many << receipt(1, "EGP", QDate(2026, 5, 1));  // saved, though outside the range shown
    QList<qsizetype> heard;
    QThread* const home = QThread::currentThread();
    bool elsewhere = false;
    // The callback fills `heard` without a lock, which is sound only if it is called on this
    // thread; `elsewhere` records any call that was not.
    const QList<ExpenseReceipt> saved = test::await(notifier()->addAll(many, [&](qsizetype done) {
        heard << done;
        elsewhere = elsewhere || QThread::currentThread() != home;
    }));
    ASSERT_EQ(saved.size(), 351);
    EXPECT_TRUE(std::all_of(saved.begin(), saved.end(), [](const ExpenseReceipt& r) { return r.id.has_value(); }));
    EXPECT_EQ(shown().size(), 350);
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(heard.isEmpty());
    // The number of calls is left open. What counts is that the figures never go down and end at
    // the full 351.
    EXPECT_EQ(heard.last(), 351);
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    // Asks the dao for the whole year, because the list on show would leave out the receipt in
    // May.
    const QList<ExpenseReceipt> stored = test::await(
        container_->read(receiptsDaoProvider)->getReceiptsInRange(QDate(2026, 1, 1), QDate(2026, 12, 31)));
    EXPECT_EQ(stored.size(), 351);
}

TEST(ReceiptReaderProvidersTest, WithoutRegisteredReadersBothAreTheFallback) {
    // The registry outlives a single test, so it is emptied first rather than assumed empty.
    OcrRegistry::registerReaders({}, {});
    ProviderContainer container;
    for (const auto& reader : {container.read(latinOcrProvider), container.read(arabicOcrProvider)}) {
        EXPECT_FALSE(reader->isAvailable());
        // Caught by hand instead of with EXPECT_THROW, so that the message can be checked too;
        // ADD_FAILURE covers the case where nothing is thrown.
        try {
            test::await(reader->recognize("/tmp/x.jpg"));
            ADD_FAILURE() << "the fallback read something";
        } catch (const UnsupportedOperation& e) {
            EXPECT_EQ(e.message(), QStringLiteral(u"القراءة على الجهاز غير متاحة هنا."));
        }
    }
    try {
        // No session has overridden this provider here, so merely reading it throws.
        container.read(receiptPhotosProvider);
        ADD_FAILURE() << "photos outside a session";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral(u"الصور متاحة بعد تسجيل الدخول فقط."));
    }
}

// A reader holding something to release, to see when the container lets it go.
class CountingReader : public TextOcrService, public ClosableOcr {
public:
    explicit CountingReader(int& closed)
        : closed_(closed) {}
    QCoro::Task<QString> recognize(QString, OcrProgressCallback) override { co_return QString(); }
    QCoro::Task<void> warmUp() override { co_return; }
    bool isAvailable() const override { return true; }
    QCoro::Task<void> close() override {
        ++closed_;
        co_return;
    }

private:
    // Refers to the test's own counter, so the count can still be read once the reader is gone.
    // The counter must outlive the reader.
    int& closed_;
};

TEST(ReceiptReaderProvidersTest, EachContainerGetsItsOwnArabicReaderClosedWithIt) {
    // Declared before both containers, because the second one's reader adds to it when `next` is
    // destroyed at the end of the test.
    int closed = 0;
    OcrRegistry::registerReaders({}, [&closed] { return std::make_shared<CountingReader>(closed); });
    // Held outside the block so that the reader outlives its container. The count of 1 then comes
    // from the container closing it, and a second reader cannot reuse the address and look like
    // the first.
    std::shared_ptr<TextOcrService> first;
    {
        ProviderContainer container;
        first = container.read(arabicOcrProvider);
        EXPECT_TRUE(first->isAvailable());
        EXPECT_EQ(container.read(arabicOcrProvider), first);
    }
    EXPECT_EQ(closed, 1);
    ProviderContainer next;
    EXPECT_NE(next.read(arabicOcrProvider), first);
    // The registered function refers to the local `closed`, so it must not stay in the registry
    // after this test.
    OcrRegistry::registerReaders({}, {});
}

class LocalReceiptFilesTest : public test::TempDirTest {};

TEST_F(LocalReceiptFilesTest, KeepsFilesByUsableIdsOnly) {
    const LocalReceiptFiles files([this] { return root(); });
    EXPECT_TRUE(files.ids().isEmpty());
    // This id would lead out of the folder. It is ignored without an error, and so early that
    // receipt_files is not even created.
    files.keep("../a", "evil");
    EXPECT_FALSE(files.read("../a").has_value());
    EXPECT_FALSE(QDir(root() + "/receipt_files").exists());

    files.keep("c", "pdf-c");
    // Relies on the keep above having made receipt_files. Neither a folder named b.pdf nor a file
    // ending in upper-case .PDF counts as a kept receipt, so ids() gives only c.
    QDir(root() + "/receipt_files").mkdir("b.pdf");
    QFile upper(root() + "/receipt_files/a.PDF");
    ASSERT_TRUE(upper.open(QIODevice::WriteOnly));
    upper.close();
    EXPECT_EQ(files.ids(), QSet<QString>({"c"}));
    EXPECT_EQ(files.read("c"), QByteArray("pdf-c"));
    files.discard("c");
    EXPECT_FALSE(files.read("c").has_value());
}

}  // namespace
}  // namespace tarvesk
