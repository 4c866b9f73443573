#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QImage>

namespace tarvesk {

// The two JPEG encodings a receipt photo is kept as.
struct CompressedPhoto {
    QByteArray full;
    QByteArray thumbnail;
};

// Shrinks a picked photo to a JPEG of bounded size and makes its thumbnail. Pure: safe on any thread.
class PhotoCompressor {
public:
    static constexpr int kLongEdge = 1600;
    static constexpr int kThumbnailEdge = 240;
    static constexpr int kMinLongEdge = 800;
    static constexpr qsizetype kTargetBytes = 368'640;
    static constexpr int kStartQuality = 82;
    static constexpr int kLowestQuality = 52;
    static constexpr int kThumbnailQuality = 70;
    // Larger files are refused unread.
    static constexpr qsizetype kMaxFileBytes = 50 * 1024 * 1024;

    // Fails with FormatError "تعذر قراءة ملف الصورة." when the bytes are no image the codec decodes, or a
    // JPEG cut short.
    static CompressedPhoto compress(const QByteArray& bytes);

    // The image fitted to a long edge (area averaging); never enlarged.
    static QImage fitted(const QImage& image, int longEdge);
    static QByteArray jpeg(const QImage& image, int quality);
    // The upright image: the photo's orientation applied, decoded no larger than needed.
    static QImage decodeUpright(const QByteArray& bytes);
};

// PhotoCompressor::compress on a background worker.
QCoro::Task<CompressedPhoto> shrinkPhoto(QByteArray bytes);

}  // namespace tarvesk
