/*
 * Runs one real server and two devices signed in as the same manager, and follows a receipt photo
 * from one to the other. The first device's queue takes the photo in, one pump() uploads it, and a
 * second pump() asks the server to read it. Between the two, the changed row has to travel through
 * the server to the second device. Both local databases must end up with the same reading.
 */
#include "receipts/data/receipt_images.h"

#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"
#include "tests/support/local_backend.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/sync_device.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// Two installations of the manager replicating through the real local backend, each with its photo queue.
class ReceiptPhotosSyncTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // The server comes first because the devices are built with its url().
        ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString();
        for (const QString& name : {u"a"_s, u"b"_s}) {
            auto device =
                std::make_unique<test::Device>(path(name + u".sqlite"_s), server_.url(), u"manager"_s,
                                               QStringList{u"can_view_receipts"_s}, ReceiptDb::syncedTables());
            device->connect();
            ReceiptImages::Parts parts{.database = AppDatabase(device->database()),
                                       .backend = &device->backend(),
                                       .store = PhotoStore(path(name + u"-photos"_s)),
                                       .userId = *device->backend().currentUserId(),
                                       .cacheLimit = ReceiptImages::kCacheLimit,
                                       .compress = shrinkPhoto,
                                       .clock = {}};
            queues_.push_back(std::make_unique<ReceiptImages>(std::move(parts)));
            // The queue keeps a pointer to this device's backend. Moving the unique_ptr leaves the
            // device at the same address, so the pointer stays good.
            devices_.push_back(std::move(device));
        }
        ASSERT_TRUE(test::allSynced({devices_[0].get(), devices_[1].get()}));
    }
    void TearDown() override {
        // Queues close while the devices they point into still exist; the reverse order would
        // leave them with a dangling backend.
        for (auto& queue : queues_) test::await(queue->close());
        queues_.clear();
        for (auto& device : devices_) device->disconnect();
        devices_.clear();
    }
    // Gives an empty string while the row has not arrived yet, so it can be polled inside
    // waitFor(). The column name is joined into the SQL because a placeholder can only stand for a
    // value.
    QString column(int device, const QString& id, const QString& name) {
        const SqlRows rows = devices_[device]->rows(u"SELECT "_s + name + u" FROM receipt_images WHERE id = ?"_s, {id});
        return rows.isEmpty() ? QString() : rows.first().value(name).toString();
    }
    // Hands out a copy in the test's folder, so the queue never works on the source picture
    // itself. The copy is flushed when out is destroyed at the return.
    QString receiptPhoto() {
        QFile in(QString::fromLocal8Bit(qgetenv("TARVESK_SOURCE_DIR")) +
                 u"/tests/receipt_ocr/data/receipt_english.jpg"_s);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        const QString file = path(u"receipt.jpg"_s);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.readAll());
        return file;
    }

    test::LocalBackend server_;
    std::vector<std::unique_ptr<test::Device>> devices_;
    std::vector<std::unique_ptr<ReceiptImages>> queues_;
};

TEST_F(ReceiptPhotosSyncTest, APhotoSentForReadingComesBackReadOnBothDevices) {
    // Static because the handler is a plain function pointer and its lambda can capture nothing;
    // cleared because a static outlives a repeated run.
    static QStringList refused;
    refused.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.contains(u"not done yet"_s)) refused << m;
        });
    const QString id = test::await(queues_[0]->adopt(receiptPhoto(), true));
    // The pass that uploads the photo cannot ask for its reading yet: the server learns that the photo
    // is uploaded only when the row's change has been sent. Asking then would be refused and hold the
    // photo back for two minutes.
    test::await(queues_[0]->pump());
    // Seeing the status on B proves that A's change went up to the server and came down again, so
    // the server now knows of the upload.
    ASSERT_TRUE(devices_[1]->waitFor([&] { return column(1, id, u"upload_status"_s) == u"uploaded"_s; }, 30000));
    EXPECT_TRUE(refused.isEmpty()) << refused.join(u" | "_s).toStdString();
    // B was never asked to upload, and finds the thumbnail in storage once.
    EXPECT_FALSE(test::await(queues_[1]->hasPendingUploads()));
    const std::optional<QByteArray> thumb = test::await(queues_[1]->thumbnail(id));
    ASSERT_TRUE(thumb.has_value());
    EXPECT_TRUE(queues_[1]->store().contains(ReceiptImages::thumbnailName(id)));

    // The next pass asks, and the server takes it.
    test::await(queues_[0]->pump());
    EXPECT_TRUE(refused.isEmpty()) << refused.join(u" | "_s).toStdString();
    qInstallMessageHandler(previous);
    for (int device : {0, 1}) {
        ASSERT_TRUE(devices_[device]->waitFor([&] { return column(device, id, u"ocr_status"_s) == u"done"_s; }, 120000))
            << device << ": " << column(device, id, u"ocr_status"_s).toStdString() << " "
            << column(device, id, u"ocr_error"_s).toStdString();
        // Empty or malformed text parses to an empty object, so entries has size 0 and the
        // assertion stops before first() is called.
        const QJsonObject result = QJsonDocument::fromJson(column(device, id, u"ocr_result"_s).toUtf8()).object();
        const QJsonArray entries = result.value(u"entries"_s).toArray();
        ASSERT_EQ(entries.size(), 1);
        EXPECT_DOUBLE_EQ(entries.first().toObject().value(u"amount"_s).toDouble(), 76.29);
    }
}

}  // namespace
}  // namespace tarvesk
