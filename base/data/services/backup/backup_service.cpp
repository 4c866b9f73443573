/*
 * Builds a backup as one zip archive and returns its bytes with the file count and the skipped
 * paths. File paths are filtered first, because the manifest, which is the first entry, records
 * the outcome; tables follow as JSON, then the accepted files. The work happens in a temporary
 * folder, and the finished archive is read into memory before that folder disappears. Archive and
 * file errors surface as one StateError, while a value that JSON cannot hold raises an AppError.
 */
#include "base/data/services/backup/backup_service.h"

#include "base/core/errors/app_errors.h"
#include "base/core/utils/run_off_main_thread.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <zip.h>

#include <cmath>
#include <memory>

namespace tarvesk {

namespace {

// Drops an archive that was not closed, without writing it, when an exception leaves build early.
struct ZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

[[noreturn]] void fail() { throw StateError(BackupService::failureMessage()); }

// A JSON string, UTF-8; escaping touches ASCII only, so the text is encoded once, whole.
void appendText(QByteArray& out, const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += u'"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': escaped += QStringLiteral("\\\""); break;
        case u'\\': escaped += QStringLiteral("\\\\"); break;
        case u'\n': escaped += QStringLiteral("\\n"); break;
        case u'\r': escaped += QStringLiteral("\\r"); break;
        case u'\t': escaped += QStringLiteral("\\t"); break;
        case u'\b': escaped += QStringLiteral("\\b"); break;
        case u'\f': escaped += QStringLiteral("\\f"); break;
        default:
            if (c.unicode() < 0x20)
                escaped += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
            else
                escaped += c;
        }
    }
    escaped += u'"';
    out.append(escaped.toUtf8());
}

void appendValue(QByteArray& out, const QVariant& value) {
    // Tested before the type, because a variant can have a type and still be null.
    if (value.isNull()) {
        out.append("null");
        return;
    }
    switch (value.metaType().id()) {
    // Base64 contains no character that JSON would have to escape, so the quotes are added
    // directly.
    case QMetaType::QByteArray: out.append('"').append(value.toByteArray().toBase64()).append('"'); return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: out.append(QByteArray::number(value.toLongLong())); return;
    case QMetaType::Bool: out.append(value.toBool() ? "true" : "false"); return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no form for NaN or infinity, so such a value stops the whole backup instead of
        // being changed silently.
        if (!std::isfinite(d)) throw AppError(QStringLiteral("Invalid JSON number: ") + QString::number(d));
        // Seventeen significant digits bring back the same double when read; 0.1 is written as
        // 0.10000000000000001.
        out.append(QByteArray::number(d, 'g', 17));
        return;
    }
    case QMetaType::QString: appendText(out, value.toString()); return;
    default:
        throw AppError(QStringLiteral("Value cannot be written as JSON: ") + QString::fromLatin1(value.typeName()));
    }
}

// Writes an array with one object per row. The column names are escaped once and reused for every
// row.
QByteArray tableJson(const BackupTable& table) {
    QList<QByteArray> keys;
    for (const QString& column : table.columns) {
        QByteArray key;
        appendText(key, column);
        keys << key + ':';
    }
    QByteArray out("[");
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        if (r > 0) out.append(',');
        out.append('{');
        const QVariantList& row = table.rows.at(r);
        for (qsizetype c = 0; c < keys.size(); ++c) {
            if (c > 0) out.append(',');
            out.append(keys.at(c));
            // value() gives an invalid variant past the end of a short row, which is written as
            // null: columns id and name with the row [7] give {"id":7,"name":null}. Surplus values
            // are ignored.
            appendValue(out, row.value(c));
        }
        out.append('}');
    }
    out.append(']');
    return out;
}

// Converted to UTC before the Z is added, so 14:00 at UTC+2 is written as 12:00:00.000Z.
QString createdAtText(const QDateTime& at) {
    return at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
}

// Members appear in the order of the calls below, whereas a QJsonObject would sort them by name.
// The last one must pass true, or a trailing comma would make the text invalid JSON.
QByteArray manifestJson(const BackupContents& c, qsizetype files, const QStringList& skipped) {
    QByteArray out("{\n");
    const auto member = [&out](const char* name, const QByteArray& value, bool last = false) {
        out.append("  \"").append(name).append("\": ").append(value).append(last ? "\n" : ",\n");
    };
    const auto text = [](const QString& s) {
        QByteArray b;
        appendText(b, s);
        return b;
    };
    member("format", "1");
    member("created_at", text(createdAtText(c.createdAt)));
    member("app", text(c.flavor));
    member("app_version", text(c.appVersion));
    QByteArray tables;
    if (c.tables.isEmpty()) {
        tables = "{}";
    } else {
        tables = "{\n";
        for (qsizetype i = 0; i < c.tables.size(); ++i) {
            tables.append("    ")
                .append(text(c.tables[i].name))
                .append(": ")
                .append(QByteArray::number(c.tables[i].rows.size()));
            tables.append(i + 1 < c.tables.size() ? ",\n" : "\n");
        }
        tables.append("  }");
    }
    member("tables", tables);
    member("files", QByteArray::number(files));
    QByteArray list;
    if (skipped.isEmpty()) {
        list = "[]";
    } else {
        list = "[\n";
        for (qsizetype i = 0; i < skipped.size(); ++i) {
            list.append("    ").append(text(skipped[i])).append(i + 1 < skipped.size() ? ",\n" : "\n");
        }
        list.append("  ]");
    }
    member("skipped", list, true);
    out.append('}');
    return out;
}

// Adds one entry, deflated and dated; the source's bytes must live until the archive is closed.
void addEntry(zip_t* archive, const QString& path, zip_source_t* source, time_t when) {
    if (!source) fail();
    const QByteArray name = path.toUtf8();
    // On success the archive owns the source; on failure it still belongs to this function and has
    // to be freed. A name already in the archive is an error here too, as no overwrite flag is
    // given.
    const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(source);
        fail();
    }
    if (zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, zip_uint64_t(index), when, 0) != 0)
        fail();
}

}  // namespace

QString BackupService::failureMessage() { return QStringLiteral(u"تعذر إنشاء ملف النسخة الاحتياطية."); }

// Puts roles after the other synced tables and before the module tables. Local-only tables are
// left out, and a module table whose name is already listed is not added twice.
QStringList BackupService::backupTableNames(const QList<TableDefinition>& moduleTables) {
    QStringList names;
    for (const TableDefinition& t : syncedTables()) {
        if (!t.localOnly && t.name != u"roles") names << t.name;
    }
    names << QStringLiteral("roles");
    for (const TableDefinition& t : moduleTables) {
        if (!t.localOnly && !names.contains(t.name)) names << t.name;
    }
    return names;
}

// Decides whether a path may become an entry and, if so, records it in taken. The first of two
// clashing paths wins, and a refused path is not recorded, so it blocks nothing later.
bool BackupService::acceptPath(const QString& path, QSet<QString>& taken) {
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(u':')) return false;
    for (const QChar c : path) {
        if (c.category() == QChar::Other_Control) return false;
    }
    for (const QStringView segment : QStringView(path).split(u'/')) {
        // Refuses a//b, a/ and a/../b, which have an empty or a dot segment.
        if (segment.isEmpty() || segment == u"." || segment == u"..") return false;
    }
    // Compared without regard to case, so Photo.png and photo.PNG clash, as they would on a file
    // system that ignores case.
    const QString folded = path.toCaseFolded();
    if (folded == u"manifest.json" || folded == u"tables" || folded.startsWith(u"tables/")) return false;
    // A file cannot also be a folder of another entry.
    for (qsizetype slash = folded.indexOf(u'/'); slash >= 0; slash = folded.indexOf(u'/', slash + 1)) {
        if (taken.contains(folded.left(slash))) return false;
    }
    // The reverse of the loop above: with a/b taken, that loop refuses a/b/c and this one refuses
    // a.
    for (const QString& earlier : std::as_const(taken)) {
        if (earlier.startsWith(folded + u'/')) return false;
    }
    if (taken.contains(folded)) return false;
    taken.insert(folded);
    return true;
}

BuiltBackup BackupService::build(const BackupContents& contents) {
    BuiltBackup built;
    built.skipped = contents.skipped;
    // These pointers lead into contents.files, which stays unchanged for the whole call.
    QList<const BackupFile*> files;
    QSet<QString> taken;
    for (const BackupFile& file : contents.files) {
        if (acceptPath(file.path, taken))
            files << &file;
        else
            built.skipped << file.path;
    }
    built.files = files.size();

    // The folder and its contents are removed when this object goes out of scope, also after an
    // exception.
    const QTemporaryDir dir;
    if (!dir.isValid()) fail();
    const QString zipPath = dir.filePath(QStringLiteral("backup.zip"));
    const time_t when = time_t(QDateTime::currentSecsSinceEpoch());
    {
        int error = 0;
        std::unique_ptr<zip_t, ZipDiscard> archive(
            zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error));
        if (!archive) fail();

        const QByteArray manifest = manifestJson(contents, built.files, built.skipped);
        addEntry(archive.get(), QStringLiteral("manifest.json"),
                 zip_source_buffer(archive.get(), manifest.constData(), zip_uint64_t(manifest.size()), 0), when);
        // Each table's JSON waits in its own file until the archive is written, not in memory.
        for (qsizetype i = 0; i < contents.tables.size(); ++i) {
            const BackupTable& table = contents.tables[i];
            const QString part = dir.filePath(QStringLiteral("table-%1.json").arg(i));
            {
                // Leaving this block closes the file and flushes its buffer before the archive
                // reads it.
                QFile out(part);
                const QByteArray json = tableJson(table);
                if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size()) fail();
            }
            addEntry(archive.get(), QStringLiteral("tables/") + table.name + QStringLiteral(".json"),
                     zip_source_file(archive.get(), QFile::encodeName(part).constData(), 0, -1), when);
        }
        for (const BackupFile* file : files) {
            addEntry(archive.get(), file->path,
                     zip_source_buffer(archive.get(), file->bytes.constData(), zip_uint64_t(file->bytes.size()), 0),
                     when);
        }
        // libzip reads the sources and writes the archive in this call, so the manifest, the part
        // files and the file bytes must exist until here. Success frees the archive, hence the
        // release; after a failure the deleter still discards it.
        if (zip_close(archive.get()) != 0) fail();
        (void)archive.release();  // closed
    }
    QFile zip(zipPath);
    if (!zip.open(QIODevice::ReadOnly)) fail();
    built.zip = zip.readAll();
    return built;
}

QCoro::Task<BuiltBackup> BackupService::buildAsync(BackupContents contents) {
    // The contents move into the task, so the worker does not depend on data of the caller.
    auto work = [contents = std::move(contents)] { return build(contents); };
    co_return co_await runOffMainThread(std::move(work));
}

QString BackupService::fileName(const QDateTime& at) {
    // Uses the local day, while created_at in the manifest is UTC: 23:30 UTC on the 1st is named
    // after the 2nd at UTC+3.
    const QDate day = at.toLocalTime().date();
    return QStringLiteral("tarvesk-backup-") + day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".zip");
}

QString BackupService::sizeLabel(qint64 bytes) {
    constexpr qint64 kb = 1024;
    constexpr qint64 mb = 1024 * 1024;
    // Rounds up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB; only 0 bytes gives 0 KB.
    if (bytes < mb) return QString::number((bytes + kb - 1) / kb) + QStringLiteral(" KB");
    const double m = double(bytes) / double(mb);
    // From 10 MB on the label has no decimals: 10.4 shows as 10 MB, while 2.54 shows as 2.5 MB.
    if (m >= 10) return QString::number(std::llround(m)) + QStringLiteral(" MB");
    return QString::number(m, 'f', 1) + QStringLiteral(" MB");
}

}  // namespace tarvesk
