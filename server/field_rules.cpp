/*
 * Refuses a row whose values break a limit, by throwing before it is stored; a row that passes
 * returns silently. check() first tests the name column of the tables that have one, then the
 * rules of the particular table. Null values pass the name, time and target checks, and the
 * database is asked just for the uniqueness of machine codes.
 */
#include "server/field_rules.h"

#include "schema/field_bounds.h"
#include "server/api_error.h"
#include "server/sql_database.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// The longest usual or maximum time a target may hold: 999:59, what the screen reads.
constexpr qlonglong kMaxTargetMinutes = 999 * 60 + 59;

// Worded like PostgreSQL's check violation, with `why` stating the limit in words.
[[noreturn]] void outOfBounds(const QString& column, const QString& why) {
    throw ApiError(400, u"23514"_s, u"new row violates check constraint for "_s + column, why);
}

// The name columns of the tables the administration screens write.
const QHash<QString, QString>& nameColumns() {
    static const QHash<QString, QString> columns{{u"profiles"_s, u"display_name"_s},
                                                 {u"machines"_s, u"name_ar"_s},
                                                 {u"clients"_s, u"name_ar"_s},
                                                 {u"delivery_statuses"_s, u"name_ar"_s},
                                                 {u"roles"_s, u"display_name_ar"_s}};
    return columns;
}

void checkName(const QString& column, const QVariant& value) {
    if (value.isNull()) return;
    const QString text = value.toString();
    // Counted in code points, not UTF-16 units, so an emoji stored as a surrogate pair counts
    // once.
    if (text.toUcs4().size() > kMaxNameLength || !isOneLine(text))
        outOfBounds(column, u"a name is at most "_s + QString::number(kMaxNameLength) +
                                u" characters on one line"_s);
}

void checkMinutes(const QString& column, const QVariant& value) {
    if (value.isNull()) return;
    const qlonglong minutes = value.toLongLong();
    // The limit is 999 * 60 + 59 = 59999 minutes: 59999 passes and 60000 is refused.
    if (minutes < 0 || minutes > kMaxTargetMinutes) outOfBounds(column, u"a target time is 0:00 to 999:59"_s);
}

}  // namespace

void FieldRules::check(const QString& table, const QString& id, const RowValues& row) const {
    if (const auto name = nameColumns().constFind(table); name != nameColumns().cend())
        checkName(table + u'.' + *name, row.value(*name));
    if (table == u"machines"_s) {
        // One leading letter or digit plus up to 31 more characters makes the 32. Anchoring makes
        // the whole code match, so "C1 x" is refused although it begins well.
        static const QRegularExpression shape(
            QRegularExpression::anchoredPattern(u"[A-Za-z0-9][A-Za-z0-9._-]{0,31}"_s));
        if (row.value(u"code"_s).isNull()) return;
        // The lookup below leaves out the row's own id, so a machine can be saved again with its
        // code unchanged. Deleted rows neither ask nor count, which frees their codes for reuse.
        const QString code = row.value(u"code"_s).toString();
        if (!shape.match(code).hasMatch())
            outOfBounds(u"machines.code"_s, u"a machine code is 1 to 32 of A-Z, a-z, 0-9, dot, underscore and hyphen"_s);
        // Batch labels are made of the code: two live machines never share one.
        if (row.value(u"deleted_at"_s).isNull() &&
            db_.queryOne(u"SELECT 1 FROM machines WHERE code = ? AND id <> ? AND deleted_at IS NULL"_s, {code, id}))
            throw ApiError(409, u"23505"_s, u"duplicate key value violates unique constraint \"machines_code_key\""_s,
                           u"Key (code)=("_s + code + u") already exists."_s);
    } else if (table == u"client_plans"_s) {
        const QVariant target = row.value(u"target"_s);
        // The finite test matters besides the limit: minus infinity would pass the comparison
        // alone.
        if (!target.isNull() && !(std::isfinite(target.toDouble()) && target.toDouble() <= kMaxPlanTarget))
            outOfBounds(u"client_plans.target"_s, u"a plan target is at most 1000000"_s);
    } else if (table == u"machine_targets"_s) {
        checkMinutes(u"machine_targets.min_minutes"_s, row.value(u"min_minutes"_s));
        checkMinutes(u"machine_targets.max_minutes"_s, row.value(u"max_minutes"_s));
    }
}

}  // namespace tarvesk::server
