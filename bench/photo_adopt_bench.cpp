// Adopting a picked 4000 x 3000 JPEG (taken sideways) into the photo queue: compressed on a worker,
// photo and thumbnail written, the row stored in the encrypted database. Ten adoptions with the worker
// pool held to 2 threads; prints the median and the longest, and the longest the UI thread went
// without running its event loop meanwhile. Aim: under 1.5 s each, no stall over 50 ms.
#include "base/core/memory_secure_store.h"
#include "base/data/services/backend_client.h"
#include "base/data/services/secure_session_storage.h"
#include "base/data/sync/sync_database.h"
#include "receipts/data/receipt_images.h"
#include "schema/receipts/receipts_schema.h"
#include "schema/synced_schema.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tarvesk {
namespace {

// A camera-like photo: gradients and text, stored 4000 x 3000 with the orientation tag "turn right".
QByteArray pickedPhoto() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(240, 236, 220));
    gradient.setColorAt(1, QColor(180, 170, 150));
    painter.fillRect(image.rect(), gradient);
    QFont font = painter.font();
    font.setPixelSize(80);
    painter.setFont(font);
    for (int line = 0; line < 30; ++line)
        painter.drawText(200, 150 + line * 95, QStringLiteral("Transfer 1,250.50 EGP REF 740859239722"));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 92);
    // APP1 EXIF with only the orientation (6), right after the start marker.
    const QByteArray tiff("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 26);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = payload.size() + 2;
    QByteArray segment("\xff\xe1", 2);
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

int run() {
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    QTemporaryDir dir;
    QFile picked(dir.filePath(QStringLiteral("picked.jpg")));
    picked.open(QIODevice::WriteOnly);
    picked.write(pickedPhoto());
    picked.close();

    auto database = QCoro::waitFor(SyncDatabase::open(dir.filePath(QStringLiteral("db.sqlite")), QStringLiteral("k"),
                                                      sessionSchema({}, ReceiptDb::syncedTables())));
    MemorySecureStore secrets;
    SecureSessionStorage sessions(secrets, QStringLiteral("bench"));
    // No backend answers: the upload passes fail at once and leave the photos waiting.
    BackendClient backend(QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("k"), sessions);
    ReceiptImages queue(ReceiptImages::Parts{.database = AppDatabase(*database),
                                             .backend = &backend,
                                             .store = PhotoStore(dir.filePath(QStringLiteral("photos"))),
                                             .userId = QStringLiteral("0b6c1d2e-3f40-4a51-8b62-7c83d94ea5f6"),
                                             .cacheLimit = ReceiptImages::kCacheLimit,
                                             .compress = shrinkPhoto,
                                             .clock = {}});

    // The UI thread's longest gap between two ticks of a 5 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });

    std::vector<qint64> times;
    for (int i = 0; i < 10; ++i) {
        sinceTick.start();
        ticker.start(5);
        QElapsedTimer took;
        took.start();
        QCoro::waitFor(queue.adopt(picked.fileName()));
        times.push_back(took.elapsed());
        ticker.stop();
        QCoro::waitFor(queue.pump());  // the pass adopt started, outside the measurement
    }
    std::sort(times.begin(), times.end());
    std::printf(
        "photo adopt (4000 x 3000, 2 worker threads), 10 runs: median %lld ms, max %lld ms; longest UI stall %lld ms\n",
        static_cast<long long>((times[4] + times[5]) / 2), static_cast<long long>(times.back()),
        static_cast<long long>(longestStall));
    QCoro::waitFor(queue.close());
    QCoro::waitFor(database->close());
    return 0;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return tarvesk::run();
}
