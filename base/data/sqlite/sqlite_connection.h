#pragma once

#include "base/data/sqlite/sqlite_handle.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <functional>
#include <optional>
#include <unordered_map>

namespace tarvesk {

// One row: column name -> value (qint64, double, QString, QByteArray; an invalid QVariant is NULL).
using SqlRow = QVariantMap;
using SqlRows = QList<SqlRow>;

// The value of a one-column result's first row as text (a row is a map: "first" is its first key); empty
// when there is none.
inline QString firstText(const SqlRows& rows) {
    return rows.isEmpty() || rows.first().isEmpty() ? QString() : rows.first().first().toString();
}
// The "c" column of the first row (a COUNT(*) AS c); 0 when there is none.
inline int countOf(const SqlRows& rows) { return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("c")).toInt(); }

// The current row of a running statement, valid only during the call that hands it over. Reading a row
// in place costs no map per row, which counts for results of thousands of rows.
class SqlRowView {
public:
    explicit SqlRowView(sqlite3_stmt* stmt)
        : stmt_(stmt) {}

    int columnCount() const;
    // The value as select() gives it.
    QVariant value(int column) const;
    // The bytes of a text value (not copied, valid until the next row); none for any other type.
    std::optional<QByteArrayView> text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* stmt_;
};

// One statement with its positional arguments.
struct SqlStatement {
    QString sql;
    QVariantList args;
};

// Called once per row, in order; a failure it throws ends the statement and reaches the caller.
using SqlRowVisitor = std::function<void(const SqlRowView&)>;

// One open SQLite connection that runs single statements with positional arguments. Prepared statements
// are kept and reused, which is what makes repeated writes cheap. Synchronous; not for concurrent use.
class SqliteConnection {
public:
    // Opens (creating when absent) the file; a non-empty key encrypts it through SQLCipher.
    explicit SqliteConnection(const QString& path, const QByteArray& key = {});
    ~SqliteConnection();

    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    SqliteConnection(SqliteConnection&&) noexcept = default;
    SqliteConnection& operator=(SqliteConnection&&) noexcept = default;

    // Runs one statement, ignoring any rows; returns the number of rows it changed.
    int execute(const QString& sql, const QVariantList& args = {});
    // The same with the map's values as the arguments, in the map's key order (no list made per call).
    int executeValues(const QString& sql, const QVariantMap& values);
    // Runs one statement and returns its rows in order.
    SqlRows select(const QString& sql, const QVariantList& args = {});
    // Runs one statement and hands each row to visit as it comes.
    void forEachRow(const QString& sql, const QVariantList& args, const SqlRowVisitor& visit);
    // Runs a script of statements without arguments.
    void executeScript(const char* sql);

    bool isOpen() const { return db_ != nullptr; }
    bool inTransaction() const;
    qint64 totalChanges() const;
    sqlite3* handle() const { return db_.get(); }

    // Finalises the kept statements and closes the file. Later calls fail.
    void close();

private:
    class Bound;
    // A kept statement lately used: its text (the map's key) and its handle.
    struct Recent {
        const QString* sql = nullptr;
        sqlite3_stmt* stmt = nullptr;
    };
    static constexpr std::size_t kRecent = 4;

    sqlite3_stmt* prepared(const QString& sql);
    sqlite3_stmt* recentlyUsed(const QString& sql) const;
    void remember(const QString& sql, sqlite3_stmt* stmt);
    void forgetStatements();
    sqlite3* checkedHandle() const;

    SqliteDb db_;
    std::unordered_map<QString, SqliteStmt> statements_;
    // Checked before the map: a run of one statement, or of a few in turn, is found by comparing texts
    // (the same literal's by its address) instead of hashing the text on every execution.
    std::array<Recent, kRecent> recent_{};
    std::size_t nextRecent_ = 0;
};

}  // namespace tarvesk
