/*
 * Prepares an image for a text detection model and turns the probability map that comes back into
 * text boxes in photo coordinates. input picks a size and fills the normalised tensor; boxes
 * thresholds the map, gathers connected pixels into regions, fits a tilted rectangle to each,
 * scores it, grows it and scales it to the photo. The two sides meet only through sizes: each axis
 * is scaled on its own, so the small distortion from inputSize is undone in boxes. merged joins
 * two box lists, and darkShare measures how much of an image is dark.
 */
#include "receipt_ocr/text_detection.h"

#include <QLineF>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvesk {
namespace {

// The first limit applies to single pixels, kMinScore to the mean over a rectangle. Both minimum
// sides are in map pixels, one before growing and one after.
constexpr float kTextThreshold = 0.3f;
constexpr double kMinScore = 0.5;
constexpr double kMinSide = 3;
constexpr double kMinGrownSide = 5;
constexpr double kGrowth = 1.6;

double cross(const QPointF& o, const QPointF& a, const QPointF& b) {
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

double dot(const QPointF& a, const QPointF& b) { return a.x() * b.x() + a.y() * b.y(); }

// Monotone chain: sort by x, then build the lower and the upper side in one pass each. Points on a
// straight edge are dropped by the <= 0 test. Fewer than three distinct points come back as they
// are, so callers must cope with zero, one or two.
std::vector<QPointF> convexHull(std::vector<QPointF> points) {
    const auto less = [](const QPointF& a, const QPointF& b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    };
    std::sort(points.begin(), points.end(), less);
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return points;
    std::vector<QPointF> hull;
    for (const QPointF& p : points) {
        while (hull.size() >= 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
        hull.push_back(p);
    }
    // Marks where the second side begins, so that its pops cannot eat into the first.
    const size_t lower = hull.size();
    for (auto it = points.rbegin() + 1; it != points.rend(); ++it) {
        while (hull.size() > lower && cross(hull[hull.size() - 2], hull.back(), *it) <= 0) hull.pop_back();
        hull.push_back(*it);
    }
    // The second side ends at the starting point, which is already in the hull.
    hull.pop_back();
    return hull;
}

struct RotatedRect {
    QPointF centre;
    QPointF first{1, 0};
    QPointF second{0, 1};
    double width = 0;
    double height = 0;

    // The minimum-area rectangle around the points, one side on a hull edge.
    static RotatedRect around(const std::vector<QPointF>& points) {
        const std::vector<QPointF> hull = convexHull(points);
        // A single point has no edge to align with and gives a rectangle of size zero. No points
        // at all leave the default one, also of size zero.
        if (hull.size() == 1) return RotatedRect{hull[0]};
        RotatedRect best;
        double bestArea = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < hull.size(); ++i) {
            const QPointF edge = hull[(i + 1) % hull.size()] - hull[i];
            const double length = std::hypot(edge.x(), edge.y());
            if (length == 0) continue;
            const QPointF first = edge / length;
            const QPointF second(-first.y(), first.x());
            double min1 = std::numeric_limits<double>::infinity(), max1 = -min1, min2 = min1, max2 = -min1;
            // Projecting on the edge direction and its normal gives the extent of the hull along
            // both axes.
            for (const QPointF& p : hull) {
                const double a = dot(p, first), b = dot(p, second);
                min1 = std::min(min1, a), max1 = std::max(max1, a);
                min2 = std::min(min2, b), max2 = std::max(max2, b);
            }
            const double area = (max1 - min1) * (max2 - min2);
            if (area < bestArea) {
                bestArea = area;
                // The axes are perpendicular unit vectors, so the centre is rebuilt from the two
                // middle projections.
                best = {first * ((min1 + max1) / 2) + second * ((min2 + max2) / 2), first, second, max1 - min1,
                        max2 - min2};
            }
        }
        return best;
    }

    // d is added on every side, so width and height grow by twice that.
    RotatedRect grown(double d) const { return {centre, first, second, width + 2 * d, height + 2 * d}; }

    std::array<QPointF, 4> corners() const {
        const QPointF a = first * (width / 2);
        const QPointF b = second * (height / 2);
        return {centre - a - b, centre + a - b, centre + a + b, centre - a + b};
    }

    // The rectangle runs through pixel centres; the extra half pixel keeps border pixels from
    // being lost to rounding.
    bool contains(double x, double y) const {
        const QPointF d = QPointF(x, y) - centre;
        return std::abs(dot(d, first)) <= width / 2 + 0.5 && std::abs(dot(d, second)) <= height / 2 + 0.5;
    }
};

// Averages the probability of the map pixels inside the tilted rectangle, including those below
// the threshold, by scanning its upright bounds clamped to the map. If no pixel falls inside, the
// result is 0, which fails kMinScore.
double meanInside(std::span<const float> prob, int mw, int mh, const RotatedRect& rect) {
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (const QPointF& c : rect.corners()) {
        minX = std::min(minX, c.x()), maxX = std::max(maxX, c.x());
        minY = std::min(minY, c.y()), maxY = std::max(maxY, c.y());
    }
    const int x0 = static_cast<int>(std::clamp(minX, 0.0, double(mw - 1)));
    const int x1 = static_cast<int>(std::clamp(maxX + 1, 0.0, double(mw - 1)));
    const int y0 = static_cast<int>(std::clamp(minY, 0.0, double(mh - 1)));
    const int y1 = static_cast<int>(std::clamp(maxY + 1, 0.0, double(mh - 1)));
    double sum = 0;
    int count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (rect.contains(x, y)) {
                sum += prob[qsizetype(y) * mw + x];
                ++count;
            }
    return count > 0 ? sum / count : 0;
}

int roundHalfAway(double v) { return static_cast<int>(std::round(v)); }

}  // namespace

double TextBox::width() const {
    return std::max(QLineF(topLeft, topRight).length(), QLineF(bottomLeft, bottomRight).length());
}

double TextBox::height() const {
    return std::max(QLineF(topLeft, bottomLeft).length(), QLineF(topRight, bottomRight).length());
}

// Sorting by x separates the left pair from the right pair, and sorting each pair by y puts the
// upper corner first. The corners are then passed on clockwise from the upper left: 0, 2, 3, 1.
TextBox TextBox::ordered(std::array<QPointF, 4> corners, double score) {
    std::stable_sort(corners.begin(), corners.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    const auto byY = [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); };
    std::stable_sort(corners.begin(), corners.begin() + 2, byY);
    std::stable_sort(corners.begin() + 2, corners.end(), byY);
    return {corners[0], corners[2], corners[3], corners[1], score};
}

// Resizes the image to targetWidth x rows and writes it as three separate planes, blue first, then
// green and red. stride is the full row length of the tensor; columns from targetWidth to stride
// keep what was there. offset is where this image starts in values.
void fillNormalised(const RgbImage& image, std::span<float> values, int stride, int targetWidth, int rows,
                    qsizetype offset) {
    const qsizetype plane = qsizetype(stride) * rows;
    const double sx = double(image.width) / targetWidth;
    const double sy = double(image.height) / rows;
    for (int i = 0; i < rows; ++i) {
        // Pixel centres are matched, not corners: when 100 pixels shrink to 50, output 0 samples
        // at 0.5, halfway between the first two pixels.
        const double y = sy * (i + 0.5) - 0.5;
        for (int j = 0; j < targetWidth; ++j) {
            const auto rgb = image.sample(sx * (j + 0.5) - 0.5, y);
            const qsizetype index = offset + qsizetype(stride) * i + j;
            // Maps 0..255 to -1..1.
            values[index] = static_cast<float>(rgb[2] / 127.5 - 1);
            values[index + plane] = static_cast<float>(rgb[1] / 127.5 - 1);
            values[index + 2 * plane] = static_cast<float>(rgb[0] / 127.5 - 1);
        }
    }
}

double TextDetection::darkShare(const RgbImage& image) {
    // Samples a grid of roughly 256 points along the longer side: 4000 pixels give a step of 15.
    const int step = std::max(1, std::max(image.width, image.height) / 256);
    long dark = 0, all = 0;
    for (int y = 0; y < image.height; y += step)
        for (int x = 0; x < image.width; x += step, ++all) {
            const uchar* p = image.pixel(x, y);
            // Integer luma weights that add up to 1000, so a grey of 95 is dark and a grey of 96
            // is not.
            dark += 299 * p[0] + 587 * p[1] + 114 * p[2] < 96 * 1000;
        }
    return all > 0 ? double(dark) / double(all) : 0.0;
}

// Adds those boxes of second that do not lie on a box of first. Upright bounds are compared, so a
// tilted box counts with its whole bounding rectangle.
std::vector<TextBox> TextDetection::merged(std::vector<TextBox> first, const std::vector<TextBox>& second) {
    const auto bounds = [](const TextBox& b) {
        return QPolygonF({b.topLeft, b.topRight, b.bottomRight, b.bottomLeft}).boundingRect();
    };
    // Only the original boxes are compared, so boxes of second do not push each other out.
    const size_t kept = first.size();
    for (const TextBox& box : second) {
        const QRectF r = bounds(box);
        const bool covers = std::any_of(first.begin(), first.begin() + qsizetype(kept), [&](const TextBox& old) {
            const QRectF o = bounds(old);
            const QRectF both = r.intersected(o);
            const double smaller = std::min(r.width() * r.height(), o.width() * o.height());
            // More than a third of the smaller box must be shared: for a 10 x 10 box that is an
            // overlap above 33.3, so 4 x 10 is enough. A box without area matches nothing and is
            // added.
            return smaller > 0 && both.width() * both.height() > smaller / 3;
        });
        if (!covers) first.push_back(box);
    }
    return first;
}

// Shrinks a long side above 1280 and enlarges a short side below 736, without taking the long side
// past 1280. Both sides are then rounded to multiples of 32, at least 32: 4000 x 3000 becomes 1280
// x 960, and 400 x 300 becomes 992 x 736.
TextDetection::Size TextDetection::inputSize(int w, int h) {
    const int longSide = std::max(w, h);
    const int shortSide = std::min(w, h);
    double scale = 1;
    if (longSide > 1280) {
        scale = 1280.0 / longSide;
    } else if (shortSide < 736) {
        scale = std::min(736.0 / shortSide, 1280.0 / longSide);
    }
    const auto side = [scale](int v) { return std::max(32, 32 * roundHalfAway(v * scale / 32)); };
    return {side(w), side(h)};
}

ModelInput TextDetection::input(const RgbImage& image) {
    const Size size = inputSize(image.width, image.height);
    ModelInput in;
    in.width = size.width;
    in.height = size.height;
    in.batch = 1;
    in.data.assign(qsizetype(size.width) * size.height * 3, 0.0f);
    fillNormalised(image, in.data, size.width, size.width, size.height);
    return in;
}

// prob holds the map row by row, mh rows of mw values; ph and pw are the photo size the boxes are
// scaled to.
std::vector<TextBox> TextDetection::boxes(std::span<const float> prob, int ph, int pw, int mh, int mw) {
    const qsizetype n = qsizetype(mh) * mw;
    std::vector<uint8_t> text(n);
    for (qsizetype i = 0; i < n; ++i) text[i] = prob[i] > kTextThreshold;
    // Grow each region one pixel right and down.
    std::vector<uint8_t> mask(n);
    // Reads text and writes mask: done in place, a grown pixel would grow again and smear across
    // the map.
    for (int y = 0; y < mh; ++y)
        for (int x = 0; x < mw; ++x) {
            const qsizetype i = qsizetype(y) * mw + x;
            mask[i] =
                text[i] || (x > 0 && text[i - 1]) || (y > 0 && text[i - mw]) || (x > 0 && y > 0 && text[i - mw - 1]);
        }

    std::vector<TextBox> result;
    std::vector<uint8_t> visited(n);
    std::vector<qsizetype> stack;
    std::vector<qsizetype> members;
    for (qsizetype start = 0; start < n; ++start) {
        if (!mask[start] || visited[start]) continue;
        // Pixels are marked when pushed, not when popped, so each enters the stack once.
        visited[start] = 1;
        stack.assign(1, start);
        members.clear();
        while (!stack.empty()) {
            const qsizetype i = stack.back();
            stack.pop_back();
            members.push_back(i);
            const int y = static_cast<int>(i / mw), x = static_cast<int>(i % mw);
            // Diagonal neighbours count as connected.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= mw || ny >= mh) continue;
                    const qsizetype j = qsizetype(ny) * mw + nx;
                    if (mask[j] && !visited[j]) visited[j] = 1, stack.push_back(j);
                }
        }
        // Indices run row by row, so the smallest and largest give the top and bottom row.
        const auto [lowest, highest] = std::minmax_element(members.begin(), members.end());
        const int top = static_cast<int>(*lowest / mw), bottom = static_cast<int>(*highest / mw);
        std::vector<std::pair<int, int>> spans(bottom - top + 1, {mw, -1});  // leftmost, rightmost column
        for (const qsizetype i : members) {
            auto& span = spans[i / mw - top];
            const int x = static_cast<int>(i % mw);
            span = {std::min(span.first, x), std::max(span.second, x)};
        }
        // The two end pixels of each row are enough, as those between them cannot be corners of
        // the hull.
        std::vector<QPointF> points;
        for (int r = 0; r < int(spans.size()); ++r) {
            if (spans[r].second < 0) continue;
            points.emplace_back(spans[r].first, top + r);
            points.emplace_back(spans[r].second, top + r);
        }
        const RotatedRect rect = RotatedRect::around(points);
        // Sides are measured between pixel centres, so an upright region must be at least four
        // pixels thick to reach 3.
        if (std::min(rect.width, rect.height) < kMinSide) continue;
        const double score = meanInside(prob, mw, mh, rect);
        if (score < kMinScore) continue;
        // Growth distance is area times kGrowth over the perimeter: 100 x 20 gives 3200 / 240,
        // about 13.3, and so a box of about 126.7 x 46.7.
        const double d = rect.width * rect.height * kGrowth / (2 * (rect.width + rect.height));
        const RotatedRect grown = rect.grown(d);
        if (std::min(grown.width, grown.height) < kMinGrownSide) continue;
        std::array<QPointF, 4> corners = grown.corners();
        // Scales to the photo and keeps the corners inside it: with a 1280 wide map and a 4000
        // wide photo, x 640 becomes 2000.
        for (QPointF& c : corners)
            c = QPointF(std::clamp(roundHalfAway(double(pw) / mw * c.x()), 0, pw - 1),
                        std::clamp(roundHalfAway(double(ph) / mh * c.y()), 0, ph - 1));
        const TextBox box = TextBox::ordered(corners, score);
        // This last limit is in photo pixels, after rounding and clamping may have flattened the
        // box.
        if (box.width() > 3 && box.height() > 3) result.push_back(box);
    }
    return result;
}

}  // namespace tarvesk
