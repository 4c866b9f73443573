#pragma once

#include "receipt_ocr/text_detection.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace tarvesk {

// How the photo must be turned for its text lines to run across.
enum class PageRotation { upright, counterClockwise, clockwise };

struct TextPiece {
    TextBox box;   // photo pixels
    QString text;  // logical order
};

// Puts recognised pieces back into the receipt's lines: upright page frame, tilt removed, rows by
// height, right to left when at least half of the pieces are Arabic.
struct TextLayout {
    static QStringList lines(const std::vector<TextPiece>& pieces, int photoHeight, int photoWidth,
                             PageRotation rotation);
};

}  // namespace tarvesk
