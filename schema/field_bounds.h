#pragma once

#include <QtGlobal>

namespace tarvesk {

// The bounds of what the administration screens write, kept by the screens and by the backends alike.
// Names replicate to every device and stand on one line of a list.
inline constexpr qsizetype kMaxNameLength = 64;
inline constexpr qsizetype kMinPasswordLength = 12;
// Long enough for any pass phrase, short enough that hashing one costs what hashing any other does.
inline constexpr qsizetype kMaxPasswordLength = 128;
// A plan's target (tons or trucks in its period): far above any plant's, and exact in a double.
inline constexpr double kMaxPlanTarget = 1'000'000;

}  // namespace tarvesk
