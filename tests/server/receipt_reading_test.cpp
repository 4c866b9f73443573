#include "tests/server/server_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <cstdlib>

namespace tarvesk::test {
namespace {

QByteArray sampleReceipt() {
    QFile file(QString::fromLocal8Bit(std::getenv("TARVESK_SOURCE_DIR")) +
               QStringLiteral("/tests/receipt_ocr/data/receipt_english.jpg"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The function "read-receipt" of the real server over an uploaded photo.
class ReceiptReadingTest : public ManagerServerTest {
protected:
    void SetUp() override {
        ManagerServerTest::SetUp();
        if (HasFatalFailure()) return;
        managerId_ = userId(QStringLiteral("manager"));
    }
    // A photo row as a device writes it, and its file in the bucket when `uploaded`.
    QString addPhoto(bool uploaded) {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString path = managerId_ + "/" + id + ".jpg";
        if (uploaded) {
            httplib::Client client("127.0.0.1", server_.port());
            httplib::Headers headers{{"apikey", kAnonKey}, {"Authorization", "Bearer " + manager_.toStdString()}};
            const auto result = client.Post(("/storage/v1/object/receipts/" + path).toStdString(), headers,
                                            sampleReceipt().toStdString(), "image/jpeg");
            EXPECT_TRUE(result && result->status == 200);
        }
        const QJsonObject row{{"storage_path", path},
                              {"upload_status", uploaded ? "uploaded" : "local"},
                              {"ocr_status", "pending"},
                              {"created_at", 1},
                              {"created_by", managerId_}};
        EXPECT_EQ(backend().applyChanges({change("receipt_images", id, "PUT", row)}, manager_).status, 200);
        return id;
    }
    Answer read(const QString& id, const QString& token) {
        return backend().post("/functions/v1/read-receipt", QJsonObject{{"image_id", id}}, token);
    }
    QString column(const QString& id, const QString& name) {
        return scalar("SELECT " + name + " FROM receipt_images WHERE id = ?", {id}).toString();
    }
    // Waits for the row to leave "processing".
    QString settledStatus(const QString& id, int ms = 120000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const QString status = column(id, "ocr_status");
            if (status != "processing") return status;
            QThread::msleep(100);
        }
        return "processing";
    }

    QString managerId_;
};

TEST_F(ReceiptReadingTest, ReadsAnUploadedPhotoWithTheProjectsReader) {
    const QString id = addPhoto(true);
    const qlonglong opsBefore = opCount();
    const Answer answer = read(id, manager_);
    ASSERT_EQ(answer.status, 202) << answer.body.toStdString();
    EXPECT_GT(opCount(), opsBefore);  // "processing" replicates like any write
    ASSERT_EQ(settledStatus(id), "done") << column(id, "ocr_error").toStdString();
    const QJsonObject result = QJsonDocument::fromJson(column(id, "ocr_result").toUtf8()).object();
    EXPECT_FALSE(result.value("raw_text").toString().isEmpty());
    const QJsonArray entries = result.value("entries").toArray();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_DOUBLE_EQ(entries.at(0).toObject().value("amount").toDouble(), 76.29);
    EXPECT_EQ(entries.at(0).toObject().value("reference_no").toString(), "740859239722");
}

TEST_F(ReceiptReadingTest, RefusesWhatItCannotRead) {
    const QString local = addPhoto(false);
    const QString uploaded = addPhoto(true);
    struct Case {
        const char* what;
        QString id;
        QString token;
        int status;
        const char* error;
    };
    const QList<Case> cases{
        {"no session", uploaded, QString(), 401, "not_signed_in"},
        {"no finance right", uploaded, backend().tokenOf("supervisor"), 403, "forbidden"},
        {"an unknown photo", QUuid::createUuid().toString(QUuid::WithoutBraces), manager_, 404, "image_not_found"},
        {"a photo not in storage", local, manager_, 409, "image_not_uploaded"},
        {"not a photo id", "../../x", manager_, 400, "invalid_body"},
    };
    for (const Case& c : cases) {
        const Answer answer = read(c.id, c.token);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.object().value("error").toString(), c.error) << c.what << ": " << answer.body.toStdString();
    }
    ASSERT_EQ(read(uploaded, manager_).status, 202);
    const Answer twice = read(uploaded, manager_);
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(twice.object().value("error").toString(), "already_reading");
}

TEST_F(ReceiptReadingTest, WithReadingTurnedOffTheRowFailsAsNotConfigured) {
    const QString id = addPhoto(true);
    server_.stop();
    ASSERT_TRUE(server_.start({"--db", databaseFile(), "--no-reading"})) << server_.output().toStdString();
    Backend again(server_.port());
    ASSERT_EQ(again.post("/functions/v1/read-receipt", QJsonObject{{"image_id", id}}, again.tokenOf("manager")).status,
              202);
    EXPECT_EQ(settledStatus(id, 10000), "failed");
    EXPECT_TRUE(column(id, "ocr_error").startsWith("ai_not_configured:")) << column(id, "ocr_error").toStdString();
}

TEST_F(ReceiptReadingTest, AServerKilledWhileReadingLeavesNoRowProcessing) {
    const QString id = addPhoto(true);
    ASSERT_EQ(read(id, manager_).status, 202);
    server_.kill();  // the reader is still loading its models
    EXPECT_EQ(column(id, "ocr_status"), "processing");
    ASSERT_TRUE(server_.start({"--db", databaseFile()})) << server_.output().toStdString();
    EXPECT_EQ(column(id, "ocr_status"), "failed");
    EXPECT_TRUE(column(id, "ocr_error").startsWith("reading_interrupted:"));
}

}  // namespace
}  // namespace tarvesk::test
