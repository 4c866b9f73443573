#include "receipt_ocr/text_layout.h"

#include "receipt_ocr/text_recognition.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvesk {
namespace {

struct Piece {
    QString text;
    QPointF centre;
    double size = 0;
    double angle = 0;
    double x = 0;  // centre after straightening
    double y = 0;
};

struct Row {
    std::vector<const Piece*> pieces;
    double y = 0;
    double size = 0;
};

QPointF toPage(const QPointF& p, int photoHeight, int photoWidth, PageRotation rotation) {
    switch (rotation) {
    case PageRotation::clockwise: return {photoHeight - 1 - p.y(), p.x()};
    case PageRotation::counterClockwise: return {p.y(), photoWidth - 1 - p.x()};
    case PageRotation::upright: break;
    }
    return p;
}

Piece pieceOf(const TextPiece& input, int photoHeight, int photoWidth, PageRotation rotation) {
    const auto map = [&](const QPointF& p) { return toPage(p, photoHeight, photoWidth, rotation); };
    const QPointF tl = map(input.box.topLeft), tr = map(input.box.topRight);
    const QPointF br = map(input.box.bottomRight), bl = map(input.box.bottomLeft);
    const double top = QLineF(tl, tr).length();
    const double left = QLineF(tl, bl).length();
    const QPointF towards = (top >= left ? tr : bl) - tl;
    double angle = std::atan2(towards.y(), towards.x());
    if (angle > std::numbers::pi / 2)
        angle -= std::numbers::pi;
    else if (angle <= -std::numbers::pi / 2)
        angle += std::numbers::pi;
    return {input.text, (tl + tr + br + bl) / 4, std::min(top, left), angle};
}

// Pieces whose own angles agree within this follow their own line, not the page's median angle.
constexpr double kAngleAgreement = 3 * std::numbers::pi / 180;

// Where the row's line passes at the piece's column, after straightening by the median angle. On a
// photo taken at a slant the rows are not parallel: a label and its value far apart on one row may lie
// farther apart in height than the tolerance. The row's piece nearest the new one and the new one's
// own angles, when they agree, give the row's local slope.
double rowHeightAt(const Row& row, const Piece& p, double straighten) {
    const Piece* nearest = *std::min_element(row.pieces.begin(), row.pieces.end(), [&](const Piece* l, const Piece* r) {
        return std::abs(l->x - p.x) < std::abs(r->x - p.x);
    });
    if (std::abs(nearest->angle - p.angle) > kAngleAgreement) return row.y;
    const double slope = std::tan((nearest->angle + p.angle) / 2 + straighten);
    return nearest->y + slope * (p.x - nearest->x);
}

}  // namespace

QStringList TextLayout::lines(const std::vector<TextPiece>& input, int photoHeight, int photoWidth,
                              PageRotation rotation) {
    if (input.empty()) return {};
    std::vector<Piece> pieces;
    pieces.reserve(input.size());
    for (const TextPiece& p : input) pieces.push_back(pieceOf(p, photoHeight, photoWidth, rotation));

    std::vector<double> angles;
    for (const Piece& p : pieces) angles.push_back(p.angle);
    std::sort(angles.begin(), angles.end());
    const double a = -angles[angles.size() / 2];
    for (Piece& p : pieces) {
        p.x = p.centre.x() * std::cos(a) - p.centre.y() * std::sin(a);
        p.y = p.centre.x() * std::sin(a) + p.centre.y() * std::cos(a);
    }

    std::vector<const Piece*> byY;
    for (const Piece& p : pieces) byY.push_back(&p);
    std::stable_sort(byY.begin(), byY.end(), [](const Piece* l, const Piece* r) { return l->y < r->y; });
    std::vector<Row> rows;
    for (const Piece* p : byY) {
        Row* joined = nullptr;
        for (size_t k = 0; k < 4 && k < rows.size(); ++k) {
            Row& row = rows[rows.size() - 1 - k];
            if (std::abs(p->y - rowHeightAt(row, *p, a)) <= 0.5 * std::min(p->size, row.size)) {
                joined = &row;
                break;
            }
        }
        if (!joined) {
            rows.push_back({{p}, p->y, p->size});
            continue;
        }
        joined->pieces.push_back(p);
        const double c = double(joined->pieces.size());
        joined->y += (p->y - joined->y) / c;
        joined->size += (p->size - joined->size) / c;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& l, const Row& r) { return l.y < r.y; });

    const auto arabic =
        std::count_if(pieces.begin(), pieces.end(), [](const Piece& p) { return TextRecognition::hasArabic(p.text); });
    const bool rightToLeft = 2 * arabic >= qsizetype(pieces.size());
    QStringList lines;
    for (Row& row : rows) {
        std::stable_sort(row.pieces.begin(), row.pieces.end(), [rightToLeft](const Piece* l, const Piece* r) {
            return rightToLeft ? l->x > r->x : l->x < r->x;
        });
        QStringList texts;
        for (const Piece* p : row.pieces) texts << p->text.trimmed();
        lines << texts.join(QStringLiteral("  "));
    }
    return lines;
}

}  // namespace tarvesk
