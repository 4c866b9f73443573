#include "receipt_ocr/text_layout.h"

#include "receipt_ocr/text_recognition.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace tarvesk {
namespace {

struct Piece {
    QString text;
    QPointF centre;
    double size = 0;
    double length = 0;
    double angle = 0;
    double x = 0;  // centre after straightening
    double y = 0;

    // Only a long box's own angle follows its text line; short ones are often drawn level.
    bool steady() const { return length >= 4 * size; }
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
    return {input.text, (tl + tr + br + bl) / 4, std::min(top, left), std::max(top, left), angle};
}

void straighten(std::vector<Piece>& pieces, double a) {
    for (Piece& p : pieces) {
        p.x = p.centre.x() * std::cos(a) - p.centre.y() * std::sin(a);
        p.y = p.centre.x() * std::sin(a) + p.centre.y() * std::cos(a);
    }
}

// A pair's slope counts only this close to the tilt the boxes' angles suggest.
constexpr double kRowTiltReach = 6 * std::numbers::pi / 180;

// The page's tilt from its rows: the detector draws many short boxes level on a tilted photo, so their
// angles fall short of the tilt, while a label and its value far apart on one row give it plainly.
// Straightened by the current guess, each piece is paired with the piece beside it on the row (apart
// along it) nearest its height; the line through the two centres gives one slope, and the tilt is the
// slopes' median, each counting by the pair's distance. Twice, the second pairing by the first's tilt.
double rowTilt(std::vector<Piece>& pieces, double boxTilt) {
    double tilt = boxTilt;
    for (int round = 0; round < 2; ++round) {
        straighten(pieces, -tilt);
        std::vector<std::pair<double, double>> slopes;  // angle, weight
        std::vector<std::pair<size_t, size_t>> pairs;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Piece& p = pieces[i];
            size_t best = i;
            for (size_t j = 0; j < pieces.size(); ++j) {
                const Piece& q = pieces[j];
                if (j == i || std::abs(q.x - p.x) < (p.length + q.length) / 2) continue;
                if (std::abs(q.y - p.y) >= std::min(p.size, q.size)) continue;
                if (best == i || std::abs(q.y - p.y) < std::abs(pieces[best].y - p.y)) best = j;
            }
            if (best == i) continue;
            const std::pair<size_t, size_t> pair{std::min(i, best), std::max(i, best)};
            if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end()) continue;
            pairs.push_back(pair);
            const QPointF& l = pieces[pair.first].centre;
            const QPointF& r = pieces[pair.second].centre;
            const QPointF d = r.x() >= l.x() ? r - l : l - r;
            const double angle = std::atan2(d.y(), d.x());
            if (std::abs(angle - boxTilt) <= kRowTiltReach) slopes.emplace_back(angle, std::abs(d.x()));
        }
        if (slopes.size() < 2) return tilt;
        std::sort(slopes.begin(), slopes.end());
        double total = 0;
        for (const auto& s : slopes) total += s.second;
        double sum = 0;
        for (const auto& s : slopes) {
            sum += s.second;
            if (2 * sum >= total) {
                tilt = s.first;
                break;
            }
        }
    }
    return tilt;
}

// Long pieces whose own angles agree within this follow their own line, not the page's tilt.
constexpr double kAngleAgreement = 3 * std::numbers::pi / 180;

// Where the row's line passes at the piece's column, after straightening by the page's tilt. On a
// photo taken at a slant the rows are not parallel: a label and its value far apart on one row may lie
// farther apart in height than the tolerance. The row's piece nearest the new one and the new one's
// own angles, when both are long and agree, give the row's local slope.
double rowHeightAt(const Row& row, const Piece& p, double straighten) {
    const Piece* nearest = *std::min_element(row.pieces.begin(), row.pieces.end(), [&](const Piece* l, const Piece* r) {
        return std::abs(l->x - p.x) < std::abs(r->x - p.x);
    });
    if (!nearest->steady() || !p.steady() || std::abs(nearest->angle - p.angle) > kAngleAgreement) return row.y;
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
    // Short boxes come out level or less tilted than the page, never more: the tilt lies towards the
    // steeper end of their angles.
    const double low = angles[(angles.size() - 1) / 5], high = angles[angles.size() * 4 / 5];
    const double a = -rowTilt(pieces, std::abs(low) > std::abs(high) ? low : high);
    straighten(pieces, a);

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
