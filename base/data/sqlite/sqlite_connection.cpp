#include "base/data/sqlite/sqlite_connection.h"

#include <QByteArrayList>
#include <QStringEncoder>
#include <QVarLengthArray>

namespace tarvesk {

namespace {

// Enough for every statement the application issues; a runaway of generated texts only costs re-preparing.
constexpr std::size_t kMaxKeptStatements = 256;

bool onlyBlanks(const char* text) {
    for (; *text; ++text) {
        if (*text != ' ' && *text != '\n' && *text != '\t' && *text != '\r' && *text != ';') return false;
    }
    return true;
}

QVariant columnValue(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return QVariant::fromValue<qint64>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return QByteArray(data, sqlite3_column_bytes(stmt, column));
    }
    default: return {};
    }
}

}  // namespace

// Binds the arguments (a list, or a map's values in key order) for one run and resets the statement
// afterwards, whatever happens.
class SqliteConnection::Bound {
public:
    template <typename Values>
    Bound(sqlite3* db, sqlite3_stmt* stmt, const Values& args)
        : db_(db),
          stmt_(stmt) {
        if (args.size() != sqlite3_bind_parameter_count(stmt)) {
            throw SqliteError("wrong number of arguments: the statement takes " +
                                  std::to_string(sqlite3_bind_parameter_count(stmt)) + ", " +
                                  std::to_string(args.size()) + " given",
                              SQLITE_RANGE);
        }
        reserveTexts(args);
        int index = 0;
        for (const QVariant& arg : args) bind(++index, arg);
    }
    ~Bound() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

    // Next row: true while rows come, false when done.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SqliteError(sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
    }

private:
    void bind(int index, const QVariant& value) {
        int rc = SQLITE_OK;
        switch (value.typeId()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr: rc = sqlite3_bind_null(stmt_, index); break;
        case QMetaType::Bool: rc = sqlite3_bind_int(stmt_, index, value.toBool() ? 1 : 0); break;
        // The usual kinds read in place, without the generic conversion.
        case QMetaType::LongLong:
            rc = sqlite3_bind_int64(stmt_, index, *static_cast<const qlonglong*>(value.constData()));
            break;
        case QMetaType::Int: rc = sqlite3_bind_int64(stmt_, index, *static_cast<const int*>(value.constData())); break;
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort: rc = sqlite3_bind_int64(stmt_, index, value.toLongLong()); break;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            rc = sqlite3_bind_int64(stmt_, index, static_cast<qint64>(value.toULongLong()));
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(stmt_, index, *static_cast<const double*>(value.constData()));
            break;
        case QMetaType::Float: rc = sqlite3_bind_double(stmt_, index, value.toDouble()); break;
        case QMetaType::QByteArray: {
            buffers_.append(value.toByteArray());
            const QByteArray& bytes = buffers_.last();
            rc = sqlite3_bind_blob(stmt_, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_STATIC);
            break;
        }
        case QMetaType::QString: {
            const auto& text = *static_cast<const QString*>(value.constData());
            // Encoded into the one buffer reserved for the run's texts (which it never outgrows, so the
            // bytes stay where they were bound).
            char* const start = texts_.data() + textsUsed_;
            const qsizetype size = utf8_.appendToBuffer(start, text) - start;
            if (utf8_.hasError()) {
                // A lone surrogate half goes the way it always went (it becomes '?'); pairs encode as above.
                utf8_.resetState();
                buffers_.append(text.toUtf8());
                const QByteArray& bytes = buffers_.last();
                rc = sqlite3_bind_text(stmt_, index, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_STATIC);
                break;
            }
            textsUsed_ += size;
            rc = sqlite3_bind_text(stmt_, index, start, static_cast<int>(size), SQLITE_STATIC);
            break;
        }
        default: {
            if (value.isNull()) {
                rc = sqlite3_bind_null(stmt_, index);
                break;
            }
            buffers_.append(value.toString().toUtf8());
            const QByteArray& text = buffers_.last();
            rc = sqlite3_bind_text(stmt_, index, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
            break;
        }
        }
        if (rc != SQLITE_OK) throw SqliteError(sqlite3_errmsg(db_), rc);
    }

    template <typename Values>
    void reserveTexts(const Values& args) {
        qsizetype space = 0;
        for (const QVariant& arg : args) {
            if (arg.typeId() == QMetaType::QString) {
                space += utf8_.requiredSpace(static_cast<const QString*>(arg.constData())->size());
            }
        }
        texts_.resize(space);
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    // Texts and blobs bound without copying live until the reset.
    QStringEncoder utf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    // Every QString argument's UTF-8, one after the other; a usual row's texts fit without an allocation.
    QVarLengthArray<char, 1024> texts_;
    qsizetype textsUsed_ = 0;
    QByteArrayList buffers_;  // blobs, and texts of other types
};

SqliteConnection::SqliteConnection(const QString& path, const QByteArray& key)
    : db_(openSqlite(path, key)) {}

SqliteConnection::~SqliteConnection() { close(); }

sqlite3* SqliteConnection::checkedHandle() const {
    if (!db_) throw SqliteError("the database is closed", SQLITE_MISUSE);
    return db_.get();
}

sqlite3_stmt* SqliteConnection::recentlyUsed(const QString& sql) const {
    for (const Recent& recent : recent_) {
        if (recent.stmt && recent.sql->size() == sql.size() &&
            (recent.sql->constData() == sql.constData() || *recent.sql == sql)) {
            return recent.stmt;
        }
    }
    return nullptr;
}

void SqliteConnection::remember(const QString& sql, sqlite3_stmt* stmt) {
    recent_[nextRecent_] = {&sql, stmt};
    nextRecent_ = (nextRecent_ + 1) % kRecent;
}

void SqliteConnection::forgetStatements() {
    recent_ = {};
    nextRecent_ = 0;
    statements_.clear();
}

sqlite3_stmt* SqliteConnection::prepared(const QString& sql) {
    sqlite3* db = checkedHandle();
    if (sqlite3_stmt* const recent = recentlyUsed(sql)) return recent;
    if (const auto found = statements_.find(sql); found != statements_.end()) {
        remember(found->first, found->second.get());
        return found->second.get();
    }

    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db, text.constData(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                           &tail) != SQLITE_OK) {
        throw SqliteError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
    }
    SqliteStmt stmt(raw);
    // Only the first statement of a text would run; refuse rather than drop the rest silently.
    if (tail && !onlyBlanks(tail)) throw SqliteError("one statement at a time: " + text.toStdString(), SQLITE_MISUSE);
    if (!raw) throw SqliteError("empty statement", SQLITE_MISUSE);
    if (statements_.size() >= kMaxKeptStatements) forgetStatements();
    const auto kept = statements_.emplace(sql, std::move(stmt)).first;
    remember(kept->first, raw);
    return raw;
}

int SqliteConnection::execute(const QString& sql, const QVariantList& args) {
    sqlite3_stmt* stmt = prepared(sql);
    Bound run(db_.get(), stmt, args);
    while (run.step()) {
    }
    return sqlite3_changes(db_.get());
}

int SqliteConnection::executeValues(const QString& sql, const QVariantMap& values) {
    sqlite3_stmt* stmt = prepared(sql);
    Bound run(db_.get(), stmt, values);
    while (run.step()) {
    }
    return sqlite3_changes(db_.get());
}

SqlRows SqliteConnection::select(const QString& sql, const QVariantList& args) {
    sqlite3_stmt* stmt = prepared(sql);
    Bound run(db_.get(), stmt, args);
    const int columns = sqlite3_column_count(stmt);
    QStringList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c) names.append(QString::fromUtf8(sqlite3_column_name(stmt, c)));
    SqlRows rows;
    while (run.step()) {
        SqlRow row;
        for (int c = 0; c < columns; ++c) row.insert(names.at(c), columnValue(stmt, c));
        rows.append(std::move(row));
    }
    return rows;
}

void SqliteConnection::forEachRow(const QString& sql, const QVariantList& args, const SqlRowVisitor& visit) {
    sqlite3_stmt* stmt = prepared(sql);
    Bound run(db_.get(), stmt, args);
    const SqlRowView row(stmt);
    while (run.step()) visit(row);
}

int SqlRowView::columnCount() const { return sqlite3_column_count(stmt_); }

QVariant SqlRowView::value(int column) const { return columnValue(stmt_, column); }

bool SqlRowView::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::optional<QByteArrayView> SqlRowView::text(int column) const {
    // One call that takes the connection's mutex instead of three: the value is read at once, on the
    // connection's own thread, before the statement moves on. Taken as a blob, a text comes as its bytes
    // in place (the files are UTF-8) instead of being copied to add a terminating zero.
    sqlite3_value* value = sqlite3_column_value(stmt_, column);
    if (sqlite3_value_type(value) != SQLITE_TEXT) return std::nullopt;
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    return QByteArrayView(bytes, sqlite3_value_bytes(value));
}

void SqliteConnection::executeScript(const char* sql) { execSqlite(checkedHandle(), sql); }

bool SqliteConnection::inTransaction() const { return db_ && sqlite3_get_autocommit(db_.get()) == 0; }

qint64 SqliteConnection::totalChanges() const { return db_ ? sqlite3_total_changes64(db_.get()) : 0; }

void SqliteConnection::close() {
    forgetStatements();
    db_.reset();
}

}  // namespace tarvesk
