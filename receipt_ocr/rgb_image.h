#pragma once

#include <QByteArray>

#include <array>

namespace tarvesk {

// A photo as raw pixels: rows top to bottom, each pixel red, green, blue, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;

    // Decodes the file bytes (first frame), turned as the photo's EXIF orientation says; large phone
    // photos (48 megapixels and more) are accepted. Throws FormatError when the bytes are no image.
    static RgbImage decode(const QByteArray& bytes);

    RgbImage rotatedCw() const;
    RgbImage rotatedCcw() const;
    RgbImage inverted() const;  // every channel v becomes 255 - v

    // Bilinear, edges clamped; channel values 0..255, not rounded.
    std::array<double, 3> sample(double x, double y) const;

    const uchar* pixel(int x, int y) const {
        return reinterpret_cast<const uchar*>(pixels.constData()) + (qsizetype(y) * width + x) * 3;
    }
};

}  // namespace tarvesk
