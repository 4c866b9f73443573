/*
 * Opens the zip bytes with libzip straight from memory, read-only, and keeps the archive open as
 * long as the reader lives. If opening fails, archive_ stays null and the queries give empty
 * results or -1, so a test should check valid() first.
 */
#pragma once

// Reads a backup archive back in tests: entry names in order, and an entry's bytes.

#include <QByteArray>
#include <QStringList>

#include <zip.h>

#include <memory>

namespace tarvesk::test {

class ZipReader {
public:
    explicit ZipReader(const QByteArray& bytes)
        : bytes_(bytes) {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 tells libzip not to free the buffer. It reads from bytes_ without copying, so
        // bytes_ must outlive the archive.
        zip_source_t* source = zip_source_buffer_create(bytes_.constData(), zip_uint64_t(bytes_.size()), 0, &error);
        archive_ = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
        // A successful open hands the source over to the archive; after a failed one it still
        // belongs to the caller.
        if (!archive_ && source) zip_source_free(source);
        zip_error_fini(&error);
    }
    ~ZipReader() {
        // Closes without writing anything back and releases the source too.
        if (archive_) zip_discard(archive_);
    }
    // A copy would discard the same archive a second time.
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool valid() const { return archive_ != nullptr; }

    QStringList names() const {
        QStringList out;
        for (zip_int64_t i = 0; archive_ && i < zip_get_num_entries(archive_, 0); ++i)
            out << QString::fromUtf8(zip_get_name(archive_, zip_uint64_t(i), ZIP_FL_ENC_GUESS));
        return out;
    }

    QByteArray read(const QString& name) const {
        zip_stat_t stat;
        const QByteArray n = name.toUtf8();
        if (!archive_ || zip_stat(archive_, n.constData(), 0, &stat) != 0) return {};
        zip_file_t* file = zip_fopen(archive_, n.constData(), 0);
        if (!file) return {};
        QByteArray out(qsizetype(stat.size), Qt::Uninitialized);
        const zip_int64_t got = zip_fread(file, out.data(), stat.size);
        zip_fclose(file);
        // A short read gives empty bytes, the same result as for a missing or an empty entry.
        return got == zip_int64_t(stat.size) ? out : QByteArray();
    }

    // The entry's compression method (ZIP_CM_DEFLATE, ...).
    int method(const QString& name) const {
        zip_stat_t stat;
        return archive_ && zip_stat(archive_, name.toUtf8().constData(), 0, &stat) == 0 ? int(stat.comp_method) : -1;
    }

private:
    QByteArray bytes_;
    zip_t* archive_ = nullptr;
};

}  // namespace tarvesk::test
