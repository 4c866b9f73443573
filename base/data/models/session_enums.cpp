/*
 * Maps session types and cook phases to their stored codes and Arabic labels. One table per enum
 * serves both directions: the FromDb functions search it by code, and toDb and label take their
 * text from the value's entry. Reading does not fail, because an unknown code falls back to a
 * fixed value.
 */
#include "base/data/models/session_enums.h"

#include "base/data/models/coded_values.h"

namespace tarvesk {

namespace {

constexpr CodedValues<SessionType, 2> sessionTypes{{
    {SessionType::normal, u"normal", u"عادي"},
    {SessionType::roasting, u"roasting", u"تحميص"},
}};
// The check runs at compile time, so a change to the enum's order has to be made in this table as
// well.
static_assert(inDeclarationOrder(sessionTypes));

constexpr CodedValues<CookPhase, 6> cookPhases{{
    {CookPhase::loading, u"loading", u"تحميل الكوكر"},
    {CookPhase::boiling, u"boiling", u"غليان"},
    {CookPhase::pressurizing, u"pressurizing", u"رفع ضغط"},
    {CookPhase::drying, u"drying", u"تجفيف"},
    {CookPhase::unloading, u"unloading", u"تنزيل الكوكر"},
    {CookPhase::roasting, u"roasting", u"تحميص"},
}};
static_assert(inDeclarationOrder(cookPhases));

}  // namespace

SessionType sessionTypeFromDb(QStringView db) {
    // The fallback loses the original text: an unknown code read here and written back through
    // toDb is stored as "normal".
    return findByDb(sessionTypes, db).value_or(SessionType::normal);
}

QString toDb(SessionType type) { return entryOf(sessionTypes, type).db.toString(); }

QString label(SessionType type) { return entryOf(sessionTypes, type).label.toString(); }

CookPhase cookPhaseFromDb(QStringView db) { return findByDb(cookPhases, db).value_or(CookPhase::boiling); }

QString toDb(CookPhase phase) { return entryOf(cookPhases, phase).db.toString(); }

QString label(CookPhase phase) { return entryOf(cookPhases, phase).label.toString(); }

// The definite forms are spelled out because the article's place varies: it opens the word for
// boiling but sits on the second word for pressurizing. Loading and unloading read the same as in
// label.
QString longLabel(CookPhase phase) {
    switch (phase) {
    case CookPhase::loading:
        return QStringLiteral(u"تحميل الكوكر");
    case CookPhase::boiling:
        return QStringLiteral(u"الغليان");
    case CookPhase::pressurizing:
        return QStringLiteral(u"رفع الضغط");
    case CookPhase::drying:
        return QStringLiteral(u"التجفيف");
    case CookPhase::unloading:
        return QStringLiteral(u"تنزيل الكوكر");
    case CookPhase::roasting:
        return QStringLiteral(u"التحميص");
    }
    // Reached only by a value outside the enum, which gets an empty text.
    return {};
}

}  // namespace tarvesk
