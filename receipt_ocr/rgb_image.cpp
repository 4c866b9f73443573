/*
 * Decodes image files into tightly packed RGB pixels and derives turned, inverted and interpolated
 * values from them. decode is the step that can reject its input; the other methods rely on pixels
 * holding width * height * 3 bytes. They leave the source image unchanged.
 */
#include "receipt_ocr/rgb_image.h"

#include "base/core/errors/app_errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvesk {
namespace {

// Qt refuses images above 256 MB by default; an 8000 x 6000 phone photo, turned, needs more than that.
constexpr int kAllocationLimitMb = 1024;

}  // namespace

RgbImage RgbImage::decode(const QByteArray& bytes) {
    // The limit is global to the process and must be set before read() allocates the image.
    if (QImageReader::allocationLimit() < kAllocationLimitMb) QImageReader::setAllocationLimit(kAllocationLimitMb);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) throw FormatError(QStringLiteral(u"تعذر قراءة ملف الصورة."));
    image = std::move(image).convertToFormat(QImage::Format_RGB888);
    // The conversion allocates a second image, so it can fail even after a good read.
    if (image.isNull()) throw FormatError(QStringLiteral(u"تعذر قراءة ملف الصورة."));

    RgbImage out{image.width(), image.height(), QByteArray()};
    // QImage pads each scan line to a multiple of four bytes, so rows are copied one by one: at
    // width 5 only 15 of 16 bytes are pixels.
    const qsizetype rowBytes = qsizetype(out.width) * 3;
    out.pixels.resize(rowBytes * out.height);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + rowBytes * y, image.constScanLine(y), rowBytes);
    return out;
}

RgbImage RgbImage::rotatedCw() const {
    RgbImage out{height, width, QByteArray(pixels.size(), Qt::Uninitialized)};
    auto* dst = reinterpret_cast<uchar*>(out.pixels.data());
    // dst walks the output in order while the source is looked up: output (0, 0) comes from the
    // bottom-left pixel.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x, dst += 3) std::memcpy(dst, pixel(y, height - 1 - x), 3);
    return out;
}

RgbImage RgbImage::rotatedCcw() const {
    RgbImage out{height, width, QByteArray(pixels.size(), Qt::Uninitialized)};
    auto* dst = reinterpret_cast<uchar*>(out.pixels.data());
    // Here output (0, 0) comes from the top-right pixel.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x, dst += 3) std::memcpy(dst, pixel(width - 1 - y, x), 3);
    return out;
}

RgbImage RgbImage::inverted() const {
    RgbImage out{width, height, pixels};
    // char may be signed, so the cast to uchar is needed to get 0..255.
    for (char& c : out.pixels) c = char(255 - uchar(c));
    return out;
}

std::array<double, 3> RgbImage::sample(double x, double y) const {
    // The image needs at least one pixel, or the clamp range would be reversed.
    x = std::clamp(x, 0.0, double(width - 1));
    y = std::clamp(y, 0.0, double(height - 1));
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    // In the last column both neighbours are the same pixel, which avoids reading past the row.
    const int x1 = x0 + 1 < width ? x0 + 1 : x0;
    const int y1 = y0 + 1 < height ? y0 + 1 : y0;
    const double fx = x - x0;
    const double fy = y - y0;
    const uchar* p00 = pixel(x0, y0);
    const uchar* p10 = pixel(x1, y0);
    const uchar* p01 = pixel(x0, y1);
    const uchar* p11 = pixel(x1, y1);
    std::array<double, 3> value{};
    for (int c = 0; c < 3; ++c) {
        const double top = p00[c] + (p10[c] - p00[c]) * fx;
        const double bottom = p01[c] + (p11[c] - p01[c]) * fx;
        value[c] = top + (bottom - top) * fy;
    }
    return value;
}

}  // namespace tarvesk
