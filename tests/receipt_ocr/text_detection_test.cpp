#include "receipt_ocr/text_detection.h"
#include "receipt_ocr/rgb_image.h"

#include "base/core/errors/app_errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <gtest/gtest.h>

#include <cstring>

namespace tarvesk {
namespace {

RgbImage solid(int w, int h, std::array<uchar, 3> rgb) {
    RgbImage image{w, h, QByteArray(qsizetype(w) * h * 3, Qt::Uninitialized)};
    for (qsizetype i = 0; i < qsizetype(w) * h; ++i)
        for (int c = 0; c < 3; ++c) image.pixels[i * 3 + c] = char(rgb[c]);
    return image;
}

// Each pixel's red channel holds its index, so turns can be read back.
RgbImage numbered(int w, int h) {
    RgbImage image = solid(w, h, {0, 0, 0});
    for (int i = 0; i < w * h; ++i) image.pixels[i * 3] = char(i);
    return image;
}

int red(const RgbImage& image, int x, int y) { return image.pixel(x, y)[0]; }

TEST(TextDetectionInputSize, ScalesTowardsTheModelsSizes) {
    const struct {
        int w, h, iw, ih;
    } cases[] = {
        {4000, 3000, 1280, 960}, {1000, 700, 1056, 736}, {1200, 900, 1216, 896},
        {20, 10, 1280, 640},     {2000, 10, 1280, 32},   {1600, 1200, 1280, 960},
    };
    for (const auto& c : cases) {
        const auto size = TextDetection::inputSize(c.w, c.h);
        EXPECT_EQ(size.width, c.iw) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.ih) << c.w << "x" << c.h;
    }
}

TEST(TextDetectionInput, BlueGreenRedPlanesInMinusOneToOne) {
    const RgbImage image = solid(2, 2, {255, 0, 51});
    std::vector<float> values(3 * 2 * 3, 7.0f);  // stride 3: the third column stays as it was
    fillNormalised(image, values, 3, 2, 2);
    const qsizetype plane = 6;
    EXPECT_FLOAT_EQ(values[0], 51 / 127.5f - 1);   // blue
    EXPECT_FLOAT_EQ(values[plane], -1.0f);         // green
    EXPECT_FLOAT_EQ(values[2 * plane + 4], 1.0f);  // red, second row
    EXPECT_FLOAT_EQ(values[2], 7.0f);              // past the target width
    const ModelInput input = TextDetection::input(solid(40, 20, {0, 0, 0}));
    EXPECT_EQ(input.width, 1280);
    EXPECT_EQ(input.height, 640);
    EXPECT_EQ(input.data.size(), size_t(3) * 1280 * 640);
}

TEST(RgbImage, TurnsAndSamples) {
    const RgbImage image = numbered(3, 2);  // 0 1 2 / 3 4 5
    const RgbImage cw = image.rotatedCw();
    ASSERT_EQ(cw.width, 2);
    ASSERT_EQ(cw.height, 3);
    EXPECT_EQ(red(cw, 0, 0), 3);  // the bottom-left corner comes to the top-left
    EXPECT_EQ(red(cw, 1, 0), 0);
    EXPECT_EQ(red(cw, 1, 2), 2);
    const RgbImage ccw = image.rotatedCcw();
    EXPECT_EQ(red(ccw, 0, 0), 2);
    EXPECT_EQ(red(ccw, 1, 2), 3);
    EXPECT_DOUBLE_EQ(image.sample(0.5, 0.5)[0], 2.0);  // mean of 0, 1, 3, 4
    EXPECT_DOUBLE_EQ(image.sample(-5, 9)[0], 3.0);     // clamped to the bottom-left pixel
    EXPECT_DOUBLE_EQ(image.sample(2.0, 0.25)[0], 2.75);
}

QByteArray jpeg(const QImage& image, QImageIOHandler::Transformations transform = QImageIOHandler::TransformationNone) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(transform);
    writer.setQuality(90);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

TEST(RgbImageDecode, AppliesTheExifOrientation) {
    QImage image(40, 20, QImage::Format_RGB888);
    image.fill(Qt::white);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x) image.setPixelColor(x, y, Qt::black);  // left quarter black
    const RgbImage upright = RgbImage::decode(jpeg(image));
    EXPECT_EQ(upright.width, 40);
    const RgbImage turned = RgbImage::decode(jpeg(image, QImageIOHandler::TransformationRotate90));
    ASSERT_EQ(turned.width, 20);
    ASSERT_EQ(turned.height, 40);
    EXPECT_LT(red(turned, 10, 2), 60);  // the black quarter is now on top
    EXPECT_GT(red(turned, 10, 37), 200);
}

TEST(RgbImageDecode, AcceptsA48MegapixelPhoto) {
    QImage image(8000, 6000, QImage::Format_RGB888);
    image.fill(QColor(10, 200, 30));
    const RgbImage decoded = RgbImage::decode(jpeg(image));
    EXPECT_EQ(decoded.width, 8000);
    EXPECT_EQ(decoded.height, 6000);
    EXPECT_NEAR(decoded.pixel(7999, 5999)[1], 200, 3);
}

TEST(RgbImageDecode, RefusesBytesThatAreNoImage) {
    try {
        RgbImage::decode(QByteArrayLiteral("not an image at all"));
        FAIL() << "decoded";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral(u"تعذر قراءة ملف الصورة."));
    }
}

class BoxesTest : public ::testing::Test {
protected:
    static constexpr int kW = 80, kH = 40;
    std::vector<float> map = std::vector<float>(kW * kH, 0.0f);
    void fill(int x0, int y0, int w, int h, float p) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) map[y * kW + x] = p;
    }
    std::vector<TextBox> boxes(int ph = kH, int pw = kW) const { return TextDetection::boxes(map, ph, pw, kH, kW); }
};

TEST_F(BoxesTest, GrowsAStripByAreaOverPerimeter) {
    fill(20, 16, 40, 8, 0.9f);  // 40 x 8 after the one-pixel dilation
    const auto found = boxes();
    ASSERT_EQ(found.size(), 1u);
    const double d = 40.0 * 8 * 1.6 / 96;  // about 5.33 on each side
    EXPECT_NEAR(found[0].width(), 40 + 2 * d, 1.0);
    EXPECT_NEAR(found[0].height(), 8 + 2 * d, 1.0);
    EXPECT_NEAR(found[0].topLeft.x(), 20 - d, 1.0);
    EXPECT_NEAR(found[0].topLeft.y(), 16 - d, 1.0);
    EXPECT_GT(found[0].score, 0.7);
    // The same map over a photo twice as large gives corners twice as far.
    const auto scaled = boxes(2 * kH, 2 * kW);
    ASSERT_EQ(scaled.size(), 1u);
    EXPECT_NEAR(scaled[0].width(), 2 * found[0].width(), 2.0);
}

TEST_F(BoxesTest, DropsSpecksAndWeakRegions) {
    map[5 * kW + 5] = 0.8f;       // one pixel: too thin even after dilation
    fill(20, 10, 30, 10, 0.45f);  // passes the threshold, mean below 0.5
    EXPECT_TRUE(boxes().empty());
    fill(20, 10, 30, 10, 0.95f);
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(BoxesTest, RegionsTouchingAtACornerAreOneComponent) {
    // Apart, each strip is a box of its own.
    fill(10, 10, 20, 8, 0.9f);
    fill(32, 20, 20, 8, 0.9f);
    EXPECT_EQ(boxes().size(), 2u);
    // One pixel closer, the dilated strips touch at a corner: one component, whose enclosing rectangle
    // is mostly empty and so scores too low to be kept.
    fill(32, 20, 20, 8, 0.0f);
    fill(31, 19, 20, 8, 0.9f);
    EXPECT_TRUE(boxes().empty());
}

TEST(TextDetectionInverted, BoxesOfTheInvertedPassAddOnlyWhatIsNew) {
    const auto box = [](double x, double y, double w, double h) {
        return TextBox{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, 0.9};
    };
    const std::vector<TextBox> first{box(10, 10, 100, 20), box(10, 50, 60, 20)};
    const std::vector<TextBox> second{
        box(12, 11, 96, 18),   // the first box found again
        box(20, 52, 150, 16),  // covers most of the second: the same text, cut otherwise
        box(10, 90, 80, 20),   // light text the first pass missed
        box(65, 62, 30, 20),   // touches the second box at a corner: text of its own
    };
    const std::vector<TextBox> all = TextDetection::merged(first, second);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].topLeft, QPointF(10, 90));
    EXPECT_EQ(all[3].topLeft, QPointF(65, 62));
    // Added boxes are compared with the first pass only: two new boxes over each other both stay.
    EXPECT_EQ(TextDetection::merged({}, {box(0, 0, 50, 20), box(5, 2, 50, 20)}).size(), 2u);
}

TEST(TextDetectionInverted, DarkShareOfAPhoto) {
    RgbImage image{100, 40, QByteArray(100 * 40 * 3, char(240))};
    EXPECT_DOUBLE_EQ(TextDetection::darkShare(image), 0.0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) std::memset(image.pixels.data() + (y * 100 + x) * 3, 20, 3);
    EXPECT_NEAR(TextDetection::darkShare(image), 0.6, 0.01);
    EXPECT_DOUBLE_EQ(TextDetection::darkShare(image.inverted()), 0.4);
}

TEST(TextBox, OrdersCornersByColumnThenRow) {
    const TextBox box = TextBox::ordered({QPointF(10, 5), QPointF(0, 6), QPointF(11, 0), QPointF(1, 1)}, 0.8);
    EXPECT_EQ(box.topLeft, QPointF(1, 1));
    EXPECT_EQ(box.bottomLeft, QPointF(0, 6));
    EXPECT_EQ(box.topRight, QPointF(11, 0));
    EXPECT_EQ(box.bottomRight, QPointF(10, 5));
    EXPECT_DOUBLE_EQ(box.score, 0.8);
}

}  // namespace
}  // namespace tarvesk
