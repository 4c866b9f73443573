/*
 * Runs one set of checks on AppDatabase over two real files, one opened through SyncDatabase and
 * one through DatabaseHelper, so that callers can count on the same behaviour from both. SetUp
 * leaves an open handle in db_, and the small helpers await each coroutine so that a test reads as
 * plain steps. Tests write through the handle and often read back with raw SQL, which also shows
 * rows that query() hides. Transaction tests pass a coroutine that works on the handle it is
 * given. The sides part on deletion: the synced one marks a row, the other drops it. A synced-only
 * suite at the end covers restoring a marked row.
 */
#include "base/data/database/app_database.h"
#include "base/core/errors/app_errors.h"
#include "base/data/database/database_helper.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"
#include "tests/support/temp_dir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <stdexcept>

namespace tarvesk {
namespace {

// Test parameter. A test branches on it only where the two sides are meant to differ; whatever it
// checks outside such a branch has to hold for both.
enum class Side { Synced, Legacy };

// One AppDatabase over a real file of either kind, both holding the receipts module's tables.
class AppDatabaseTest : public test::TempDirTest, public ::testing::WithParamInterface<Side> {
protected:
    // Fills exactly one of synced_ and helper_ and takes db_ from it, so the test bodies need not
    // know which side they run on.
    void SetUp() override {
        if (GetParam() == Side::Synced) {
            synced_ = test::await(SyncDatabase::open(path("sync.sqlite"), "key",
                                                     sessionSchema({"can_view_receipts"}, ReceiptDb::syncedTables())));
            db_ = AppDatabase(*synced_);
        } else {
            helper_ = std::make_unique<DatabaseHelper>(QList<LocalTable>{ReceiptDb::localTable()}, path("old.db"));
            db_ = test::await(helper_->database());
        }
    }
    // Closing goes through db_ on either side, while the object the handle came from still exists.
    void TearDown() override { test::await(db_.close()); }

    // Bypasses the live-row filter: on the synced side soft-deleted rows show up here too.
    SqlRows raw(const QString& sql, const QVariantList& args = {}) { return test::await(db_.rawQuery(sql, args)); }
    QString insert(const QVariantMap& row) { return test::await(db_.insert("expenses_receipts", row)); }
    // Sorted by id, so comparing id lists does not depend on the order of insertion. Leaving out
    // soft-deleted rows is the work of query(), not of the where text passed in.
    SqlRows live(const QString& where, const QVariantList& args = {}) {
        return test::await(db_.query("expenses_receipts", where, args, "id"));
    }
    QStringList ids(const SqlRows& rows) {
        QStringList out;
        for (const SqlRow& row : rows) out << row["id"].toString();
        return out;
    }
    // Counts soft-deleted rows as well, which lets a test tell a revived row from a second one.
    qint64 count() { return raw("SELECT count(*) AS c FROM expenses_receipts")[0]["c"].toLongLong(); }

    // Both owners are declared before db_. Members are destroyed in reverse order, so the handle
    // goes before the object it was made from.
    std::unique_ptr<SyncDatabase> synced_;
    std::unique_ptr<DatabaseHelper> helper_;
    AppDatabase db_;
};

// An absent id and a null id are treated alike: both get a generated one, and insert returns
// whichever id the row ended up with.
TEST_P(AppDatabaseTest, InsertKeepsAGivenIdAndOtherwiseMakesAUuidV4) {
    // The third group must start with 4, the UUID version, and the fourth with 8, 9, a or b, the
    // variant. Upper-case hex digits would not match.
    const QRegularExpression v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_EQ(insert({{"id", "mine"}, {"amount", 5.5}}), "mine");
    const QString missing = insert({{"amount", 1}});
    const QString null = insert({{"id", QVariant()}, {"amount", 2}});
    EXPECT_TRUE(v4.match(missing).hasMatch()) << missing.toStdString();
    EXPECT_TRUE(v4.match(null).hasMatch()) << null.toStdString();
    EXPECT_NE(missing, null);
    // The returned id must be the stored one: looking it up finds the amount 2 that went in with
    // the null id.
    EXPECT_EQ(raw("SELECT amount FROM expenses_receipts WHERE id = ?", {null})[0]["amount"].toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(live("id = ?", {"mine"})[0]["amount"].toDouble(), 5.5);
}

// SQLite itself reports on each argument: typeof gives the storage class it was bound as and hex
// its bytes. Hex digits are plain ASCII, so a NUL or half a surrogate pair cannot be changed on
// the way back and blur the comparison.
TEST_P(AppDatabaseTest, ArgumentsArriveAsTheirTypesAndTextsAsTheirUtf8) {
    // Several texts of one statement share one buffer: each must keep its own bytes, between and after
    // values of other kinds.
    const QString lone = QString(QChar(0xD800)) + "x";
    // A null QString and an empty one both have to arrive as empty text; only QVariant() becomes
    // NULL. The explicit lengths 10 and 7 keep the NUL bytes inside the data. The last text takes
    // 600 bytes in UTF-8, two for each of its 300 letters, so a length counted in QChars would cut
    // it in half.
    const QList<QVariant> args{QString(),
                               QStringLiteral(""),
                               QStringLiteral("ascii"),
                               QStringLiteral(u"عربي ١٢٣"),
                               QStringLiteral(u"id-7 عربي"),
                               QString::fromUtf8("\xf0\x9f\x98\x80 emoji"),
                               qlonglong(-7),
                               QString::fromUtf8("nul\0inside", 10),
                               QByteArray("\x00\xff blob", 7),
                               lone,
                               QStringLiteral("ends on a half") + QChar(0xD83D),
                               QVariant(),
                               2.5,
                               QString(300, QChar(0x0628))};
    QStringList selects;
    // Each argument is used twice through its numbered parameter, so 14 arguments give 28 columns.
    // The columns have no alias; the loop below finds them by their expression text, such as
    // hex(?3).
    for (qsizetype i = 0; i < args.size(); ++i) selects << QString("typeof(?%1), hex(?%1)").arg(i + 1);
    const SqlRow row = raw("SELECT " + selects.join(", "), args).first();
    for (qsizetype i = 0; i < args.size(); ++i) {
        // The trace shows the index from 0, one less than the parameter number in the column
        // names.
        SCOPED_TRACE(i);
        const QVariant& arg = args[i];
        const QString type = row[QString("typeof(?%1)").arg(i + 1)].toString();
        const QString hex = row[QString("hex(?%1)").arg(i + 1)].toString();
        if (arg.typeId() == QMetaType::QString) {
            EXPECT_EQ(type, "text");
            EXPECT_EQ(hex, QString::fromLatin1(arg.toString().toUtf8().toHex().toUpper()));
        } else if (arg.typeId() == QMetaType::QByteArray) {
            EXPECT_EQ(type, "blob");
            EXPECT_EQ(hex, QString::fromLatin1(arg.toByteArray().toHex().toUpper()));
        }
    }
    // Numbers and the null are outside the byte comparison above, so their storage class is
    // checked here by position: -7 is argument 7, QVariant() is 12 and 2.5 is 13.
    EXPECT_EQ(row["typeof(?7)"].toString(), "integer");
    EXPECT_EQ(row["typeof(?12)"].toString(), "null");
    EXPECT_EQ(row["typeof(?13)"].toString(), "real");
}

// A QVariantMap runs in key order, here amount, category, created_at, date, id, reference_no,
// source, and not in the order written below. With kinds this mixed, a value bound one place off
// shows in the type or the text read back.
TEST_P(AppDatabaseTest, InsertInsideATransactionPutsEachValueInItsOwnColumn) {
    // Bound straight from the map there: every column must get its own value, of its own kind.
    const QVariantMap row{{"reference_no", QString(QChar(0xDC00)) + "ref"},
                          {"amount", 12.5},
                          {"id", "t"},
                          {"category", QStringLiteral(u"وقود")},
                          {"created_at", qlonglong(1'700'000'000'123)},
                          {"date", QVariant()},
                          {"source", 7}};
    // The body holds row by reference, which works because await returns only once the transaction
    // has ended.
    test::await(
        db_.transaction([&row](AppDatabase tx) -> QCoro::Task<void> { co_await tx.insert("expenses_receipts", row); }));
    // If nothing was stored, value(0) gives an empty row, so the expectations fail instead of the
    // access itself. The typeof columns tell a real from an integer and a NULL from an empty text.
    const SqlRow stored = raw("SELECT id, amount, typeof(amount) AS amount_type, category, created_at, "
                              "typeof(date) AS date_type, source, reference_no FROM expenses_receipts")
                              .value(0);
    EXPECT_EQ(stored["id"], QVariant("t"));
    EXPECT_EQ(stored["amount_type"], QVariant("real"));
    EXPECT_DOUBLE_EQ(stored["amount"].toDouble(), 12.5);
    EXPECT_EQ(stored["category"].toString(), QStringLiteral(u"وقود"));
    EXPECT_EQ(stored["created_at"].toLongLong(), 1'700'000'000'123);
    EXPECT_EQ(stored["date_type"], QVariant("null"));
    // The number 7 is compared through its text, which reads the same whether the column keeps it
    // as an integer or as text.
    EXPECT_EQ(stored["source"].toString(), "7");
    // Half a surrogate pair has no UTF-8 form, so the stored text need not equal the original
    // QString. What must agree is what toUtf8 makes of both.
    EXPECT_EQ(stored["reference_no"].toString().toUtf8(), row["reference_no"].toString().toUtf8());
}

// The third argument alone picks the row. The id b among the values neither renames row a nor
// touches row b, so exactly one row turns "new".
TEST_P(AppDatabaseTest, UpdateAddressesTheRowByIdAndIgnoresAnIdInTheValues) {
    insert({{"id", "a"}, {"category", "old"}});
    insert({{"id", "b"}, {"category", "old"}});
    EXPECT_EQ(test::await(db_.update("expenses_receipts", {{"id", "b"}, {"category", "new"}}, {"a"})), 1);
    EXPECT_EQ(raw("SELECT id FROM expenses_receipts WHERE category = 'new'").size(), 1);
    EXPECT_EQ(raw("SELECT category FROM expenses_receipts WHERE id = 'a'")[0]["category"], QVariant("new"));
    // An absent id is not an error; the result just counts 0 rows.
    EXPECT_EQ(test::await(db_.update("expenses_receipts", {{"category", "x"}}, {"absent"})), 0);
}

// A transaction started on a transaction's handle joins it, so there is no partial rollback. The
// outer body writes one row, the inner adds a second and sees both, then throws. The exception
// passes through the outer body uncaught, and neither row remains.
TEST_P(AppDatabaseTest, NestedTransactionJoinsAndItsFailureRollsBackTheOuterOne) {
    auto body = [this](AppDatabase tx) -> QCoro::Task<void> {
        const QVariantMap first{{"id", "outer"}};
        co_await tx.insert("expenses_receipts", first);
        auto inner = [](AppDatabase nested) -> QCoro::Task<void> {
            EXPECT_TRUE(nested.inTransaction());
            const QVariantMap second{{"id", "inner"}};
            co_await nested.insert("expenses_receipts", second);
            // The inner body sees the outer write: it runs in the same transaction.
            const SqlRows seen = co_await nested.rawQuery("SELECT id FROM expenses_receipts");
            EXPECT_EQ(seen.size(), 2);
            throw std::runtime_error("inner failed");
        };
        co_await tx.transaction(std::move(inner));
    };
    EXPECT_THROW(test::await(db_.transaction(std::move(body))), std::runtime_error);
    EXPECT_EQ(count(), 0);

    // What the body returns comes out of transaction(), here the generated id. It also shows that
    // the handle works again after the rollback above.
    auto committed = [](AppDatabase tx) -> QCoro::Task<QString> {
        const QVariantMap row{{"amount", 3}};
        co_return co_await tx.insert("expenses_receipts", row);
    };
    const QString id = test::await(db_.transaction(std::move(committed)));
    EXPECT_EQ(ids(raw("SELECT id FROM expenses_receipts")), QStringList{id});
}

// Row a is committed before the transaction and stays; row b was written inside it before the bad
// statement and has to go with it. The error type reaches the caller unchanged.
TEST_P(AppDatabaseTest, FailingStatementReachesTheCallerAndRollsBackTheTransaction) {
    insert({{"id", "a"}});
    auto body = [](AppDatabase tx) -> QCoro::Task<void> {
        const QVariantMap row{{"id", "b"}};
        co_await tx.insert("expenses_receipts", row);
        co_await tx.execute("INSERT INTO no_such_table (id) VALUES ('x')");
    };
    EXPECT_THROW(test::await(db_.transaction(std::move(body))), SqliteError);
    EXPECT_EQ(ids(raw("SELECT id FROM expenses_receipts")), QStringList{"a"});
}

// Each failing call hands two values to a statement with one placeholder. The failure must come
// back as an exception from execute inside a transaction, and from rawQuery and forEachRow both
// inside and outside one; a call that never completed would leave the await waiting for good.
TEST_P(AppDatabaseTest, ArgumentsTheStatementCannotTakeFailInsteadOfHanging) {
    auto body = [](AppDatabase tx) -> QCoro::Task<void> {
        const QVariantList tooMany{QStringLiteral("x"), QStringLiteral("y")};
        co_await tx.execute("INSERT INTO expenses_receipts (id) VALUES (?)", tooMany);
    };
    EXPECT_ANY_THROW(test::await(db_.transaction(std::move(body))));
    const QVariantList tooMany{1, 2};
    EXPECT_ANY_THROW(test::await(db_.rawQuery("SELECT ?", tooMany)));
    const auto visit = [](const SqlRowView&) {};
    EXPECT_ANY_THROW(test::await(db_.forEachRow("SELECT ?", tooMany, visit)));
    auto reads = [&tooMany, &visit](AppDatabase tx) -> QCoro::Task<void> {
        // A good read first, so the transaction has already done work when the bad statement
        // arrives.
        co_await tx.rawQuery("SELECT 1");
        co_await tx.forEachRow("SELECT ?", tooMany, visit);
    };
    EXPECT_ANY_THROW(test::await(db_.transaction(std::move(reads))));
    auto queried = [&tooMany](AppDatabase tx) -> QCoro::Task<void> {
        co_await tx.rawQuery("SELECT ?", tooMany);
    };
    EXPECT_ANY_THROW(test::await(db_.transaction(std::move(queried))));
    // No row came from the failed insert, and the database still answers after five failures.
    EXPECT_EQ(count(), 0);
}

// A copy of the handle can outlive the transaction it belonged to. Using it then throws StateError
// instead of quietly running the statement outside any transaction.
TEST_P(AppDatabaseTest, ValueHandedToATransactionIsUnusableAfterwards) {
    std::optional<AppDatabase> kept;
    auto body = [&kept](AppDatabase tx) -> QCoro::Task<void> {
        kept = tx;
        co_return;
    };
    test::await(db_.transaction(std::move(body)));
    EXPECT_THROW(test::await(kept->rawQuery("SELECT 1")), StateError);
}

// Dates in ISO form compare as text in calendar order. The condition keeps b and c, the descending
// order puts c first and the limit of 1 leaves only c.
TEST_P(AppDatabaseTest, RawQueryWithoutArgumentsAndQueryWithOrderAndLimit) {
    insert({{"id", "b"}, {"date", "2026-01-02"}});
    insert({{"id", "a"}, {"date", "2026-01-01"}});
    insert({{"id", "c"}, {"date", "2026-01-03"}});
    EXPECT_EQ(raw("SELECT count(*) AS c FROM expenses_receipts")[0]["c"].toInt(), 3);
    const SqlRows rows = test::await(db_.query("expenses_receipts", "date >= ?", {"2026-01-02"}, "date DESC", 1));
    EXPECT_EQ(ids(rows), QStringList{"c"});
}

TEST_P(AppDatabaseTest, ForEachRowHandsEveryRowInPlaceAndPassesAFailureOn) {
    insert({{"id", "b"}, {"category", "مصروف"}, {"amount", 2}});
    insert({{"id", "a"}, {"category", QVariant()}, {"amount", 1}});
    QStringList seen;
    // Columns are addressed by their place in the SELECT, from 0: value(0) is the id and text(1)
    // the category. A null column gives no text at all, which keeps it apart from an empty one.
    // The bytes are copied into a QString before the visitor returns, so nothing of the view is
    // kept.
    const auto collect = [&seen](const SqlRowView& row) {
        const std::optional<QByteArrayView> category = row.text(1);
        seen << row.value(0).toString() + "=" + (category ? QString::fromUtf8(*category) : QString("null")) + "/" +
                    QString::number(row.columnCount());
    };
    const QString sql = "SELECT id, category, amount FROM expenses_receipts ORDER BY id";
    test::await(db_.forEachRow(sql, {}, collect));
    EXPECT_EQ(seen, QStringList({"a=null/3", "b=مصروف/3"}));

    // Inside a transaction the rows are the transaction's own, its uncommitted write included.
    seen.clear();
    test::await(db_.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        const QVariantMap row{{"id", "c"}, {"category", "x"}};
        co_await tx.insert("expenses_receipts", row);
        co_await tx.forEachRow(sql, {}, collect);
    }));
    EXPECT_EQ(seen.size(), 3);

    // An exception thrown by the visitor comes through as itself, while a statement SQLite refuses
    // gives SqliteError.
    const auto fail = [](const SqlRowView&) { throw std::runtime_error("visitor failed"); };
    EXPECT_THROW(test::await(db_.forEachRow(sql, {}, fail)), std::runtime_error);
    EXPECT_THROW(test::await(db_.forEachRow("SELECT id FROM no_such_table", {}, collect)), SqliteError);
    EXPECT_EQ(count(), 3);  // and the database goes on serving
}

// In SQL, AND binds tighter than OR. A where text joined to the deleted_at condition without
// parentheses of its own would let one alternative escape it, and the deleted row a would show up
// among the live ones.
TEST_P(AppDatabaseTest, DeleteIsSoftOnlyOnTheSyncedSide) {
    insert({{"id", "a"}, {"category", "x"}});
    insert({{"id", "b"}, {"category", "y"}});
    // The deletion is stamped with the current time in milliseconds, so the test can only bracket
    // it between a reading before the call and one after.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(test::await(db_.remove("expenses_receipts", {"a"})), 1);

    // Alternatives joined by OR stay inside the live-row filter.
    EXPECT_EQ(ids(live("category = 'x' OR category = 'y'")), QStringList{"b"});
    // Read with raw SQL, because query() would hide the marked row and both sides would look
    // alike.
    const SqlRows left = raw("SELECT id, deleted_at FROM expenses_receipts WHERE id = 'a'");
    if (GetParam() == Side::Legacy) {
        EXPECT_TRUE(left.isEmpty());
        return;
    }
    ASSERT_EQ(left.size(), 1);
    EXPECT_GE(left[0]["deleted_at"].toLongLong(), before);
    EXPECT_LE(left[0]["deleted_at"].toLongLong(), QDateTime::currentMSecsSinceEpoch());

    // Updating the soft-deleted row counts no live row but still writes.
    EXPECT_EQ(test::await(db_.update("expenses_receipts", {{"category", "z"}}, {"a"})), 0);
    EXPECT_EQ(raw("SELECT category FROM expenses_receipts WHERE id = 'a'")[0]["category"], QVariant("z"));
    // Removing a row that is already marked finds no live row, hence 0.
    EXPECT_EQ(test::await(db_.remove("expenses_receipts", {"a"})), 0);
}

// Both sides have a deleted_at column, written here like any other value, but only the synced side
// reads it as a deletion.
TEST_P(AppDatabaseTest, QueryFiltersDeletedRowsOnlyOnTheSyncedSide) {
    insert({{"id", "gone"}, {"deleted_at", 5}});
    insert({{"id", "here"}});
    const QStringList expected = GetParam() == Side::Synced ? QStringList{"here"} : QStringList{"gone", "here"};
    EXPECT_EQ(ids(live("1 = 1")), expected);
}

// The last argument names the runs Synced and Legacy; without it they would be told apart only by
// an index.
INSTANTIATE_TEST_SUITE_P(BothStores, AppDatabaseTest, ::testing::Values(Side::Synced, Side::Legacy),
                         [](const auto& info) { return info.param == Side::Synced ? "Synced" : "Legacy"; });

// A suite of its own, so that it can be instantiated with Synced alone; the fixture is inherited
// unchanged.
class SyncedAppDatabaseTest : public AppDatabaseTest {};

// Inserting under the id of a soft-deleted row brings that row back instead of failing on the
// taken id. The values do not mention deleted_at, yet it has to be empty afterwards, and count()
// stays at 1 because no second row is added.
TEST_P(SyncedAppDatabaseTest, WritingASoftDeletedRowAgainRestoresItWhole) {
    insert({{"id", "r"}, {"amount", 9.5}, {"category", "food"}, {"reference_no", "REF"}});
    test::await(db_.remove("expenses_receipts", {"r"}));
    ASSERT_TRUE(live("id = 'r'").isEmpty());

    // The receipts screen undoes a deletion by inserting the whole row again under its id.
    insert({{"id", "r"}, {"amount", 9.5}, {"category", "food"}, {"reference_no", "REF"}});
    const SqlRows rows = live("id = 'r'");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["category"], QVariant("food"));
    EXPECT_FALSE(rows[0]["deleted_at"].isValid());
    EXPECT_EQ(count(), 1);

    // The server learns the restore as a whole new row without deleted_at.
    const SqlRows queued = raw("SELECT data FROM ps_crud ORDER BY id DESC LIMIT 1");
    // The newest queue entry belongs to the last insert. Its data is JSON holding the operation,
    // the id and, under a data key of its own, the columns.
    const QJsonObject change = QJsonDocument::fromJson(queued[0]["data"].toString().toUtf8()).object();
    EXPECT_EQ(change["op"].toString(), "PUT");
    EXPECT_EQ(change["id"].toString(), "r");
    EXPECT_FALSE(change["data"].toObject().contains("deleted_at"));
    EXPECT_EQ(change["data"].toObject()["reference_no"].toString(), "REF");
}

INSTANTIATE_TEST_SUITE_P(SyncedOnly, SyncedAppDatabaseTest, ::testing::Values(Side::Synced));

}  // namespace
}  // namespace tarvesk
