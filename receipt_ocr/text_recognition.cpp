/*
 * Turns regions of a photo into model input, and the model's scores back into text. A box is cut
 * out as a strip, inverted if its text is light on dark, scaled to a fixed height and packed with
 * others into one batch; the scores of each strip are then read by greedyRuns and joined by
 * decode. The remaining functions work on finished text, putting it into logical order or choosing
 * between two readings of one strip. No results are kept between calls, so the order of the steps
 * is up to the caller.
 */
#include "receipt_ocr/text_recognition.h"

#include "base/core/utils/text_parsing.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvesk {
namespace {

// Reversal works on whole code points, since reversing UTF-16 units would swap the halves of a
// surrogate pair.
std::vector<char32_t> codePoints(const QString& text) {
    const QList<uint> ucs4 = text.toUcs4();
    return {ucs4.begin(), ucs4.end()};
}

QString fromCodePoints(const std::vector<char32_t>& points) {
    return QString::fromUcs4(points.data(), static_cast<qsizetype>(points.size()));
}

}  // namespace

RgbImage TextRecognition::crop(const RgbImage& image, const TextBox& box) {
    const int w = std::max(1, static_cast<int>(std::round(box.width())));
    const int h = std::max(1, static_cast<int>(std::round(box.height())));
    // Sampling follows the parallelogram spanned by three corners; bottomRight counts only through
    // the rounded width and height.
    const QPointF along = box.topRight - box.topLeft;
    const QPointF down = box.bottomLeft - box.topLeft;
    QByteArray pixels(qsizetype(w) * h * 3, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(pixels.data());
    for (int i = 0; i < h; ++i) {
        const double v = (i + 0.5) / h;
        for (int j = 0; j < w; ++j) {
            const double u = (j + 0.5) / w;
            // The halves in u and v aim at the centre of each output pixel, and taking 0.5 off
            // returns to whole-number pixel coordinates: a level box 10 wide starting at x = 20
            // samples 20, 21 and so on.
            const QPointF p = box.topLeft + along * u + down * v - QPointF(0.5, 0.5);
            const auto rgb = image.sample(p.x(), p.y());
            for (int c = 0; c < 3; ++c) *out++ = static_cast<uchar>(std::round(rgb[c]));
        }
    }
    return RgbImage{w, h, pixels};
}

bool TextRecognition::lightOnDark(const RgbImage& strip) {
    // The ground covers most of a text box: the median brightness lies near the ground's, and on the
    // dark side of the midpoint between the darkest and the lightest pixels when the ground is dark.
    // Judged square by square along the strip, each square with text to tell from its ground voting:
    // a shadow across part of a paper strip darkens the ground there, and over the whole strip it
    // could pull the median below the midpoint of the lit paper and the ink.
    const bool across = strip.width >= strip.height;
    const int length = across ? strip.width : strip.height;
    const int side = std::max(1, across ? strip.height : strip.width);
    const int squares = std::max(1, length / side);
    int lightVotes = 0, darkVotes = 0;
    for (int k = 0; k < squares; ++k) {
        // Scaling k by the length spreads the remainder: a 200 x 48 strip gives 4 squares of 50
        // columns, and none are left over.
        const int from = int(qsizetype(k) * length / squares), to = int(qsizetype(k + 1) * length / squares);
        std::array<int, 256> histogram{};
        qsizetype n = 0;
        for (int a = from; a < to; ++a)
            for (int b = 0; b < side; ++b, ++n) {
                const uchar* p = across ? strip.pixel(a, b) : strip.pixel(b, a);
                ++histogram[(299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000];
            }
        // The lowest brightness at or below which more than the given share of pixels lies. Taking
        // 2% and 98% keeps a few stray pixels from setting the extremes.
        const auto level = [&](double share) {
            qsizetype seen = 0;
            for (int v = 0; v < 256; ++v)
                if ((seen += histogram[v]) > share * double(n)) return v;
            return 255;
        };
        const int dark = level(0.02), median = level(0.5), light = level(0.98);
        if (light - dark < kMinContrast) continue;
        // With dark 30, light 220 and median 50, the midpoint is 125, so the square votes for
        // light text.
        ++(median < (dark + light) / 2 ? lightVotes : darkVotes);
    }
    // A tie, including no votes at all, leaves the strip as it is.
    return lightVotes > darkVotes;
}

RgbImage TextRecognition::darkOnLight(RgbImage strip) { return lightOnDark(strip) ? strip.inverted() : strip; }

int TextRecognition::targetWidth(const RgbImage& strip, double stretch) {
    // A 200 x 32 strip at stretch 1.25 becomes 375 wide; past kMaxStripWidth the text is squeezed
    // instead of cut off.
    const double width = std::ceil(double(strip.width) * kHeight / strip.height * stretch);
    return static_cast<int>(std::clamp(width, 1.0, double(kMaxStripWidth)));
}

ModelInput TextRecognition::input(std::span<const RgbImage* const> strips, double stretch) {
    int batchWidth = kMinBatchWidth;
    for (const RgbImage* strip : strips) batchWidth = std::max(batchWidth, targetWidth(*strip, stretch));
    ModelInput in;
    in.width = batchWidth;
    in.height = kHeight;
    in.batch = static_cast<int>(strips.size());
    const qsizetype item = qsizetype(3) * kHeight * batchWidth;
    // The zeros matter: fillNormalised leaves the columns right of a narrower strip untouched, so
    // they stay at mid-range.
    in.data.assign(item * in.batch, 0.0f);
    for (qsizetype i = 0; i < in.batch; ++i)
        fillNormalised(*strips[i], in.data, batchWidth, targetWidth(*strips[i], stretch), kHeight, i * item);
    return in;
}

std::vector<GreedyRun> TextRecognition::greedyRuns(std::span<const float> values, int classes, qsizetype offset,
                                                   int steps) {
    std::vector<GreedyRun> runs;
    int previous = 0;
    for (int t = 0; t < steps; ++t) {
        const float* scores = values.data() + offset + qsizetype(classes) * t;
        const int k = static_cast<int>(std::max_element(scores, scores + classes) - scores);
        // Blanks also update previous, so a blank separates doubled symbols: classes 5 5 0 5 give
        // two runs, not one.
        if (k != 0 && k == previous)
            runs.back().last = t;
        else if (k != 0)
            runs.push_back({k, t, t, scores[k]});
        previous = k;
    }
    return runs;
}

RecognizedText TextRecognition::decode(const std::vector<GreedyRun>& runs, const QStringList& dictionary) {
    QString text;
    double sum = 0;
    for (const GreedyRun& run : runs) {
        text += symbolText(dictionary, run.symbol);
        sum += run.score;
    }
    return {text, runs.empty() ? 0.0 : sum / double(runs.size())};
}

QString TextRecognition::symbolText(const QStringList& dictionary, int symbol) {
    // Symbol must be at least 1, which greedyRuns ensures by dropping blanks. With 100 entries, 1
    // to 100 map to indices 0 to 99 and 101 gives the space.
    return symbol - 1 < dictionary.size() ? dictionary[symbol - 1] : QStringLiteral(" ");
}

int TextRecognition::digitCount(const QString& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9);
    }));
}

bool TextRecognition::hasArabic(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        // The gaps between the ranges leave out both sets of Arabic digits, so a piece of digits
        // alone does not count as Arabic.
        return (u >= 0x0600 && u <= 0x065F) || (u >= 0x066E && u <= 0x06EF) || (u >= 0x06FA && u <= 0x06FF);
    });
}

QString TextRecognition::visualToLogical(const QString& text) {
    // Single separators between digits or letters stay inside a run, so 12.50 is turned back as a
    // whole; a space ends the run.
    static const QRegularExpression run(QStringLiteral(u"[0-9A-Za-z٠-٩۰-۹]+(?:[.,:/\\-،٫٬][0-9A-Za-z٠-٩۰-۹]+)*"));
    std::vector<char32_t> points = codePoints(text);
    std::reverse(points.begin(), points.end());
    const QString reversed = fromCodePoints(points);
    QString result;
    qsizetype at = 0;
    auto it = run.globalMatch(reversed);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += reversed.mid(at, m.capturedStart() - at);
        std::vector<char32_t> inner = codePoints(m.captured());
        std::reverse(inner.begin(), inner.end());
        result += fromCodePoints(inner);
        at = m.capturedEnd();
    }
    result += reversed.mid(at);
    return result;
}

RecognizedText TextRecognition::bestDigitReading(const RecognizedText& current, const RecognizedText& other) {
    // A date mended from one stretch's scores is not undone by another stretch's broken one.
    const bool currentDate = TextParsing::extractDate(current.text).has_value();
    if (currentDate != TextParsing::extractDate(other.text).has_value()) return currentDate ? current : other;
    const int a = digitCount(current.text);
    const int b = digitCount(other.text);
    if (a != b) return a > b ? current : other;
    // On equal confidence the current reading stays.
    return current.confidence >= other.confidence ? current : other;
}

}  // namespace tarvesk
