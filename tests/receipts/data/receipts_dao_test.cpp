/*
 * Runs the receipts DAO against a real synced database. SetUp opens the database, the add helpers
 * write rows straight into it with SQL, and the tests read back through dao_. The DAO gets its
 * database from a lambda that counts its calls in opened_, which lets a test show that a method
 * gave up before asking for one. Soft deletion runs through several tests: a row with deleted_at
 * set stays in the table but must drop out of lists, look-ups and counts.
 */
#include "receipts/data/receipts_dao.h"

#include "base/core/errors/app_errors.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"
#include "tests/support/synced_database_test.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// The session's encrypted synced database with the receipts tables.
class ReceiptsDaoTest : public test::SyncedDatabaseTest {
protected:
    // The schema given here must hold the receipts tables, since the helpers insert into them. db_
    // wraps what sync_ holds, so sync_ is opened first.
    void SetUp() override {
        sync_ = test::await(SyncDatabase::open(path(QStringLiteral("session.sqlite")), QStringLiteral("k3y"),
                                               sessionSchema({}, ReceiptDb::syncedTables())));
        db_ = AppDatabase(*sync_);
    }

    // A receipt row as replication would bring it.
    void addReceipt(const QString& id, const QString& day, double amount, const QVariant& category = "",
                    const QVariant& reference = "", const QVariant& imageId = QVariant(),
                    const QVariant& currency = "EGP", const QVariant& deletedAt = QVariant()) {
        // An empty QVariant stands for NULL, which is not the same as empty text: by default
        // image_id and deleted_at are NULL, so the row is live and has no photo.
        exec(
            "INSERT INTO expenses_receipts (id, amount, currency, date, reference_no, category, image_id, source, "
            "created_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'manual', 1, ?)",
            {id, amount, currency, day, reference, category, imageId, deletedAt});
    }
    void addImage(const QString& id, const QString& upload, const QString& ocr, qint64 createdAt) {
        exec(
            "INSERT INTO receipt_images (id, storage_path, upload_status, ocr_status, created_at) VALUES (?, ?, ?, ?, ?)",
            {id, "u/" + id + ".jpg", upload, ocr, createdAt});
    }
    static QStringList idsOf(const QList<ExpenseReceipt>& receipts) {
        QStringList ids;
        for (const ExpenseReceipt& r : receipts) ids << r.id.value_or("?");
        return ids;
    }

    int opened_ = 0;
    // The lambda reads db_ when the DAO calls it, not when dao_ is built, so it gets the database
    // that SetUp has put there by then.
    ReceiptsDao dao_{[this]() -> QCoro::Task<AppDatabase> {
        ++opened_;
        co_return db_;
    }};
};

TEST_F(ReceiptsDaoTest, RangeIsInclusiveNewestFirstThenIdDescendingAndLeavesOutDeletedAndUnreadableRows) {
    addReceipt("a", "2026-03-31", 1);
    addReceipt("b", "2026-03-31", 2);
    addReceipt("c", "2026-03-01", 3);
    addReceipt("before", "2026-02-28", 4);
    addReceipt("gone", "2026-03-10", 5, "", "", QVariant(), "EGP", qlonglong(9));
    // Another device's row whose date does not parse: left out, the others still listed.
    exec("INSERT INTO expenses_receipts (id, amount, date, created_at) VALUES ('bad', 1, '2026-03', 1)");
    // a and b share a day, so the higher id b comes first; c sits on the first day of the range
    // and still counts.
    EXPECT_EQ(idsOf(test::await(dao_.getReceiptsInRange(QDate(2026, 3, 1), QDate(2026, 3, 31)))),
              QStringList({"b", "a", "c"}));
}

TEST_F(ReceiptsDaoTest, RestoreBringsASoftDeletedReceiptBackUnderItsIdEverywhere) {
    addImage("img", "uploaded", "none", 1);
    ExpenseReceipt receipt = ExpenseReceipt::create(20, "EGP", QDate(2026, 3, 5), "R-1", "fuel", "", "", QString("img"),
                                                    "", ReceiptSource::manual);
    receipt.id = "ignored";
    const ExpenseReceipt saved = test::await(dao_.insertReceipt(receipt));
    ASSERT_TRUE(saved.id);
    // insertReceipt gives the row an id of its own and ignores the one set by the caller.
    EXPECT_NE(*saved.id, "ignored");

    EXPECT_EQ(test::await(dao_.deleteReceipt(*saved.id)), 1);
    EXPECT_TRUE(test::await(dao_.getReceiptsInRange(QDate(2026, 3, 1), QDate(2026, 3, 31))).isEmpty());
    EXPECT_FALSE(test::await(dao_.findReceiptByReference("R-1")).has_value());
    EXPECT_EQ(test::await(dao_.countReceiptsWithImage("img")), 0);
    EXPECT_TRUE(test::await(dao_.getReceiptCategories()).isEmpty());

    test::await(dao_.restoreReceipt(saved));
    const QList<ExpenseReceipt> listed = test::await(dao_.getReceiptsInRange(QDate(2026, 3, 1), QDate(2026, 3, 31)));
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first(), saved);
    // Blanks around the reference are trimmed before the look-up. Comparing the optional with
    // saved also fails when nothing is found.
    EXPECT_EQ(test::await(dao_.findReceiptByReference("  R-1 ")), saved);
    EXPECT_EQ(test::await(dao_.countReceiptsWithImage("img")), 1);
    // Still one row: restoring revives the deleted row and does not insert a second one.
    EXPECT_EQ(count("expenses_receipts"), 1);
}

TEST_F(ReceiptsDaoTest, ABlankReferenceFindsNothingWithoutAQueryAndMatchesAreExact) {
    addReceipt("a", "2026-03-01", 1, "", "abc");
    EXPECT_FALSE(test::await(dao_.findReceiptByReference("   ")).has_value());
    EXPECT_EQ(opened_, 0);
    EXPECT_FALSE(test::await(dao_.findReceiptByReference("ABC")).has_value());
    EXPECT_TRUE(test::await(dao_.findReceiptByReference("abc")).has_value());
}

TEST_F(ReceiptsDaoTest, TheReferenceLookUpCanLeaveOutTheReceiptBeingEdited) {
    addReceipt("a", "2026-03-01", 1, "", "R-9");
    addReceipt("b", "2026-03-02", 2, "", "R-9");
    addReceipt("c", "2026-03-03", 3, "", "R-7");
    const struct {
        QString reference;
        QString except;
        QString found;  // empty: none
    } cases[] = {{"R-9", "a", "b"}, {"R-9", "b", "a"}, {"R-7", "c", ""}, {"R-7", "a", "c"}};
    for (const auto& c : cases) {
        const std::optional<ExpenseReceipt> found = test::await(dao_.findReceiptByReference(c.reference, c.except));
        // Null and empty QStrings compare equal, so a look-up without a match agrees with an empty
        // found. The last case leaves out an id that has another reference, which must not hide c.
        EXPECT_EQ(found ? *found->id : QString(), c.found)
            << c.reference.toStdString() << " " << c.except.toStdString();
    }
}

TEST_F(ReceiptsDaoTest, UpdateWithoutAnIdFailsBeforeTouchingTheDatabase) {
    const ExpenseReceipt unsaved =
        ExpenseReceipt::create(1, "EGP", QDate(2026, 3, 1), "", "", "", "", std::nullopt, "", ReceiptSource::manual);
    // create leaves the id unset, and the error must come before the DAO asks for its database.
    EXPECT_THROW(test::await(dao_.updateReceipt(unsaved)), ArgumentError);
    EXPECT_EQ(opened_, 0);
}

TEST_F(ReceiptsDaoTest, CategoriesMostUsedFirstTiesByTextNeverEmpty) {
    for (const char* id : {"1", "2"}) addReceipt(QString("b") + id, "2026-03-01", 1, "b");
    for (const char* id : {"1", "2"}) addReceipt(QString("a") + id, "2026-03-01", 1, "a");
    for (const char* id : {"1", "2", "3"}) addReceipt(QString("c") + id, "2026-03-01", 1, "c");
    for (const char* id : {"1", "2", "3", "4"}) addReceipt(QString("e") + id, "2026-03-01", 1, "");
    // The blank category has four uses, more than c with three, and is still left out. b was added
    // before a, so insertion order cannot explain why a wins their tie at two.
    EXPECT_EQ(test::await(dao_.getReceiptCategories()), QStringList({"c", "a", "b"}));
}

TEST_F(ReceiptsDaoTest, APhotoUsedByALiveReceiptIsNoPendingRead) {
    addImage("old", "uploaded", "pending", 1);
    addImage("new", "local", "failed", 2);
    addImage("none", "uploaded", "none", 3);
    addReceipt("r", "2026-03-01", 1, "", "", "old");
    QList<ReceiptImageRecord> pending = test::await(dao_.getPendingReads());
    // The photo old is pending, but the live receipt r uses it. A failed reading still counts as
    // pending, even while its photo is only local; an ocr_status of none does not.
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().id, "new");

    test::await(dao_.deleteReceipt("r"));
    pending = test::await(dao_.getPendingReads());
    ASSERT_EQ(pending.size(), 2);
    // With r deleted, old is waiting again; the later created_at puts new before it.
    EXPECT_EQ(pending[0].id, "new");
    EXPECT_EQ(pending[1].id, "old");

    const QMap<QString, UploadStatus> waiting = test::await(dao_.getWaitingUploads());
    EXPECT_EQ(waiting, (QMap<QString, UploadStatus>{{"new", UploadStatus::local}}));
    EXPECT_EQ(test::await(dao_.countImages()), 2);
}

TEST_F(ReceiptsDaoTest, SpendingIsSummedInWholeHundredthsLargestFirst) {
    addReceipt("a", "2026-03-01", 0.1, "food");
    addReceipt("b", "2026-03-02", 0.2, "food");
    addReceipt("c", "2026-03-02", 5, QVariant(), "", QVariant(), QVariant());
    addReceipt("d", "2026-04-01", 100, "food");
    const QList<CategorySpending> lines = test::await(dao_.spendingByCategory(QDate(2026, 3, 1), QDate(2026, 3, 31)));
    ASSERT_EQ(lines.size(), 2);
    // c has NULL as category and currency and is reported under the empty category in EGP. Its 5
    // comes before food's 0.1 + 0.2, summed as 10 + 20 = 30 hundredths; d falls outside the range.
    EXPECT_EQ(lines[0], (CategorySpending{"", 1, "EGP", 5}));
    EXPECT_EQ(lines[1].category, "food");
    EXPECT_EQ(lines[1].count, 2);
    EXPECT_EQ(lines[1].total, 0.3);  // exactly, not 0.30000000000000004
}

}  // namespace
}  // namespace tarvesk
