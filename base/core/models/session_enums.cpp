/*
 * Maps the session enums to stored codes and Arabic labels through constant tables, and holds the
 * order in which a cooking session passes through its phases. Reading a code falls back to a fixed
 * value, except for a resolution, which may be none. The phase rules work on enum values alone:
 * defaultNext proposes the following phase and canMove judges a proposed move, and the two must be
 * changed together.
 */
#include "base/core/models/session_enums.h"

#include "base/core/models/coded_values.h"

namespace tarvesk {

namespace {

constexpr CodedValues<SessionType, 2> sessionTypes{{
    {SessionType::normal, u"normal", u"عادي"},
    {SessionType::roasting, u"roasting", u"تحميص"},
}};
static_assert(inDeclarationOrder(sessionTypes));

// Roasting is a phase here as well as a session type, with the same code and label in both tables.
constexpr CodedValues<CookPhase, 6> cookPhases{{
    {CookPhase::loading, u"loading", u"تحميل الكوكر"},
    {CookPhase::boiling, u"boiling", u"غليان"},
    {CookPhase::pressurizing, u"pressurizing", u"رفع ضغط"},
    {CookPhase::drying, u"drying", u"تجفيف"},
    {CookPhase::unloading, u"unloading", u"تنزيل الكوكر"},
    {CookPhase::roasting, u"roasting", u"تحميص"},
}};
static_assert(inDeclarationOrder(cookPhases));

constexpr CodedValues<PauseReason, 3> pauseReasons{{
    {PauseReason::powerCut, u"power_cut", u"عطل كهرباء"},
    {PauseReason::maintenance, u"maintenance", u"صيانة"},
    {PauseReason::other, u"other", u"سبب آخر"},
}};
static_assert(inDeclarationOrder(pauseReasons));

// No label function exists for this enum, so the labels are left empty.
constexpr CodedValues<ConflictStatus, 3> conflictStatuses{{
    {ConflictStatus::none, u"none", {}},
    {ConflictStatus::flagged, u"flagged", {}},
    {ConflictStatus::resolved, u"resolved", {}},
}};
static_assert(inDeclarationOrder(conflictStatuses));

constexpr CodedValues<Resolution, 3> resolutions{{
    {Resolution::keptBoth, u"kept_both", u"الاثنتان صحيحتان"},
    {Resolution::mistake, u"mistake", u"مسجلة بالخطأ"},
    {Resolution::swapped, u"swapped", u"استُبدلت بالتشغيلة الأخرى"},
}};
static_assert(inDeclarationOrder(resolutions));

}  // namespace

SessionType sessionTypeFromDb(QStringView db) { return findByDb(sessionTypes, db).value_or(SessionType::normal); }

QString toDb(SessionType type) { return entryOf(sessionTypes, type).db.toString(); }

QString label(SessionType type) { return entryOf(sessionTypes, type).label.toString(); }

// The fallback is boiling, not the first phase, so a null or unknown code never reads as loading.
CookPhase cookPhaseFromDb(QStringView db) { return findByDb(cookPhases, db).value_or(CookPhase::boiling); }

QString toDb(CookPhase phase) { return entryOf(cookPhases, phase).db.toString(); }

QString label(CookPhase phase) { return entryOf(cookPhases, phase).label.toString(); }

// Gives the wording with the definite article where the table's label lacks it; loading and
// unloading read the same in both. A new phase needs a case here besides its table entry.
QString longLabel(CookPhase phase) {
    switch (phase) {
    case CookPhase::loading: return QStringLiteral(u"تحميل الكوكر");
    case CookPhase::boiling: return QStringLiteral(u"الغليان");
    case CookPhase::pressurizing: return QStringLiteral(u"رفع الضغط");
    case CookPhase::drying: return QStringLiteral(u"التجفيف");
    case CookPhase::unloading: return QStringLiteral(u"تنزيل الكوكر");
    case CookPhase::roasting: return QStringLiteral(u"التحميص");
    }
    // Reached only by a value outside the enumerators, which gives a null text.
    return {};
}

// An unknown reason reads as other, the last value of the table.
PauseReason pauseReasonFromDb(QStringView db) { return findByDb(pauseReasons, db).value_or(PauseReason::other); }

QString toDb(PauseReason reason) { return entryOf(pauseReasons, reason).db.toString(); }

QString label(PauseReason reason) { return entryOf(pauseReasons, reason).label.toString(); }

ConflictStatus conflictStatusFromDb(QStringView db) {
    return findByDb(conflictStatuses, db).value_or(ConflictStatus::none);
}

QString toDb(ConflictStatus status) { return entryOf(conflictStatuses, status).db.toString(); }

// No fallback is applied: an unknown or null code gives none, so callers can tell an unresolved
// conflict from a resolved one.
std::optional<Resolution> resolutionFromDb(QStringView db) { return findByDb(resolutions, db); }

QString toDb(Resolution resolution) { return entryOf(resolutions, resolution).db.toString(); }

QString label(Resolution resolution) { return entryOf(resolutions, resolution).label.toString(); }

// A normal session is led from loading through boiling and pressurizing to drying, and then gets
// none. Unloading is never proposed, although canMove allows it after drying, so that step has to
// be asked for explicitly. Roasting sessions get no proposal.
std::optional<CookPhase> SessionTypeRules::defaultNext(SessionType type, CookPhase from) {
    if (type != SessionType::normal) return std::nullopt;
    switch (from) {
    case CookPhase::loading: return CookPhase::boiling;
    case CookPhase::boiling: return CookPhase::pressurizing;
    case CookPhase::pressurizing: return CookPhase::drying;
    default: return std::nullopt;
    }
}

// Allows one step forward only: loading to boiling passes, while loading to drying, a step back or
// staying in place is refused. A roasting session cannot move at all.
bool SessionTypeRules::canMove(SessionType type, CookPhase from, CookPhase to) {
    if (type != SessionType::normal) return false;
    switch (from) {
    case CookPhase::loading: return to == CookPhase::boiling;
    case CookPhase::boiling: return to == CookPhase::pressurizing;
    case CookPhase::pressurizing: return to == CookPhase::drying;
    case CookPhase::drying: return to == CookPhase::unloading;
    // Both phases are final. Without a default label, a compiler can warn when a new phase is not
    // handled here.
    case CookPhase::unloading:
    case CookPhase::roasting: return false;
    }
    return false;
}

}  // namespace tarvesk
