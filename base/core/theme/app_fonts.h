#pragma once

#include <QString>

namespace tarvesk {

// The two font families shipped in the application's resources: Arabic text, and tabular figures.
namespace AppFonts {

inline const QString textFamily = QStringLiteral("IBM Plex Sans Arabic");
inline const QString figuresFamily = QStringLiteral("IBM Plex Mono");

// Registers every font under :/fonts with the font database. Returns false when one could not be
// read; the application then falls back to the system's fonts rather than refusing to start.
bool registerAll();

}  // namespace AppFonts

}  // namespace tarvesk
