#pragma once

#include <QString>

#include <algorithm>

namespace tarvesk {

// The bounds of what the administration screens write, kept by the screens and by the backends alike.
// Names replicate to every device and stand on one line of a list.
inline constexpr qsizetype kMaxNameLength = 64;
inline constexpr qsizetype kMinPasswordLength = 12;
// Long enough for any pass phrase, short enough that hashing one costs what hashing any other does.
inline constexpr qsizetype kMaxPasswordLength = 128;
// A plan's target (tons or trucks in its period): far above any plant's, and exact in a double.
inline constexpr double kMaxPlanTarget = 1'000'000;

// A name stands on one line: no control character (a NUL, a line break) and no line or paragraph separator.
inline bool isOneLine(const QString& text) {
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

}  // namespace tarvesk
