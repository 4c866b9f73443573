/*
 * Seeds a demo plant into a SQLite file in a temporary directory and checks the receipts and
 * receipt photos it holds. The fixture's Store is gone when SetUp returns; each later query opens
 * its own connection to the same file. The first test checks the receipt rows, then follows the
 * paths in the photo rows to the JPEG files in the bucket directory that the seeder was given. The
 * second seeds another database without a bucket and expects the rows but no storage directory.
 */
#include "base/core/ocr/stored_reading.h"
#include "server/demo_seed.h"
#include "server/receipt_bucket.h"
#include "server/sql_database.h"
#include "server/store.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QDir>
#include <QImage>
#include <QSet>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// What the demo plant gives the receipts screens, their dashboard card and the pending reads to show.
class DemoReceiptsTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // sodium_init gives 0 on the first call, 1 when the library is already initialised and -1
        // on failure. The second test in the same process gets the 1, so both values have to pass.
        ASSERT_GE(sodium_init(), 0);
        server::Store store(path(u"demo.sqlite"_s));
        ASSERT_TRUE(server::DemoSeed::run(store, u"pass"_s, path(u"bucket"_s)).has_value());
    }
    QList<server::SqlRow> rows(const QString& sql) {
        server::SqlDatabase db(path(u"demo.sqlite"_s));
        return db.query(sql);
    }
};

TEST_F(DemoReceiptsTest, AMonthOfReceiptsInTwoCurrenciesAndThreePhotosAtEachStage) {
    // ISO dates sort as text in date order, so the comparison below needs no parsing. It is
    // strict: with today at 2026-03-31 the bound is 2026-02-28, and a receipt dated that day would
    // fail.
    const QString monthAgo = QDate::currentDate().addDays(-31).toString(Qt::ISODate);
    const QList<server::SqlRow> receipts =
        rows(u"SELECT currency, category, date, image_id FROM expenses_receipts WHERE deleted_at IS NULL"_s);
    ASSERT_GE(receipts.size(), 20);
    QSet<QString> currencies;
    QSet<QString> categories;
    for (const server::SqlRow& r : receipts) {
        currencies.insert(r.value(0).toString());
        categories.insert(r.value(1).toString());
        EXPECT_GT(r.value(2).toString(), monthAgo);
    }
    EXPECT_EQ(currencies, (QSet<QString>{u"EGP"_s, u"USD"_s}));
    EXPECT_GE(categories.size(), 8);

    const QList<server::SqlRow> photos = rows(
        u"SELECT i.id, i.upload_status, i.ocr_status, i.ocr_result, i.storage_path, i.thumbnail_storage_path,"
        " (SELECT count(*) FROM expenses_receipts r WHERE r.image_id = i.id) FROM receipt_images i ORDER BY i.created_at"_s);
    // The loop below indexes the photos and the expectations together up to three, so another
    // count has to end the test here.
    ASSERT_EQ(photos.size(), 3);
    const server::ReceiptBucket bucket(path(u"bucket"_s));
    struct Expected {
        const char* upload;
        const char* ocr;
        int receipts;
        int drafts;
    };
    // Oldest first: read and saved, read and waiting for review, waiting for its reading. Every one is in
    // storage, so a full backup made on any device holds all three.
    const Expected expected[] = {{"uploaded", "done", 1, 1}, {"uploaded", "done", 0, 2}, {"uploaded", "pending", 0, 0}};
    for (int i = 0; i < 3; ++i) {
        const server::SqlRow& photo = photos.at(i);
        const QString id = photo.value(0).toString();
        EXPECT_EQ(photo.value(1).toString(), QString::fromLatin1(expected[i].upload)) << i;
        EXPECT_EQ(photo.value(2).toString(), QString::fromLatin1(expected[i].ocr)) << i;
        EXPECT_EQ(photo.value(6).toInt(), expected[i].receipts) << i;
        EXPECT_TRUE(server::ReceiptBucket::isPhotoPathOf(photo.value(4).toString(), id)) << i;
        // ocr_result is parsed just for the photos expected to hold drafts; the pending one has no
        // reading to parse.
        if (expected[i].drafts > 0) {
            EXPECT_EQ(ReceiptRead::parse(photo.value(3).toString(), id).drafts.size(), expected[i].drafts) << i;
        }
        // In storage as the photo queue leaves them.
        for (const int column : {4, 5}) {
            // Columns 4 and 5 are the photo and its thumbnail. A missing file ends the test,
            // because the next line dereferences the bytes.
            const std::optional<QByteArray> stored = bucket.read(photo.value(column).toString());
            ASSERT_TRUE(stored.has_value()) << i;
            EXPECT_FALSE(QImage::fromData(*stored, "JPEG").isNull()) << i;
        }
    }
}

TEST_F(DemoReceiptsTest, WithoutABucketTheRowsAreStillSeeded) {
    server::Store store(path(u"plain.sqlite"_s));
    ASSERT_TRUE(server::DemoSeed::run(store, u"pass"_s).has_value());
    server::SqlDatabase db(path(u"plain.sqlite"_s));
    EXPECT_GE(db.query(u"SELECT count(*) FROM expenses_receipts"_s).first().value(0).toInt(), 20);
    EXPECT_FALSE(QDir(path(u"plain.sqlite-storage"_s)).exists());
}

}  // namespace
}  // namespace tarvesk
