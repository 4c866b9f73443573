#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvesk::server {

// A failure reported by SQLite, with its extended result code.
class SqlError : public std::runtime_error {
public:
    SqlError(int extendedCode, const QString& message);

    int extendedCode() const noexcept { return extendedCode_; }
    int primaryCode() const noexcept { return extendedCode_ & 0xff; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    int extendedCode_;
};

// One result row: values in column order. Integers are qlonglong, reals double, texts QString and NULL
// an invalid QVariant.
using SqlRow = QVariantList;

// One connection to the server's SQLite file. Every value reaches SQLite through a bound parameter;
// statement texts come only from the server's own code.
class SqlDatabase {
public:
    // Opens (creating when absent) the file with write-ahead logging and foreign keys on.
    explicit SqlDatabase(const QString& path);
    ~SqlDatabase();
    SqlDatabase(const SqlDatabase&) = delete;
    SqlDatabase& operator=(const SqlDatabase&) = delete;

    // Runs one or more statements without parameters (schema set-up).
    void exec(const QString& sql);
    // Runs one statement with positional arguments and returns its rows.
    QList<SqlRow> query(const QString& sql, const QVariantList& args = {});
    // The first row of a statement, or nothing.
    std::optional<SqlRow> queryOne(const QString& sql, const QVariantList& args = {});
    // Runs one statement with positional arguments; returns the number of rows it changed.
    int run(const QString& sql, const QVariantList& args = {});
    // Rows changed by every statement since the connection opened (for telling whether work wrote).
    qint64 totalChanges() const;
    // The rowid of the last row this connection inserted.
    qint64 lastInsertId() const;
    // Whether a transaction is open on the connection.
    bool inTransaction() const;
    // Whether the open transaction breaks a deferred foreign key (its COMMIT would fail).
    bool breaksForeignKeys() const;

private:
    struct StatementCloser {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;
    // A cached statement in use, with its arguments bound; reset for the next use when it goes.
    class Lease {
    public:
        explicit Lease(sqlite3_stmt* statement)
            : statement_(statement) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        sqlite3_stmt* get() const { return statement_; }

    private:
        sqlite3_stmt* statement_;
    };

    // Statements are prepared once per connection and kept, since the same few texts run over and over.
    Lease prepare(const QString& sql, const QVariantList& args);
    [[noreturn]] void fail() const;

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Statement> statements_;
};

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed. Inside another
// transaction it is a savepoint of it: commit releases it, destruction undoes only its own work.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlDatabase& db);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    void commit();

private:
    SqlDatabase& db_;
    const bool nested_;
    bool open_ = true;
};

}  // namespace tarvesk::server
