#pragma once

#include <QString>
#include <QStringView>

#include <array>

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

}  // namespace tarvesk
