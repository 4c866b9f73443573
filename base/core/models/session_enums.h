#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tarvesk {

// Enumerations of cook sessions, stored as fixed text codes. Declaration order matters: lists show
// the values in this order, and a session type's position above 0 means roasting.

enum class SessionType { normal, roasting };

inline constexpr std::array<SessionType, 2> sessionTypeValues{SessionType::normal, SessionType::roasting};

// The value with exactly this code (case-sensitive); any other text, or a null one, is normal.
SessionType sessionTypeFromDb(QStringView db);
QString toDb(SessionType type);
QString label(SessionType type);

enum class CookPhase { loading, boiling, pressurizing, drying, unloading, roasting };

inline constexpr std::array<CookPhase, 6> cookPhaseValues{CookPhase::loading,      CookPhase::boiling,
                                                          CookPhase::pressurizing, CookPhase::drying,
                                                          CookPhase::unloading,    CookPhase::roasting};

// The value with exactly this code (case-sensitive); any other text, or a null one, is boiling.
CookPhase cookPhaseFromDb(QStringView db);
QString toDb(CookPhase phase);
QString label(CookPhase phase);
// The definite form of the label, used inside sentences.
QString longLabel(CookPhase phase);

// Why a phase was paused. Any other code, or a null one, is other.
enum class PauseReason { powerCut, maintenance, other };

inline constexpr std::array<PauseReason, 3> pauseReasonValues{PauseReason::powerCut, PauseReason::maintenance,
                                                              PauseReason::other};

PauseReason pauseReasonFromDb(QStringView db);
QString toDb(PauseReason reason);
QString label(PauseReason reason);

// Whether the server found the session overlapping another on the same machine. Any other code, or a
// null one, is none. No labels: the status is never named on screen.
enum class ConflictStatus { none, flagged, resolved };

inline constexpr std::array<ConflictStatus, 3> conflictStatusValues{ConflictStatus::none, ConflictStatus::flagged,
                                                                    ConflictStatus::resolved};

ConflictStatus conflictStatusFromDb(QStringView db);
QString toDb(ConflictStatus status);

// The review decision on a flagged session. Any other code, or a null one, is no decision.
enum class Resolution { keptBoth, mistake, swapped };

inline constexpr std::array<Resolution, 3> resolutionValues{Resolution::keptBoth, Resolution::mistake,
                                                            Resolution::swapped};

std::optional<Resolution> resolutionFromDb(QStringView db);
QString toDb(Resolution resolution);
QString label(Resolution resolution);

// Which phase moves a session type allows.
namespace SessionTypeRules {

// Only a normal session moves, one phase forward: loading -> boiling -> pressurizing -> drying ->
// unloading. Never backwards, never skipping a phase.
bool canMove(SessionType type, CookPhase from, CookPhase to);
// The phase a normal session moves to without being told: boiling after loading, pressurizing after
// boiling, drying after pressurizing. Drying has none (unloading is asked for), nor has roasting.
std::optional<CookPhase> defaultNext(SessionType type, CookPhase from);

}  // namespace SessionTypeRules

}  // namespace tarvesk
