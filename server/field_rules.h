#pragma once

#include "server/row_store.h"

#include <QString>

namespace tarvesk::server {

// The bounds of what the administration screens write, checked on every row the server is about to
// store: names of at most kMaxNameLength characters on one line, a machine code of the screen's shape
// that no other live machine has, a plan target up to kMaxPlanTarget, target times up to 999:59.
// Throws ApiError 23514 (a bound) or 23505 (a machine code taken).
class FieldRules {
public:
    explicit FieldRules(SqlDatabase& db)
        : db_(db) {}

    void check(const QString& table, const QString& id, const RowValues& row) const;

private:
    SqlDatabase& db_;
};

}  // namespace tarvesk::server
