/*
 * Builds backups in memory from one sample of tables and files and reads them back through
 * ZipReader. The checks cover the order of the entries, the exact manifest text, the JSON of the
 * tables and which module files are left out. The static helpers for paths, file names, size
 * labels and table names are tested on their own, without an archive.
 */
#include "base/data/services/backup/backup_service.h"

#include "base/core/errors/app_errors.h"
#include "tests/base/data/services/backup/backup_zip.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace tarvesk {
namespace {

// Sample with one hard case of each sort: a text with quotes and a line break, a null, a table
// without rows, a blob, and a file path that climbs out of its folder. The tests change a copy of
// it.
BackupContents contents() {
    BackupContents c;
    c.flavor = QStringLiteral("admin");
    c.appVersion = QStringLiteral("1.4.0");
    // The 250 milliseconds and the UTC zone both show in the manifest, as "09:30:15.250Z".
    c.createdAt = QDateTime(QDate(2026, 3, 5), QTime(9, 30, 15, 250), Qt::UTC);
    c.tables = {
        BackupTable{QStringLiteral("machines"),
                    {QStringLiteral("id"), QStringLiteral("name_ar"), QStringLiteral("sort_order"),
                     QStringLiteral("ratio"), QStringLiteral("deleted_at")},
                    {{QStringLiteral("m1"), QStringLiteral(u"كوكر \"1\"\n"), qint64(2), 0.5, QVariant()}}},
        BackupTable{QStringLiteral("clients"), {QStringLiteral("id")}, {}},
        BackupTable{QStringLiteral("receipt_images"),
                    {QStringLiteral("zeta"), QStringLiteral("alpha")},
                    {{QByteArray("abc"), QStringLiteral("a")}}},
    };
    // The middle path is one the build must refuse. It leaves two files in the archive and joins
    // the skipped list after the path already there.
    c.files = {BackupFile{QStringLiteral("photos/r1/a.jpg"), QByteArray("jpeg-1")},
               BackupFile{QStringLiteral("photos/../../etc/passwd"), QByteArray("x")},
               BackupFile{QStringLiteral("photos/r1/b.jpg"), QByteArray("jpeg-2")}};
    c.skipped = {QStringLiteral("photos/r2/missing.jpg")};
    return c;
}

TEST(BackupService, WritesTheManifestTablesAndFilesInOrder) {
    const BuiltBackup built = BackupService::build(contents());
    const test::ZipReader zip(built.zip);
    ASSERT_TRUE(zip.valid());
    EXPECT_EQ(zip.names(),
              (QStringList{QStringLiteral("manifest.json"), QStringLiteral("tables/machines.json"),
                           QStringLiteral("tables/clients.json"), QStringLiteral("tables/receipt_images.json"),
                           QStringLiteral("photos/r1/a.jpg"), QStringLiteral("photos/r1/b.jpg")}));
    EXPECT_EQ(zip.method(QStringLiteral("photos/r1/a.jpg")), ZIP_CM_DEFLATE);
    EXPECT_EQ(zip.read(QStringLiteral("photos/r1/b.jpg")), QByteArray("jpeg-2"));

    const QByteArray manifest = zip.read(QStringLiteral("manifest.json"));
    // Compared as text because key order matters here and QJsonObject sorts its keys, which would
    // hide a change. The tables keep the order they were given in, with machines before clients.
    EXPECT_EQ(manifest, QByteArray("{\n"
                                   "  \"format\": 1,\n"
                                   "  \"created_at\": \"2026-03-05T09:30:15.250Z\",\n"
                                   "  \"app\": \"admin\",\n"
                                   "  \"app_version\": \"1.4.0\",\n"
                                   "  \"tables\": {\n"
                                   "    \"machines\": 1,\n"
                                   "    \"clients\": 0,\n"
                                   "    \"receipt_images\": 1\n"
                                   "  },\n"
                                   "  \"files\": 2,\n"
                                   "  \"skipped\": [\n"
                                   "    \"photos/r2/missing.jpg\",\n"
                                   "    \"photos/../../etc/passwd\"\n"
                                   "  ]\n"
                                   "}"));
    EXPECT_EQ(built.skipped.size(), 2);
    EXPECT_EQ(built.files, 2);

    // Columns in their order, values as they are, blobs in Base64; the JSON parses back.
    const QByteArray machines = zip.read(QStringLiteral("tables/machines.json"));
    // The raw start is checked for the same reason: once parsed, the order of the columns is lost.
    EXPECT_TRUE(machines.startsWith("[{\"id\":\"m1\",\"name_ar\":"));
    const QJsonArray rows = QJsonDocument::fromJson(machines).array();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("name_ar")).toString(), QStringLiteral(u"كوكر \"1\"\n"));
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("sort_order")).toInt(), 2);
    EXPECT_TRUE(rows[0].toObject().value(QStringLiteral("deleted_at")).isNull());
    // A table without rows still gets its entry, so a missing entry can't be confused with an
    // empty table.
    EXPECT_EQ(zip.read(QStringLiteral("tables/clients.json")), QByteArray("[]"));
    // The bytes "abc" are YWJj in Base64. Column zeta stays ahead of alpha, so the columns are not
    // sorted by name.
    EXPECT_EQ(zip.read(QStringLiteral("tables/receipt_images.json")),
              QByteArray("[{\"zeta\":\"YWJj\",\"alpha\":\"a\"}]"));
}

TEST(BackupService, ABackupWithoutModulesHasNoFilesAndAnEmptySkippedList) {
    BackupContents c = contents();
    c.files.clear();
    c.skipped.clear();
    const test::ZipReader zip(BackupService::build(c).zip);
    const QJsonObject manifest = QJsonDocument::fromJson(zip.read(QStringLiteral("manifest.json"))).object();
    EXPECT_EQ(manifest.value(QStringLiteral("files")).toInt(), 0);
    EXPECT_EQ(manifest.value(QStringLiteral("skipped")).toArray(), QJsonArray());
    // The manifest and the three tables remain.
    EXPECT_EQ(zip.names().size(), 4);
}

TEST(BackupService, AValueThatIsNoJsonFailsTheBuild) {
    BackupContents c = contents();
    // Index 3 is the ratio column. JSON has no NaN, and the build must fail rather than write some
    // other value in its place.
    c.tables[0].rows[0][3] = std::nan("");
    EXPECT_THROW(BackupService::build(c), AppError);
}

TEST(BackupService, RefusesModulePathsThatAreUnsafeOrTaken) {
    struct Case {
        const char16_t* path;
        bool accepted;
    };
    const Case cases[] = {
        {u"photos/r1/a.jpg", true},
        {u"photos/r1/b.jpg", true},
        {u"photos/R1/A.JPG", false},
        {u"/etc/passwd", false},
        {u"photos/../x", false},
        {u"photos/./x", false},
        {u"photos//x", false},
        {u"photos\\x", false},
        {u"photos/x\u0007", false},
        {u"manifest.json", false},
        {u"tables/roles.json", false},
        {u"Tables/x", false},
        {u"photos/r1/a.jpg/c", false},
        {u"photos", false},
        {u"C:/x", false},
        {u"", false},
        {u"photos/", false},
        {u"صور/إيصال.jpg", true},
    };
    // One set serves all the cases, so their order matters: an accepted path is taken for the rows
    // after it. "photos/R1/A.JPG" then clashes with the first row despite its case,
    // "photos/r1/a.jpg/c" would need a file to be a folder, and "photos" would need a folder to be
    // a file. The manifest and the tables folder are reserved for the backup itself.
    QSet<QString> taken;
    for (const Case& c : cases) {
        EXPECT_EQ(BackupService::acceptPath(QString::fromUtf16(c.path), taken), c.accepted)
            << QString::fromUtf16(c.path).toStdString();
    }
}

TEST(BackupService, NamesAndSizes) {
    // The day is that of the given local time. Converting 23:00 to UTC first would name the file
    // after the 6th in zones west of Greenwich.
    EXPECT_EQ(BackupService::fileName(QDateTime(QDate(2026, 3, 5), QTime(23, 0))),
              QStringLiteral("tarvesk-backup-2026-03-05.zip"));
    // Kilobytes round up, so 1025 bytes are "2 KB". Megabytes have one decimal below ten and none
    // from there on: 15990000 bytes are 15.25 MB, shown as "15 MB". The last case is one byte
    // short of ten, so it keeps its decimal and rounds to "10.0 MB".
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 KB"},         {1025, "2 KB"},      {300000, "293 KB"},
        {1048576, "1.0 MB"}, {15990000, "15 MB"}, {10 * 1048576 - 1, "10.0 MB"},
    };
    for (const auto& [bytes, label] : sizes)
        EXPECT_EQ(BackupService::sizeLabel(bytes), QString::fromLatin1(label)) << bytes;
}

TEST(BackupService, TableNamesAreTheSharedOnesThenRolesThenTheModules) {
    // The two definitions differ in name and in the last flag; the one with the flag set must not
    // appear in the result.
    const QStringList names =
        BackupService::backupTableNames({TableDefinition{QStringLiteral("expenses_receipts"), {}, {}, false},
                                         TableDefinition{QStringLiteral("receipt_drafts_local"), {}, {}, true}});
    EXPECT_FALSE(names.contains(QStringLiteral("local_state")));
    EXPECT_FALSE(names.contains(QStringLiteral("upload_rejections")));
    EXPECT_FALSE(names.contains(QStringLiteral("receipt_drafts_local")));
    ASSERT_GE(names.size(), 3);
    EXPECT_EQ(names.last(), QStringLiteral("expenses_receipts"));
    // With one module table kept, roles has to be second from the end, after the shared tables.
    EXPECT_EQ(names.at(names.size() - 2), QStringLiteral("roles"));
    EXPECT_EQ(names.count(QStringLiteral("roles")), 1);
    EXPECT_TRUE(names.contains(QStringLiteral("machine_sessions")));
}

}  // namespace
}  // namespace tarvesk
