#pragma once

#include "schema/synced_schema.h"

#include <QByteArray>
#include <QList>

namespace tarvesk {

// The session schema in the form the extension's powersync_replace_schema takes: each table with its
// view name, columns, indexes (each indexed column with its type) and local-only flag; no raw tables.
QByteArray syncSchemaJson(const QList<TableDefinition>& tables);

}  // namespace tarvesk
