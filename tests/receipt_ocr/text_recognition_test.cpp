#include "receipt_ocr/text_recognition.h"
#include "receipt_ocr/paddle_ocr_service.h"
#include "receipt_ocr/text_layout.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tarvesk {
namespace {

RgbImage strip(int w, int h) { return RgbImage{w, h, QByteArray(qsizetype(w) * h * 3, char(255))}; }

TEST(TextRecognitionInput, StretchesPadsAndLimitsStrips) {
    const RgbImage a = strip(100, 50);
    const std::vector<const RgbImage*> strips{&a, &a};
    const ModelInput input = TextRecognition::input(strips, 1.5);
    EXPECT_EQ(TextRecognition::targetWidth(a, 1.5), 144);  // ceil(100 x 48 / 50 x 1.5)
    ASSERT_EQ(input.width, 320);
    EXPECT_EQ(input.height, 48);
    EXPECT_EQ(input.batch, 2);
    const qsizetype item = 3 * 48 * 320;
    EXPECT_FLOAT_EQ(input.data[item + 143], 1.0f);  // second strip, white up to its width
    EXPECT_FLOAT_EQ(input.data[item + 144], 0.0f);  // then zero
    EXPECT_FLOAT_EQ(input.data[item + 319], 0.0f);
    EXPECT_EQ(TextRecognition::targetWidth(strip(10000, 20), 1.5), 2400);
}

TEST(TextRecognitionDecode, GreedyWithBlanksAndSpaces) {
    const QStringList dictionary{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                                 QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g")};
    const int classes = 9;  // blank, seven symbols, one past the dictionary
    const auto decode = [&](const std::vector<int>& winners) {
        std::vector<float> values(winners.size() * classes, 0.01f);
        for (size_t t = 0; t < winners.size(); ++t) values[t * classes + winners[t]] = 0.8f;
        return TextRecognition::decode(TextRecognition::greedyRuns(values, classes, 0, int(winners.size())),
                                       dictionary);
    };
    EXPECT_EQ(decode({0, 5, 5, 0, 5, 7}).text, QStringLiteral("eeg"));  // the blank keeps both fives
    EXPECT_EQ(decode({1, 8, 2}).text, QStringLiteral("a b"));           // past the dictionary: a space
    EXPECT_NEAR(decode({1, 8, 2}).confidence, 0.8, 1e-6);
    EXPECT_EQ(decode({0, 0}).confidence, 0.0);
}

TEST(TextRecognitionText, DigitsArabicAndVisualOrder) {
    EXPECT_EQ(TextRecognition::digitCount(QStringLiteral(u"A1٢۳ب")), 3);
    EXPECT_TRUE(TextRecognition::hasArabic(QStringLiteral(u"x ب")));
    EXPECT_FALSE(TextRecognition::hasArabic(QStringLiteral(u"٣٤ 12")));  // digits are no letters
    // Visual order: letters reversed, numbers, dates and Latin words kept as written.
    EXPECT_EQ(TextRecognition::visualToLogical(QStringLiteral(u"دج 2024 با")), QStringLiteral(u"اب 2024 جد"));
    EXPECT_EQ(TextRecognition::visualToLogical(QStringLiteral(u"12/05/2024 خيراتلا")),
              QStringLiteral(u"التاريخ 12/05/2024"));
    EXPECT_EQ(TextRecognition::visualToLogical(QStringLiteral(u"EGP 1,250.00 :غلبملا")),
              QStringLiteral(u"المبلغ: 1,250.00 EGP"));
    const QString logical = QStringLiteral(u"رقم العملية FT123 ٥٠٫٢٥");
    EXPECT_EQ(TextRecognition::visualToLogical(TextRecognition::visualToLogical(logical)), logical);
}

TEST(TextRecognitionText, BetterDigitReading) {
    const RecognizedText four{QStringLiteral("1234"), 0.6};
    EXPECT_EQ(TextRecognition::bestDigitReading(four, {QStringLiteral("1284"), 0.9}).text, QStringLiteral("1284"));
    EXPECT_EQ(TextRecognition::bestDigitReading(four, {QStringLiteral("1284"), 0.6}).text, QStringLiteral("1234"));
    EXPECT_EQ(TextRecognition::bestDigitReading(four, {QStringLiteral("12345"), 0.1}).text, QStringLiteral("12345"));
    // A reading that holds a date beats one that holds none, whatever their digits and scores.
    const RecognizedText date{QStringLiteral("08-01-2025"), 0.5};
    EXPECT_EQ(TextRecognition::bestDigitReading(date, {QStringLiteral("080102025"), 0.9}).text, date.text);
    EXPECT_EQ(
        TextRecognition::bestDigitReading({QStringLiteral("22 A 2026"), 0.9}, {QStringLiteral("22 Apr 2026"), 0.4})
            .text,
        QStringLiteral("22 Apr 2026"));
}

TEST(TextRecognitionCrop, CutsTheBoxAlongItsTopEdge) {
    RgbImage image{4, 4, QByteArray(48, char(0))};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) image.pixels[(y * 4 + x) * 3] = char(10 * x + y);
    // A box over columns 1 to 2 and rows 1 to 3.
    const TextBox box{{1, 1}, {3, 1}, {3, 4}, {1, 4}, 1};
    const RgbImage cut = TextRecognition::crop(image, box);
    ASSERT_EQ(cut.width, 2);
    ASSERT_EQ(cut.height, 3);
    EXPECT_EQ(cut.pixel(0, 0)[0], 11);
    EXPECT_EQ(cut.pixel(1, 2)[0], 23);
}

// A strip as the detector cuts it: the text with some ground around it, through a JPEG like a photo;
// a shadow, if any, cast over that share of it from the right.
RgbImage drawnStrip(const QString& text, QColor ground, QColor ink, int pixelSize = 30, double shadow = 0) {
    QImage image(320, 48, QImage::Format_RGB32);
    image.fill(ground);
    {
        QPainter p(&image);
        QFont font;
        font.setPixelSize(pixelSize);
        font.setBold(true);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(image.rect(), Qt::AlignCenter, text);
        const int from = int(std::lround(image.width() * (1 - shadow)));
        p.fillRect(QRect(from, 0, image.width() - from, image.height()), QColor(0, 0, 0, 95));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 70);
    return RgbImage::decode(bytes);
}

TEST(TextRecognitionPolarity, LightTextOnDarkGroundIsInverted) {
    struct Case {
        const char* what;
        QColor ground, ink;
        bool lightOnDark;
    };
    const Case cases[] = {
        {"black on white paper", QColor(250, 250, 245), QColor(20, 20, 20), false},
        {"grey on a light screen", QColor(242, 242, 247), QColor(110, 110, 118), false},
        {"white on a dark screen", QColor(18, 18, 20), QColor(235, 235, 235), true},
        {"grey on a dark screen", QColor(28, 28, 30), QColor(150, 152, 158), true},
        {"white on a coloured band", QColor(30, 90, 200), QColor(255, 255, 255), true},
        {"no text, dark ground", QColor(25, 25, 25), QColor(35, 35, 35), false},
    };
    for (const Case& c : cases) {
        const RgbImage s = drawnStrip(QStringLiteral("EGP 1,500.00"), c.ground, c.ink);
        EXPECT_EQ(TextRecognition::lightOnDark(s), c.lightOnDark) << c.what;
        const RgbImage out = TextRecognition::darkOnLight(s);
        // Inverted or not, the ground of what the recogniser gets is light.
        const uchar* corner = out.pixel(1, 1);
        if (c.lightOnDark) {
            EXPECT_GT(corner[1], 128) << c.what;
        }
        EXPECT_EQ(out.pixels == s.pixels, !c.lightOnDark) << c.what;
    }
    // Heavy, large digits cover much of their box and still leave the ground the larger share.
    EXPECT_TRUE(TextRecognition::lightOnDark(drawnStrip(QStringLiteral("٥٠٠٫٠٠"), Qt::black, Qt::white, 44)));
    EXPECT_FALSE(TextRecognition::lightOnDark(drawnStrip(QStringLiteral("٥٠٠٫٠٠"), Qt::white, Qt::black, 44)));
    // Faint print on paper with a shadow over most of the strip: the shadowed ground lies below the
    // midpoint of the lit paper and the darkest ink, but the ink is darker than the ground on both sides.
    const RgbImage shadowed =
        drawnStrip(QStringLiteral("2026-05-06"), QColor(238, 238, 236), QColor(130, 130, 130), 30, 0.7);
    EXPECT_FALSE(TextRecognition::lightOnDark(shadowed));
    // The same shadow over light text on a dark screen leaves it light on dark.
    EXPECT_TRUE(TextRecognition::lightOnDark(
        drawnStrip(QStringLiteral("2026-05-06"), QColor(30, 30, 34), QColor(235, 235, 235), 30, 0.7)));
}

TEST(PaddleOcrService, ParsesTheDictionary) {
    EXPECT_EQ(PaddleOcrService::parseDictionary(QStringLiteral("a\nb\n")), (QStringList{"a", "b"}));
    EXPECT_EQ(PaddleOcrService::parseDictionary(QStringLiteral("a\n\nb")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(PaddleOcrService::parseDictionary(QStringLiteral(" a \n")), (QStringList{" a "}));
}

// A piece of text on an upright photo: centre, width and height, turned by angle (radians).
TextPiece piece(const QString& text, double cx, double cy, double w, double h, double angle = 0) {
    const QPointF along(std::cos(angle) * w / 2, std::sin(angle) * w / 2);
    const QPointF down(-std::sin(angle) * h / 2, std::cos(angle) * h / 2);
    const QPointF c(cx, cy);
    return {TextBox{c - along - down, c + along - down, c + along + down, c - along + down, 0.9}, text};
}

TEST(TextLayout, RowsAcrossATiltedPhoto) {
    const double tilt = 5 * std::numbers::pi / 180;
    std::vector<TextPiece> pieces;
    // Two printed lines 40 pixels apart, three words each, the photo turned by 5 degrees.
    for (int line = 0; line < 2; ++line)
        for (int word = 0; word < 3; ++word) {
            const double x = 100 + 150 * word, y = 100 + 40 * line;
            const double rx = 300 + (x - 300) * std::cos(tilt) - (y - 100) * std::sin(tilt);
            const double ry = 100 + (x - 300) * std::sin(tilt) + (y - 100) * std::cos(tilt);
            pieces.push_back(piece(QStringLiteral("w%1%2").arg(line).arg(word), rx, ry, 100, 20, tilt));
        }
    EXPECT_EQ(TextLayout::lines(pieces, 400, 800, PageRotation::upright),
              (QStringList{"w00  w01  w02", "w10  w11  w12"}));
}

TEST(TextLayout, TiltFoundFromRowsWhenShortBoxesComeOutLevel) {
    // A photo turned 4.4 degrees: labels at the right, their values 530 pixels to the left, rows 48
    // apart. The detector drew most short boxes level; by the boxes' median angle a value lies nearer the
    // row above than its own label.
    const double tilt = 4.4 * std::numbers::pi / 180;
    std::vector<TextPiece> pieces;
    pieces.push_back(piece("title", 480, 100, 300, 30, tilt));
    for (int row = 0; row < 6; ++row) {
        const double y = 200 + 48 * row;
        const double level = row < 4 ? 0 : tilt;
        pieces.push_back(piece(QStringLiteral("label%1").arg(row), 770, y, 80, 30, level));
        pieces.push_back(piece(QStringLiteral("value%1").arg(row), 240, y - 530 * std::tan(tilt), 160, 30, level));
    }
    QStringList expected{"title"};
    for (int row = 0; row < 6; ++row) expected << QStringLiteral("value%1  label%1").arg(row);
    EXPECT_EQ(TextLayout::lines(pieces, 600, 1000, PageRotation::upright), expected);
}

TEST(TextLayout, RowsFollowTheirOwnSlantOnAPhotoTakenAtASlant) {
    // Perspective: most rows run level, the two lowest fall 4 degrees to the right. A label at the
    // right end and its value at the left end of a lower row lie 35 pixels apart in height: more than
    // the tolerance, and the first label lies level with the next row's value.
    const double fall = 4 * std::numbers::pi / 180;
    std::vector<TextPiece> pieces;
    for (int row = 0; row < 5; ++row)
        pieces.push_back(piece(QStringLiteral("level%1").arg(row), 300, 50 + 30 * row, 400, 18));
    for (int row = 0; row < 2; ++row) {
        const double y = 220 + 30 * row;
        pieces.push_back(piece(QStringLiteral("value%1").arg(row), 100, y, 100, 18, fall));
        pieces.push_back(piece(QStringLiteral("label%1").arg(row), 600, y + 500 * std::tan(fall), 100, 18, fall));
    }
    EXPECT_EQ(TextLayout::lines(pieces, 400, 800, PageRotation::upright),
              (QStringList{"level0", "level1", "level2", "level3", "level4", "value0  label0", "value1  label1"}));
}

TEST(TextLayout, ToleranceIsHalfTheSmallerSize) {
    const std::vector<TextPiece> pieces{piece("big", 100, 100, 100, 40), piece("small", 300, 108, 40, 10),
                                        piece("near", 500, 103, 40, 10)};
    EXPECT_EQ(TextLayout::lines(pieces, 400, 800, PageRotation::upright), (QStringList{"big  near", "small"}));
}

TEST(TextLayout, RowsOlderThanFourAreNotJoined) {
    std::vector<TextPiece> pieces;
    for (int i = 0; i < 5; ++i) pieces.push_back(piece(QStringLiteral("r%1").arg(i), 100, 100 + 20 * i, 60, 12));
    pieces.push_back(piece("late", 300, 104, 60, 30));  // sorted after r0, r1 and r2 but matching only r0
    const QStringList lines = TextLayout::lines(pieces, 400, 800, PageRotation::upright);
    EXPECT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("r0  late"));
}

TEST(TextLayout, DirectionByTheShareOfArabicPieces) {
    const std::vector<TextPiece> half{piece(u"المبلغ"_qs, 500, 100, 100, 20), piece("500", 100, 100, 100, 20)};
    EXPECT_EQ(TextLayout::lines(half, 400, 800, PageRotation::upright), (QStringList{u"المبلغ  500"_qs}));
    const std::vector<TextPiece> mostlyLatin{piece(u"ب"_qs, 500, 100, 60, 20), piece("a", 100, 100, 60, 20),
                                             piece("b", 200, 100, 60, 20), piece("c", 300, 100, 60, 20)};
    EXPECT_EQ(TextLayout::lines(mostlyLatin, 400, 800, PageRotation::upright), (QStringList{u"a  b  c  ب"_qs}));
}

TEST(TextLayout, SidewaysPhotosAreTurnedFirst) {
    // A photo 600 wide and 800 high with upright boxes of sideways text. Clockwise, (x, y) goes to
    // (799 - y, x): the photo's rows become columns.
    const std::vector<TextPiece> pieces{piece("first", 500, 300, 20, 100), piece("second", 400, 300, 20, 100),
                                        piece("third", 400, 500, 20, 100)};
    EXPECT_EQ(TextLayout::lines(pieces, 800, 600, PageRotation::clockwise), (QStringList{"third  second", "first"}));
    // Counter-clockwise, (x, y) goes to (y, 599 - x).
    EXPECT_EQ(TextLayout::lines(pieces, 800, 600, PageRotation::counterClockwise),
              (QStringList{"first", "second  third"}));
    EXPECT_TRUE(TextLayout::lines({}, 800, 600, PageRotation::upright).isEmpty());
}

}  // namespace
}  // namespace tarvesk
