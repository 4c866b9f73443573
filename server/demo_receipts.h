#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

namespace tarvesk::server {

class RowStore;
class ServerSchema;

// The demo plant's expense receipts: a month of them in pounds and dollars under several categories,
// and three photos of the manager's: one read and saved as a receipt, one read and waiting for review,
// one still on its phone waiting for upload. The stored photos go into the receipts bucket at
// `bucketFolder` as the photo queue uploads them (full photo and thumbnail); none when it is empty.
class DemoReceipts {
public:
    DemoReceipts(RowStore& rows, const ServerSchema& schema)
        : rows_(rows),
          schema_(schema) {}

    void write(const QString& managerId, const QString& bucketFolder, const QDate& today, qint64 nowMs);

    // A drawn receipt slip as a JPEG: paper with a header block, text lines and a total line; the
    // seed varies the lines.
    static QByteArray slip(int width, int height, int seed);

private:
    QString photo(const QString& managerId, const QString& bucketFolder, int seed, const QString& uploadStatus,
                  const QString& ocrStatus, const QString& ocrResult, qint64 createdAt);

    RowStore& rows_;
    const ServerSchema& schema_;
};

}  // namespace tarvesk::server
