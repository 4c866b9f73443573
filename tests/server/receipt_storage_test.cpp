/*
 * Runs uploads and downloads of receipt photos, and device writes to their rows, over HTTP against
 * a running server. The fixture signs in as the manager, remembers that user's id as the folder
 * name and keeps one HTTP client, so a test only builds a path, sends a body and compares the
 * status. Refusals are also checked on disk by listing the storage folder beside the database,
 * because a correct status alone would not show a leftover file. Column rules go through the
 * change upload call instead, with the rows read back by SQL.
 */
#include "tests/server/server_fixture.h"
#include "tests/support/photo_bytes.h"

#include <QDirIterator>
#include <QUuid>

#include <atomic>
#include <thread>
#include <vector>

namespace tarvesk::test {
namespace {

// Gives the bare 36-character form, since the braces of Qt's default form would end up in object
// paths and row ids.
QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Sizes under 1000 bytes fail the running test. Callers vary the size to tell bodies apart or to
// land exactly on a limit.
QByteArray jpegBytes(qsizetype size = 2000) {
    EXPECT_GE(size, 1000);
    return jpegOfSize(size);
}

// The receipts bucket and the receipt_images column rules, against the real server.
class ReceiptStorageTest : public ManagerServerTest {
protected:
    // A fatal assertion in the base SetUp only returns from that function, so the check stops this
    // one from going on with a server that did not come up. The client is built last because it
    // needs the server's port.
    void SetUp() override {
        ManagerServerTest::SetUp();
        if (HasFatalFailure()) return;
        managerId_ = userId(QStringLiteral("manager"));
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_.port());
    }

    // The path goes into the URL as given, without percent-encoding here, so a case that wants an
    // encoded path spells it out, as with ..%2F.
    Answer upload(const QString& path, const QByteArray& body, const QString& token,
                  const char* contentType = "image/jpeg") {
        httplib::Headers headers{{"apikey", kAnonKey}, {"Authorization", "Bearer " + token.toStdString()}};
        return answerOf(client_->Post(("/storage/v1/object/receipts/" + path).toStdString(), headers,
                                      body.toStdString(), contentType));
    }
    Answer download(const QString& path, const QString& token) {
        return backend().get(("/storage/v1/object/authenticated/receipts/" + path).toStdString(), token);
    }
    // Without a response, a dropped connection for instance, the Answer keeps its defaults and the
    // caller's status comparison fails. A body that is not JSON, such as a photo, leaves json as
    // an empty object while body still holds the raw bytes.
    static Answer answerOf(const httplib::Result& result) {
        Answer a;
        if (!result) return a;
        a.status = result->status;
        a.body = QByteArray::fromStdString(result->body);
        a.json = QJsonDocument::fromJson(a.body).object();
        return a;
    }
    // Walks all levels under the storage folder and includes hidden files, so a temporary file
    // with a leading dot is counted too. A folder that does not exist gives an empty list.
    QStringList storedFiles() {
        QStringList files;
        QDirIterator it(databaseFile() + "-storage", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
        return files;
    }

    QString managerId_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(ReceiptStorageTest, StoresAPhotoOnceAndServesItToFinanceUsers) {
    const QString path = managerId_ + "/" + newUuid() + ".jpg";
    const QByteArray photo = jpegBytes();
    EXPECT_EQ(upload(path, photo, manager_).status, 200);
    // The second body has another size on purpose: the download below must still equal the first
    // photo, which shows that the refused upload replaced nothing.
    const Answer again = upload(path, jpegBytes(3000), manager_);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.object().value("statusCode").toString(), "409");

    const Answer read = download(path, manager_);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, photo);
    EXPECT_EQ(storedFiles().size(), 1);  // no temporary file left behind

    // The name is well formed but was never uploaded, so the answer is 404. The next two reads use
    // the path that does exist, so their 403 and 401 come from who is asking.
    EXPECT_EQ(download(managerId_ + "/" + newUuid() + "_t.jpg", manager_).status, 404);
    const QString supervisor = backend().tokenOf("supervisor");
    EXPECT_EQ(download(path, supervisor).status, 403);
    EXPECT_EQ(download(path, QString()).status, 401);
}

TEST_F(ReceiptStorageTest, RefusesEveryUnsafeUpload) {
    // Shared by the cases below that are refused for their content. It must stay unused until the
    // upload of exactly 8 MiB, which would get 409 if one of them had stored something.
    const QString own = managerId_ + "/" + newUuid() + ".jpg";
    struct Case {
        const char* what;
        QString path;
        QByteArray body;
        const char* contentType;
        int status;
    };
    // The expected status tells which rule refused: 403 for the folder, 400 for the name, 415 for
    // the content or its type, 413 for the size. The limits are probed one step beyond: 1601
    // pixels where 1600 is accepted further down, and 8,388,609 bytes where 8,388,608 is. The
    // announced 16000 x 16000 would be 256 million pixels from a body of 2000 bytes.
    const QList<Case> cases{
        {"another user's folder", userId("supervisor") + "/" + newUuid() + ".jpg", jpegBytes(), "image/jpeg", 403},
        {"a climb out of the bucket", managerId_ + "/../" + newUuid() + ".jpg", jpegBytes(), "image/jpeg", 400},
        {"an encoded climb", "..%2F..%2Fserver.sqlite", jpegBytes(), "image/jpeg", 400},
        {"not a photo name", managerId_ + "/x.jpg", jpegBytes(), "image/jpeg", 400},
        {"a body that is no JPEG", own, QByteArray("<html>not a photo</html>"), "image/jpeg", 415},
        {"a body that only starts as a JPEG", own, QByteArray("\xff\xd8\xff\xe0 and then no photo", 23), "image/jpeg",
         415},
        {"a JPEG cut short", own, jpegOf(noise(320, 240)).left(4000), "image/jpeg", 415},
        {"a JPEG wider than a device's photo", own, jpegOf(halves(1601, 40)), "image/jpeg", 415},
        {"a small JPEG announcing 16000 x 16000", own, announcing(jpegBytes(), 16000, 16000), "image/jpeg", 415},
        {"another media type", own, jpegBytes(), "image/png", 415},
        {"8 MiB and one byte", own, jpegBytes(8 * 1024 * 1024 + 1), "image/jpeg", 413},
    };
    for (const Case& c : cases) EXPECT_EQ(upload(c.path, c.body, manager_, c.contentType).status, c.status) << c.what;
    // Checked before the first accepted upload, while an empty folder is still the right result.
    EXPECT_TRUE(storedFiles().isEmpty());
    EXPECT_EQ(upload(own, jpegBytes(8 * 1024 * 1024), manager_).status, 200);  // exactly 8 MiB is fine
    // As long as a device's photo, portrait or landscape.
    for (const QSize size : {QSize(1600, 1200), QSize(900, 1600)})
        EXPECT_EQ(upload(managerId_ + "/" + newUuid() + ".jpg", jpegOf(halves(size.width(), size.height())), manager_).status,
                  200);
    EXPECT_EQ(upload(managerId_ + "/" + newUuid() + ".jpg", jpegBytes(), backend().tokenOf("supervisor")).status, 403);
}

TEST_F(ReceiptStorageTest, ConcurrentUploadsOfOnePathStoreOneWholeObject) {
    const QString path = managerId_ + "/" + newUuid() + ".jpg";
    std::atomic<int> stored = 0;
    std::atomic<int> conflicts = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&, i] {
            // Each thread has its own client, as a shared one would send the requests one after
            // another and they would not compete for the path.
            httplib::Client client("127.0.0.1", server_.port());
            httplib::Headers headers{{"apikey", kAnonKey}, {"Authorization", "Bearer " + manager_.toStdString()}};
            // Each body has its own length, 200,000 to 200,005 bytes, so the size read back must
            // be one that was really sent.
            const auto result = client.Post(("/storage/v1/object/receipts/" + path).toStdString(), headers,
                                            jpegBytes(200'000 + i).toStdString(), "image/jpeg");
            // A request without a response counts in neither total, so 1 stored and 5 conflicts
            // also proves that all six were answered.
            if (result && result->status == 200) ++stored;
            if (result && result->status == 409) ++conflicts;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(conflicts, 5);
    const Answer read = download(path, manager_);
    EXPECT_GE(read.body.size(), 200'000);
    EXPECT_LT(read.body.size(), 200'006);
    // FF D9 is the JPEG end marker, so the stored photo was not cut off before its end.
    EXPECT_TRUE(read.body.endsWith("\xff\xd9"));
}

TEST_F(ReceiptStorageTest, DevicesWriteOnlyTheirOwnColumnsOfPhotoRows) {
    // Photo rows that exist before the test are counted first, so the final check can ask for
    // exactly one more.
    const int demoPhotos = scalar("SELECT COUNT(*) FROM receipt_images").toInt();
    const QString id = newUuid();
    const QJsonObject row{{"storage_path", managerId_ + "/" + id + ".jpg"},
                          {"thumbnail_storage_path", managerId_ + "/" + id + "_t.jpg"},
                          {"upload_status", "local"},
                          {"ocr_status", "pending"},
                          {"created_at", 1},
                          {"created_by", managerId_}};
    ASSERT_EQ(backend().applyChanges({change("receipt_images", id, "PUT", row)}, manager_).status, 200);
    // The backend's reading result is kept by a later whole-row write of the device.
    query("UPDATE receipt_images SET ocr_status = 'done', ocr_result = '{}' WHERE id = ?", {id});
    // Leaves ocr_status out, as a whole-row write that names it would set it. The result written
    // by SQL above must survive, though the write is a PUT.
    QJsonObject again = row;
    again["upload_status"] = "uploaded";
    again.remove("ocr_status");
    ASSERT_EQ(backend().applyChanges({change("receipt_images", id, "PUT", again)}, manager_).status, 200);
    EXPECT_EQ(scalar("SELECT ocr_result FROM receipt_images WHERE id = ?", {id}).toString(), "{}");
    // A device may set the status back to pending, here from done. The cases below show that it
    // may not set done itself.
    EXPECT_EQ(
        backend().applyChanges({change("receipt_images", id, "PATCH", {{"ocr_status", "pending"}})}, manager_).status,
        200);

    struct Case {
        const char* what;
        QString id;
        QJsonObject data;
        int status;
    };
    // All but the last case aim at the existing row, so their 403 is about the column or its
    // value. The second path case lies in the manager's own folder but carries a different UUID
    // from the row's id, and is refused as well.
    const QList<Case> cases{
        {"a reading result", id, {{"ocr_result", "{\"raw_text\":\"x\"}"}}, 403},
        {"a reading error", id, {{"ocr_error", "ai_error"}}, 403},
        {"a status the backend writes", id, {{"ocr_status", "done"}}, 403},
        {"a path outside the writer's folder", id, {{"storage_path", "../../x.jpg"}}, 403},
        {"another photo's path", id, {{"storage_path", managerId_ + "/" + newUuid() + ".jpg"}}, 403},
        {"an id that is no UUID", "../../x", {{"upload_status", "local"}}, 400},
    };
    for (const Case& c : cases) {
        const Answer answer = backend().applyChanges({change("receipt_images", c.id, "PATCH", c.data)}, manager_);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.toStdString();
    }
    // Still the value of the last accepted PATCH, so the refused done did not reach the row.
    EXPECT_EQ(scalar("SELECT ocr_status FROM receipt_images WHERE id = ?", {id}).toString(), "pending");
    // Two PUTs of one id made one row, and the PATCH with the malformed id made none.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM receipt_images").toInt(), demoPhotos + 1);
}

}  // namespace
}  // namespace tarvesk::test
