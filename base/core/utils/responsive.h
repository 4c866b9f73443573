#pragma once

#include <QtGlobal>

namespace tarvesk {

// The one breakpoint between the narrow and the wide layout of every screen.
namespace Responsive {

inline constexpr qreal wideWidth = 840;

// The full width of the screen in logical pixels (not of the enclosing panel).
constexpr bool isWide(qreal screenWidth) { return screenWidth >= wideWidth; }

}  // namespace Responsive

}  // namespace tarvesk
