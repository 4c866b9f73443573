#pragma once

#include <QString>
#include <QStringList>

namespace tarvesk {

// A module's table in the local database: the table whose live rows are counted, and the statements that
// create its tables in the older file database.
struct LocalTable {
    QString countTable;
    QStringList createStatements;
};

}  // namespace tarvesk
