#pragma once

// JPEG photos for tests, drawn at run time, optionally tagged with an EXIF orientation as cameras do.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>

namespace tarvesk::test {

inline QByteArray jpegOf(const QImage& image, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

// The left half red, the right half blue.
inline QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

// Random pixels: JPEG cannot make these small.
inline QImage noise(int width, int height, quint32 seed = 7) {
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = random.generate() | 0xff000000u;
    }
    return image;
}

// The JPEG with an APP1 EXIF segment holding only the orientation tag (6: turn 90 degrees clockwise
// to show it upright), right after the start marker.
inline QByteArray withOrientation(const QByteArray& jpeg, quint16 orientation) {
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto put16 = [&](quint16 v) { tiff.append(char(v & 0xff)).append(char(v >> 8)); };
    auto put32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i) tiff.append(char((v >> (8 * i)) & 0xff));
    };
    put16(1);       // one entry
    put16(0x0112);  // Orientation
    put16(3);       // SHORT
    put32(1);
    put16(orientation);
    put16(0);
    put32(0);  // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    const quint16 length = quint16(payload.size() + 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// A real JPEG of exactly `size` bytes (at least the small picture's, about 700): comment segments after
// the start marker make up the rest, as a camera's metadata would.
inline QByteArray jpegOfSize(qsizetype size) {
    const QByteArray picture = jpegOf(halves(64, 48));
    qsizetype missing = size - picture.size();
    QByteArray comments;
    while (missing >= 4) {
        qsizetype segment = std::min<qsizetype>(missing, 65537);
        if (missing - segment > 0 && missing - segment < 4) segment -= 4;
        const qsizetype length = segment - 2;
        comments.append("\xff\xfe", 2).append(char(length >> 8)).append(char(length & 0xff));
        comments.append(QByteArray(segment - 4, 'c'));
        missing -= segment;
    }
    return picture.left(2) + comments + picture.mid(2);
}

// The JPEG with the size in its frame header changed: a small file that announces a huge picture.
inline QByteArray announcing(QByteArray jpeg, int width, int height) {
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    if (frame < 0) return {};
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xff);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xff);
    return jpeg;
}

}  // namespace tarvesk::test
