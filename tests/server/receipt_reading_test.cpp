/*
 * Has the real server read receipt photos and follows each reading in its receipt_images row.
 * addPhoto() or addStoredObject() creates the row and, where needed, the stored file; read() asks
 * for the reading, and a 202 comes back before the work is finished. The outcome therefore shows
 * only in ocr_status, which settledStatus() polls straight from the database until it is "done" or
 * "failed". Several tests stop or kill server_ and start it again on the same database file, after
 * which they need a new Backend and a new token.
 */
#include "server/row_store.h"
#include "server/user_accounts.h"
#include "tests/server/server_fixture.h"
#include "tests/support/photo_bytes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <cstdlib>

namespace tarvesk::test {
namespace {

QByteArray sampleReceipt() {
    QFile file(QString::fromLocal8Bit(std::getenv("TARVESK_SOURCE_DIR")) +
               QStringLiteral("/tests/receipt_ocr/data/receipt_english.jpg"));
    // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions that
    // return void. The same holds for the other helpers here that return a value.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// The largest resident size the process has had, in MiB, from /proc.
qint64 peakMiB(qint64 processId) {
    QFile status(QStringLiteral("/proc/%1/status").arg(processId));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line looks like "VmHWM:   409600 kB". mid(6) drops the label, trimming drops the
        // padding and the first word is the number of kB, so this example gives 400.
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    }
    return -1;
}

// The function "read-receipt" of the real server over an uploaded photo.
class ReceiptReadingTest : public ManagerServerTest {
protected:
    void SetUp() override {
        ManagerServerTest::SetUp();
        // A fatal failure in the base class only leaves its own SetUp(), so without this check
        // userId() would be called with no server or database ready.
        if (HasFatalFailure()) return;
        managerId_ = userId(QStringLiteral("manager"));
    }
    // A photo row as a device writes it, and its file in the bucket when `uploaded`.
    // A photo row whose object was put straight into the bucket's folder, as an earlier server that
    // took any body starting as a JPEG would have stored it.
    QString addStoredObject(const QByteArray& bytes) {
        // The row starts as "local" with no object, which gives an id to name the file by. It is
        // changed to "uploaded" only after the file has been written.
        const QString id = addPhoto(false);
        // The bucket's folder lies beside the database file, and below it the path equals the
        // row's storage_path: the manager's id, then the photo's id with ".jpg".
        const QString file = databaseFile() + "-storage/receipts/" + managerId_ + "/" + id + ".jpg";
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        // Without this change the server would refuse the reading as image_not_uploaded. The file
        // object is closed when the function returns, so its bytes are on disk before a caller can
        // ask for the reading.
        const Answer answer = backend().applyChanges(
            {change("receipt_images", id, "PATCH", QJsonObject{{"upload_status", "uploaded"}})}, manager_);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return id;
    }
    QStringList stagedFiles(const QString& folder) {
        // Hidden files count too, so a staged file whose name starts with a dot is not missed. A
        // folder that does not exist gives an empty list.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString addPhoto(bool uploaded) {
        // The same id names the row and the file. The braces are left out because the id becomes
        // part of a path.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString path = managerId_ + "/" + id + ".jpg";
        // The upload goes first, so that a row saying "uploaded" has its object by the time it is
        // written.
        if (uploaded) {
            httplib::Client client("127.0.0.1", server_.port());
            httplib::Headers headers{{"apikey", kAnonKey}, {"Authorization", "Bearer " + manager_.toStdString()}};
            const auto result = client.Post(("/storage/v1/object/receipts/" + path).toStdString(), headers,
                                            sampleReceipt().toStdString(), "image/jpeg");
            // The result is empty when the request itself failed, so it is tested before its
            // status is read.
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
        // A column name cannot be bound as a parameter, so it is joined into the text; the id is
        // bound.
        return scalar("SELECT " + name + " FROM receipt_images WHERE id = ?", {id}).toString();
    }
    // Waits for the row to leave "processing" (and "pending", which a device may write over it).
    QString settledStatus(const QString& id, int ms = 120000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            const QString status = column(id, "ocr_status");
            // "pending" counts as unsettled, so calling this for a photo nobody asked to have read
            // waits out the whole time.
            if (status != "processing" && status != "pending") return status;
            QThread::msleep(100);
        }
        // Returned on a timeout, whatever was seen last, so that a comparison with "done" or
        // "failed" fails.
        return "processing";
    }

    // Fetched in SetUp() before any photo is added, since it is the folder in each storage path
    // and the created_by of each row.
    QString managerId_;
};

TEST_F(ReceiptReadingTest, ReadsAnUploadedPhotoWithTheProjectsReader) {
    const QString id = addPhoto(true);
    // Taken after addPhoto(), whose own row write would otherwise be counted.
    const qlonglong opsBefore = opCount();
    const Answer answer = read(id, manager_);
    ASSERT_EQ(answer.status, 202) << answer.body.toStdString();
    EXPECT_GT(opCount(), opsBefore);  // "processing" replicates like any write
    ASSERT_EQ(settledStatus(id), "done") << column(id, "ocr_error").toStdString();
    // The column holds the result as JSON text. The entry count below is a fatal check because
    // entries.at(0) needs an entry to exist.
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
    // A malformed id must give 400 and a well-formed but unknown one 404, which keeps text such as
    // "../../x" from being treated as a photo's name.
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
    // That this is accepted also shows that the refused requests for the same photo had not
    // started a reading. The repeat follows at once, while the first is still under way.
    ASSERT_EQ(read(uploaded, manager_).status, 202);
    const Answer twice = read(uploaded, manager_);
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(twice.object().value("error").toString(), "already_reading");
}

TEST_F(ReceiptReadingTest, ASuspendedAccountReadsNothingThoughItsRoleKeepsFinance) {
    const QString id = addPhoto(true);
    {
        // Suspended while its access token still runs: the role's module_finance stays, "core" goes.
        server::SqlDatabase db(databaseFile());
        server::ServerSchema schema;
        server::RowStore rows(db);
        // Changed through a separate connection while the server runs, so manager_ remains the
        // token issued before the suspension.
        server::UserAccounts(rows, schema).setActive(userId(u"manager"_s), false);
        rows.flushLog();
    }
    const Answer answer = read(id, manager_);
    // 403 and not 401: the session is still recognised, but the right is gone. The row must stay
    // "pending", so the refusal has to come before the reading is marked as begun.
    EXPECT_EQ(answer.status, 403) << answer.body.toStdString();
    EXPECT_EQ(answer.object().value("error").toString(), "forbidden");
    EXPECT_EQ(column(id, "ocr_status"), "pending");
}

TEST_F(ReceiptReadingTest, WithReadingTurnedOffTheRowFailsAsNotConfigured) {
    const QString id = addPhoto(true);
    // The photo is uploaded before the stop, since that needs a running server. The restart uses
    // the same database file and so finds the row and the object again.
    server_.stop();
    ASSERT_TRUE(server_.start({"--db", databaseFile(), "--no-reading"})) << server_.output().toStdString();
    Backend again(server_.port());
    ASSERT_EQ(again.post("/functions/v1/read-receipt", QJsonObject{{"image_id", id}}, again.tokenOf("manager")).status,
              202);
    // The request was still accepted with 202, so the refusal to read shows only in the row. Ten
    // seconds are enough because no photo is read.
    EXPECT_EQ(settledStatus(id, 10000), "failed");
    EXPECT_TRUE(column(id, "ocr_error").startsWith("ai_not_configured:")) << column(id, "ocr_error").toStdString();
}

TEST_F(ReceiptReadingTest, AServerKilledWhileReadingLeavesNoRowProcessingAndNoStagedPhoto) {
    // The system's temporary folder of the server is one of the test's own, to see what lands there.
    const QString systemTemp = path("system-temp");
    ASSERT_TRUE(QDir().mkpath(systemTemp));
    QProcessEnvironment env = serverEnvironment();
    // Qt takes its temporary folder from TMPDIR on Unix, so a photo staged there instead of in the
    // storage folder would turn up in systemTemp.
    env.insert("TMPDIR", systemTemp);
    const QString id = addPhoto(true);
    server_.stop();
    ASSERT_TRUE(server_.start({"--db", databaseFile()}, env)) << server_.output().toStdString();
    Backend again(server_.port());
    const QString token = again.tokenOf("manager");
    const QString staging = databaseFile() + "-storage/reading";

    ASSERT_EQ(again.post("/functions/v1/read-receipt", QJsonObject{{"image_id", id}}, token).status, 202);
    QElapsedTimer clock;
    clock.start();
    // Ends when a staged file appears, when the row leaves "processing" or after 30 seconds; only
    // the first passes the next check. The short sleep keeps the kill close to the staging, before
    // the reading can finish.
    while (stagedFiles(staging).isEmpty() && column(id, "ocr_status") == "processing" && clock.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_EQ(stagedFiles(staging).size(), 1) << "staged elsewhere: " << stagedFiles(systemTemp).join(", ").toStdString();
    server_.kill();  // the reader is still loading its models
    // Confirms what the kill left behind, a row stuck in "processing" and one staged file.
    // Otherwise the checks after the restart could pass with nothing to clear up.
    EXPECT_EQ(column(id, "ocr_status"), "processing");
    EXPECT_EQ(stagedFiles(staging).size(), 1);

    ASSERT_TRUE(server_.start({"--db", databaseFile()}, env)) << server_.output().toStdString();
    // Read once, without polling: by the time start() returns, the row must have been failed and
    // the staged file removed.
    EXPECT_EQ(column(id, "ocr_status"), "failed");
    EXPECT_TRUE(column(id, "ocr_error").startsWith("reading_interrupted:"));
    EXPECT_TRUE(stagedFiles(staging).isEmpty()) << stagedFiles(staging).join(", ").toStdString();
    EXPECT_TRUE(stagedFiles(systemTemp).isEmpty()) << stagedFiles(systemTemp).join(", ").toStdString();
}

TEST_F(ReceiptReadingTest, AnObjectThatIsNoPhotoWithinBoundsFailsUnreadAndLaterPhotosAreStillRead) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // At four bytes a pixel, 16000 x 16000 needs 1,024,000,000 bytes, about 976 MiB, and 30000 x
    // 30000 about 3433 MiB, while the file itself stays tiny.
    const QByteArray small = jpegOf(halves(64, 48));
    const QList<Case> cases{
        // 976 MiB decoded, under the reader's own limit, from 1 KB
        {"a small JPEG announcing 16000 x 16000", announcing(small, 16000, 16000)},
        {"a body that only starts as a JPEG", QByteArray("\xff\xd8\xff\xe0 and then no photo", 23)},
        {"a JPEG over Qt's allocation limit", announcing(small, 30000, 30000)},
    };
    QStringList ids;
    // All the readings are asked for before any is waited on, so a bad photo must not keep those
    // queued behind it from being settled.
    for (const Case& c : cases) {
        ids << addStoredObject(c.bytes);
        ASSERT_EQ(read(ids.last(), manager_).status, 202) << c.what;
    }
    for (int i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(settledStatus(ids[i], 60000), "failed") << cases[i].what;
        EXPECT_TRUE(column(ids[i], "ocr_error").startsWith("image_unreadable:")) << column(ids[i], "ocr_error").toStdString();
    }
    // Refused from the header: nothing was decoded.
    EXPECT_LT(peakMiB(server_.processId()), 400);

    // Added only after the memory check, because this photo really is decoded and the peak never
    // goes down again. Its success shows that the failures did not end the reading.
    const QString good = addPhoto(true);
    ASSERT_EQ(read(good, manager_).status, 202);
    EXPECT_EQ(settledStatus(good), "done") << column(good, "ocr_error").toStdString();
    // The reading thread ends and the server stops when told to.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(server_.stop(), 0);
    EXPECT_LT(clock.elapsed(), 8000);
}

TEST_F(ReceiptReadingTest, APhotoIsReadOnceAtATimeAndAgainOnlyWhenItsRowAsksAgain) {
    const QString id = addPhoto(true);
    ASSERT_EQ(read(id, manager_).status, 202);
    // A device's "pending" written over "processing" does not queue a second reading.
    ASSERT_EQ(backend().applyChanges({change("receipt_images", id, "PATCH", QJsonObject{{"ocr_status", "pending"}})},
                                     manager_)
                  .status,
              200);
    // The row says "pending" at this point, yet the answer must be 409: the server has to go by
    // the reading under way and not by the column alone.
    const Answer twice = read(id, manager_);
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(twice.object().value("error").toString(), "already_reading");
    ASSERT_EQ(settledStatus(id), "done") << column(id, "ocr_error").toStdString();

    // Asked again while the row holds the reading: answered with it, nothing read.
    for (int i = 0; i < 5; ++i) {
        // Repeating the request is harmless while the row is "done"; the status in the body, not
        // the 202, tells the caller that nothing was started.
        const Answer answer = read(id, manager_);
        EXPECT_EQ(answer.status, 202);
        EXPECT_EQ(answer.object().value("status").toString(), "done");
    }
    EXPECT_EQ(column(id, "ocr_status"), "done");

    // The user asks again: the device writes "pending", and the photo is read again.
    ASSERT_EQ(backend().applyChanges({change("receipt_images", id, "PATCH", QJsonObject{{"ocr_status", "pending"}})},
                                     manager_)
                  .status,
              200);
    // The same request as in the loop above, but now the row says "pending" and no reading is
    // under way, so the body must report "processing".
    const Answer asked = read(id, manager_);
    EXPECT_EQ(asked.status, 202);
    EXPECT_EQ(asked.object().value("status").toString(), "processing");
    EXPECT_EQ(settledStatus(id), "done");
}

}  // namespace
}  // namespace tarvesk::test
