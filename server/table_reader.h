#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

#include <utility>

namespace tarvesk::server {

class ServerSchema;
class SqlDatabase;

// Table reads shaped like the REST interface's: "select" (a column list or *), filters "column=eq.value"
// and "limit". Only the live rows of readable tables; names are checked against the schema.
class TableReader {
public:
    TableReader(SqlDatabase& db, const ServerSchema& schema)
        : db_(db),
          schema_(schema) {}

    // `query` holds the request's query parameters in order. Throws ApiError.
    QJsonArray read(const QString& tableName, const QList<std::pair<QString, QString>>& query) const;

private:
    SqlDatabase& db_;
    const ServerSchema& schema_;
};

}  // namespace tarvesk::server
