#include "server/receipt_reading.h"

#include "receipt_ocr/paddle_ocr_service.h"
#include "receipt_ocr/receipt_parser.h"
#include "server/access_rules.h"
#include "server/api_error.h"
#include "server/row_store.h"
#include "server/store.h"

#include <qcoro/qcorotask.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryFile>

#include <iostream>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kImages = u"receipt_images"_s;

QString isoDate(const std::optional<QDate>& day) { return day ? day->toString(Qt::ISODate) : QString(); }

}  // namespace

ReceiptReadingService::ReceiptReadingService(Store& store, ReceiptBucket bucket, bool enabled, ReadPhoto read)
    : store_(store),
      bucket_(std::move(bucket)),
      enabled_(enabled),
      read_(std::move(read)),
      worker_([this] { work(); }) {}

ReceiptReadingService::~ReceiptReadingService() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void ReceiptReadingService::recoverInterrupted() {
    store_.grouped([&](SqlDatabase& db) {
        RowStore rows(db);
        const TableDefinition& table = *store_.schema().table(kImages);
        const QList<SqlRow> stuck =
            db.query(u"SELECT id FROM receipt_images WHERE ocr_status = 'processing' AND deleted_at IS NULL"_s);
        for (const SqlRow& row : stuck) {
            rows.update(table, row.value(0).toString(),
                        {{u"ocr_status"_s, u"failed"_s},
                         {u"ocr_error"_s, u"reading_interrupted: the server stopped during the reading"_s}});
        }
        rows.flushLog();
        return stuck.size();
    });
}

void ReceiptReadingService::request(const QString& userId, const QJsonObject& body) {
    const QString id = body.value(u"image_id"_s).toString();
    if (!ReceiptBucket::isUuid(id)) throw FunctionRefusal(400, u"invalid_body"_s, u"image_id must be a photo's id"_s);
    store_.grouped([&](SqlDatabase& db) {
        RowStore rows(db);
        if (!AccessRules(rows, store_.schema()).resources(userId).contains(u"module_finance"_s))
            throw FunctionRefusal(403, u"forbidden"_s, u"needs module_finance"_s);
        const TableDefinition& table = *store_.schema().table(kImages);
        const std::optional<RowValues> row = rows.find(table, id);
        if (!row || !row->value(u"deleted_at"_s).isNull())
            throw FunctionRefusal(404, u"image_not_found"_s, u"no such photo"_s);
        if (row->value(u"upload_status"_s).toString() != u"uploaded"_s)
            throw FunctionRefusal(409, u"image_not_uploaded"_s, u"the photo is not in storage yet"_s);
        if (row->value(u"ocr_status"_s).toString() == u"processing"_s)
            throw FunctionRefusal(409, u"already_reading"_s, u"the photo is being read"_s);
        rows.update(table, id, {{u"ocr_status"_s, u"processing"_s}, {u"ocr_error"_s, QVariant()}});
        rows.flushLog();
        return true;
    });
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(id);
    }
    wake_.notify_one();
}

void ReceiptReadingService::work() {
    for (;;) {
        QString id;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) return;
            id = waiting_.front();
            waiting_.pop_front();
        }
        try {
            readOne(id);
        } catch (const std::exception& error) {
            std::cerr << "read-receipt: " << error.what() << std::endl;
        }
    }
}

void ReceiptReadingService::readOne(const QString& id) {
    const std::optional<RowValues> row = store_.read([&](SqlDatabase& db) {
        RowStore rows(db);
        return rows.find(*store_.schema().table(kImages), id);
    });
    if (!row) return;
    if (!enabled_) {
        finish(id, u"failed"_s, QVariant(), u"ai_not_configured: reading is turned off on this server"_s);
        return;
    }
    const QString path = row->value(u"storage_path"_s).toString();
    // The path comes from a device: only the photo's own object is read.
    const std::optional<QByteArray> photo = ReceiptBucket::isPhotoPathOf(path, id) ? bucket_.read(path) : std::nullopt;
    if (!photo) {
        finish(id, u"failed"_s, QVariant(), u"image_file_missing: no object at the photo's path"_s);
        return;
    }
    try {
        const QJsonObject result = read_(*photo);
        finish(id, u"done"_s, QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)), QVariant());
    } catch (const ReadFailure& failure) {
        finish(id, u"failed"_s, QVariant(), failure.code() + u": "_s + failure.detail());
    } catch (const std::exception& error) {
        finish(id, u"failed"_s, QVariant(), u"ai_error: "_s + QString::fromUtf8(error.what()));
    }
}

void ReceiptReadingService::finish(const QString& id, const QString& status, const QVariant& result,
                                   const QVariant& error) {
    store_.grouped([&](SqlDatabase& db) {
        RowStore rows(db);
        rows.update(*store_.schema().table(kImages), id,
                    {{u"ocr_status"_s, status}, {u"ocr_result"_s, result}, {u"ocr_error"_s, error}});
        rows.flushLog();
        return true;
    });
}

QJsonObject ReceiptReadingService::readWithOnDeviceReader(const QByteArray& jpeg) {
    QTemporaryFile file(QDir::tempPath() + u"/tarvesk-read-XXXXXX.jpg"_s);
    if (!file.open() || file.write(jpeg) != jpeg.size() || !file.flush())
        throw ReadFailure(u"image_file_missing"_s, u"the photo could not be staged for reading"_s);
    // One reader per reading: this thread has no event loop of its own between readings.
    PaddleOcrService reader;
    const QString text = QCoro::waitFor(reader.recognize(file.fileName()));
    QCoro::waitFor(reader.close());
    if (text.trimmed().isEmpty()) throw ReadFailure(u"ai_empty"_s, u"no text was found on the photo"_s);
    const ReceiptDraft draft = ReceiptParser::parse(text);
    QJsonObject entry{
        {u"currency"_s, draft.currency}, {u"reference_no"_s, draft.referenceNo}, {u"category"_s, draft.category}};
    if (draft.amount) entry.insert(u"amount"_s, *draft.amount);
    if (draft.date) entry.insert(u"date"_s, isoDate(draft.date));
    return {{u"raw_text"_s, text}, {u"entries"_s, QJsonArray{entry}}};
}

}  // namespace tarvesk::server
