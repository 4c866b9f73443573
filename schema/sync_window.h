#pragma once

namespace tarvesk {

// Operational rows (sessions, trucks, their events and prices) dated within this many days reach every
// device; older ones reach only a device that asks for all history.
inline constexpr int kRecentHistoryDays = 180;

}  // namespace tarvesk
