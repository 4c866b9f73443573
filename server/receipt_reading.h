#pragma once

#include "server/receipt_bucket.h"

#include <QJsonObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace tarvesk::server {

class Store;

// A reading that failed, with the code and detail stored as "code: detail".
class ReadFailure : public std::runtime_error {
public:
    ReadFailure(QString code, QString detail)
        : std::runtime_error((code + QStringLiteral(": ") + detail).toStdString()),
          code_(std::move(code)),
          detail_(std::move(detail)) {}

    const QString& code() const { return code_; }
    const QString& detail() const { return detail_; }

private:
    QString code_;
    QString detail_;
};

// The function "read-receipt": a device asks for a photo of receipt_images to be read. The row goes to
// ocr_status "processing" through the row store (so every device sees it) and the call answers at
// once; one reading thread reads the photos in turn, holding no lock of the store while it reads, and
// writes "done" with {"raw_text", "entries"} in ocr_result, or "failed" with "code: detail" in
// ocr_error. With reading turned off every request ends failed with "ai_not_configured".
// A photo is read only while its row asks for it ("pending", as the device writes it on the user's
// request), and once at a time; each is staged for the reader as a file in the server's own folder.
class ReceiptReadingService {
public:
    // The staged photo's file to the stored result; throws ReadFailure (other failures are stored as
    // ai_error).
    using ReadPhoto = std::function<QJsonObject(const QString& stagedFile)>;

    ReceiptReadingService(Store& store, ReceiptBucket bucket, QString stagingFolder, bool enabled, ReadPhoto read);
    // Ends after the reading under way; rows still waiting are failed by the next start.
    ~ReceiptReadingService();
    ReceiptReadingService(const ReceiptReadingService&) = delete;
    ReceiptReadingService& operator=(const ReceiptReadingService&) = delete;

    // Rows a stopped server left "processing" become failed, so none stays stuck, and the photos it
    // left staged are removed.
    void recoverInterrupted();
    // Checks and queues a request; throws FunctionRefusal (not_signed_in is the caller's check). The
    // photo's ocr_status after the call: "processing", or, for a photo not asking to be read, the
    // status it has.
    QString request(const QString& userId, const QJsonObject& body);

    // The project's own reader and receipt parser, run on the calling thread.
    static QJsonObject readWithOnDeviceReader(const QString& stagedFile);

private:
    void work();
    bool isTaken(const QString& id);
    void readOne(const QString& id);
    QJsonObject readStaged(const QByteArray& jpeg) const;
    void finish(const QString& id, const QString& status, const QVariant& result, const QVariant& error);

    Store& store_;
    const ReceiptBucket bucket_;
    const QString stagingFolder_;
    const bool enabled_;
    const ReadPhoto read_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<QString> waiting_;
    std::set<QString> taken_;  // waiting or being read
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace tarvesk::server
