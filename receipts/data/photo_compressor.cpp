#include "receipts/data/photo_compressor.h"

#include "base/core/errors/app_errors.h"
#include "base/core/utils/run_off_main_thread.h"
#include "receipt_ocr/jpeg_structure.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarvesk {

namespace {

QString unreadable() { return QStringLiteral(u"تعذر قراءة ملف الصورة."); }

int longEdgeOf(const QSize& size) { return std::max(size.width(), size.height()); }

QSize fittedSize(const QSize& size, int longEdge) {
    if (size.width() >= size.height()) {
        return {longEdge, std::max(1, int(std::lround(double(size.height()) * longEdge / size.width())))};
    }
    return {std::max(1, int(std::lround(double(size.width()) * longEdge / size.height()))), longEdge};
}

// JPEG has no transparency: what shows through is put on white, as on paper, not left black.
QImage onWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    return flat;
}

}  // namespace

QImage PhotoCompressor::decodeUpright(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() > kMaxFileBytes) throw FormatError(unreadable());
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);  // off by default: a sideways photo would stay sideways
    const QSize stored = reader.size();
    // A cut-off JPEG would decode with its missing part grey and no error.
    if (reader.format() == "jpeg" && !isWholeJpeg(bytes)) throw FormatError(unreadable());
    // A photo of 30 MP or more would pass Qt's allocation limit only when decoded smaller; twice the
    // long edge we keep still leaves the averaging enough pixels.
    if (stored.isValid() && longEdgeOf(stored) > 2 * kLongEdge) reader.setScaledSize(fittedSize(stored, 2 * kLongEdge));
    QImage image = reader.read();
    if (image.isNull()) throw FormatError(unreadable());
    return onWhite(image);
}

QImage PhotoCompressor::fitted(const QImage& image, int longEdge) {
    if (longEdgeOf(image.size()) <= longEdge) return image;
    return image.scaled(fittedSize(image.size(), longEdge), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray PhotoCompressor::jpeg(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) throw FormatError(QStringLiteral("JPEG encoding failed: ") + writer.errorString());
    return bytes;
}

CompressedPhoto PhotoCompressor::compress(const QByteArray& bytes) {
    const QImage upright = decodeUpright(bytes);
    QImage current = fitted(upright, kLongEdge);
    int quality = kStartQuality;
    QByteArray full = jpeg(current, quality);
    // Quality goes first, then resolution, never below 800 pixels on the long edge.
    while (full.size() > kTargetBytes) {
        if (quality > kLowestQuality) {
            quality -= 10;
        } else {
            const int next = int(std::lround(longEdgeOf(current.size()) * 0.85));
            if (next < kMinLongEdge) break;
            current = fitted(current, next);
        }
        full = jpeg(current, quality);
    }
    return {full, jpeg(fitted(upright, kThumbnailEdge), kThumbnailQuality)};
}

QCoro::Task<CompressedPhoto> shrinkPhoto(QByteArray bytes) {
    auto work = [bytes = std::move(bytes)] { return PhotoCompressor::compress(bytes); };  // Named: GCC 12
    co_return co_await runOffMainThread(std::move(work));
}

}  // namespace tarvesk
