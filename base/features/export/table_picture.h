#pragma once

#include "base/core/models/export_table.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QImage>
#include <QSize>

namespace tarvesk {

// One table as a self-contained picture: title, subtitle, the bordered table, notes and the footer,
// always in the light theme and right to left, whatever the window that asked for it.
class TablePicture {
public:
    static constexpr int pixelRatio = 2;
    // Beyond these the picture is refused: a raster this large would take hundreds of megabytes (2,000
    // rows are about 2 GB at twice the size) and painters cannot address it.
    static constexpr int maxSide = 16000;                    // device pixels
    static constexpr qint64 maxPixels = 48LL * 1000 * 1000;  // device pixels, about 190 MB

    // The page's natural size in logical pixels.
    static QSize naturalSize(const ExportTable& table);
    // The page painted at twice its natural size. Throws UserMessage when the picture would pass the cap.
    static QImage render(const ExportTable& table);
    // render() encoded as PNG.
    static QByteArray png(const ExportTable& table);
    // png() on a worker.
    static QCoro::Task<QByteArray> pngAsync(ExportTable table);

    static QString tooLargeMessage();
};

}  // namespace tarvesk
