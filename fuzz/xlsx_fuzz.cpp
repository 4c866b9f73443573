// xlsx bytes to source tables and trucks. Only ImportFileException may escape, and the truck reader
// never gives more than the warning limit. When fuzzing, the mutator mostly changes the XML of one
// part inside a valid archive, so the reader's XML handling is reached past the zip checksums.

#include "base/data/services/excel/xlsx_reader.h"
#include "base/data/services/import_file_exception.h"
#include "base/data/services/truck_table_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvesk;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const QList<SourceTable> tables = XlsxReader::read(bytes);
        // A fixed date and time instead of the clock, so that a saved input gives the same result
        // whenever it is replayed.
        const TruckImport got = TruckTableReader::read(tables, {}, QDateTime(QDate(2024, 10, 3), QTime(9, 0)));
        if (got.warnings.size() > TruckImport::maxWarnings) std::abort();
    } catch (const ImportFileException&) {
    }
    return 0;
}

#ifdef TARVESK_LIBFUZZER
#include <zip.h>

#include <cstring>
#include <vector>

// Defined by the libFuzzer runtime, so it links only in builds with TARVESK_LIBFUZZER. It changes
// data in place and returns the new size, at most maxSize.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

namespace {

struct Part {
    std::string name;
    std::vector<std::uint8_t> content;
};

// Fills parts in archive order. False means no archive, an entry too large or unreadable, or no
// entries at all; parts may then hold some entries already, so use it only on true.
bool unzip(const std::uint8_t* data, std::size_t size, std::vector<Part>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the source with the caller. After a successful one the archive owns
        // it, and zip_discard releases both.
        if (source) zip_source_free(source);
        return false;
    }
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && ok; ++i) {
        zip_stat_t st;
        // The declared size is checked before the allocation. An entry above 1,048,576 bytes, like
        // the 73,400,320 letters in the zip bomb seed, turns the whole archive down.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || st.size > (1u << 20)) {
            ok = false;
            break;
        }
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!file) {
            ok = false;
            break;
        }
        Part part{st.name, std::vector<std::uint8_t>(st.size)};
        ok = zip_fread(file, part.content.data(), st.size) == zip_int64_t(st.size);
        zip_fclose(file);
        parts.push_back(std::move(part));
    }
    zip_discard(archive);
    return ok && !parts.empty();
}

// Returns the size of the new archive in out, or 0 if it could not be built or is longer than
// maxSize.
std::size_t rezip(const std::vector<Part>& parts, std::uint8_t* out, std::size_t maxSize) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) return 0;
    // zip_close drops the archive's hold on the buffer; this extra reference keeps it alive for
    // reading back and is given up by zip_source_free below.
    zip_source_keep(buffer);
    for (const Part& part : parts) {
        // The content is borrowed, not copied, and is read only in zip_close, so parts must stay
        // unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, part.content.data(), part.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, part.name.c_str(), source, ZIP_FL_OVERWRITE);
        // Storing saves deflating on each mutation. zip_close computes the checksums afresh, so
        // the changed part still passes them.
        if (index >= 0) zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    std::size_t written = 0;
    if (zip_close(archive) == 0 && zip_source_open(buffer) == 0) {
        const zip_int64_t n = zip_source_read(buffer, out, maxSize);
        char extra = 0;
        // One more byte is asked for to tell a full fit from a cut: with maxSize 4096 and an
        // archive of 5000, the first read gives 4096, the second gives 1, and written stays 0.
        if (n > 0 && zip_source_read(buffer, &extra, 1) == 0) written = std::size_t(n);
        zip_source_close(buffer);
    } else {
        zip_discard(archive);
    }
    zip_source_free(buffer);
    return written;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    std::vector<Part> parts;
    // Seeds divisible by 8 go straight to the raw bytes, so damaged archives are tried too. Input
    // that does not unzip ends there as well.
    if (seed % 8 != 0 && unzip(data, size, parts)) {
        // unzip returns true only with at least one part, so the remainder is defined: seed 17
        // with 10 parts picks part 7.
        Part& part = parts[seed % parts.size()];
        const std::size_t room = part.content.size() + 256;
        part.content.resize(room);
        // The mutator needs the spare 256 bytes allocated beforehand to be able to grow the part.
        // A part of 1000 bytes is passed as 1000 in a buffer of 1256, then cut to the length
        // returned.
        part.content.resize(LLVMFuzzerMutate(part.content.data(), room - 256, room));
        if (const std::size_t n = rezip(parts, data, maxSize)) return n;
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
#endif
