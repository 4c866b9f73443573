/*
 * Opens the database in the constructor but makes the provider container only on first use, so a
 * test can seed rows, set up photos and add overrides in between. The container, the row helpers
 * and the photo queue all work on the one database owned here, so a row written directly lands in
 * the tables the providers read. Teardown runs the other way round: container, queue, database,
 * because each leans on the one after it.
 */
#pragma once

// For the receipts widget tests: one session's container over a real encrypted database with the
// receipts tables. Receipts go in through the receipts' own data access, photo rows as the photo queue
// and replication write them.

#include "base/core/models/receipt_enums.h"
#include "base/core/state/provider_container.h"
#include "base/data/database/database_helper.h"
#include "base/data/sync/sync_database.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/production_today_provider.h"
#include "receipts/data/receipt_images.h"
#include "receipts/providers/receipt_providers.h"
#include "receipts/providers/receipt_reader_providers.h"
#include "schema/receipts/receipts_schema.h"
#include "tests/support/async.h"

#include <QDate>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace tarvesk::test {

class ReceiptsWorld {
public:
    // Blocks until the database is open. A set passed as `access` replaces the default whole, so a
    // test that still wants finance has to wrap its own set in withFinance.
    explicit ReceiptsWorld(const QString& file, QSet<QString> access = withFinance(defaultAccess()),
                           QDate today = QDate(2026, 3, 20))
        : access_(std::move(access)),
          today_(today) {
        database_ =
            await(SyncDatabase::open(file, QStringLiteral("k3y"), sessionSchema({}, ReceiptDb::syncedTables())));
        helper_ = std::make_shared<DatabaseHelper>(AppDatabase(*database_), QList<LocalTable>{ReceiptDb::localTable()});
    }
    ~ReceiptsWorld() {
        // The container goes first, since its overrides hold the raw database pointer and a share
        // of the queue. The queue's close is awaited while the database it was built on is still
        // open; without usePhotoQueue there is no queue to close.
        container_.reset();
        if (queue_) await(queue_->close());
        queue_.reset();
        if (database_) await(database_->close());
    }
    // With the copy operations declared, C++ generates no moves either, so one object stays
    // responsible for the teardown above.
    ReceiptsWorld(const ReceiptsWorld&) = delete;
    ReceiptsWorld& operator=(const ReceiptsWorld&) = delete;

    // Works on its own copy, so the caller's set is unchanged; a set that already has finance
    // comes back the same.
    static QSet<QString> withFinance(QSet<QString> access) {
        access.insert(QString(AccessResource::moduleFinance));
        return access;
    }

    // Only before the container is first used.
    void addOverride(Override override) { extra_.append(std::move(override)); }
    // The session's photo queue over a backend (not started), its photos kept in `folder`.
    void usePhotoQueue(BackendClient& backend, const QString& userId, const QString& folder) {
        // The backend goes in by address and is not owned here, so the caller keeps it alive as
        // long as this world.
        ReceiptImages::Parts parts{.database = db(),
                                   .backend = &backend,
                                   .store = PhotoStore(folder),
                                   .userId = userId,
                                   .cacheLimit = ReceiptImages::kCacheLimit,
                                   .compress = shrinkPhoto,
                                   .clock = {}};
        queue_ = std::make_shared<ReceiptImages>(std::move(parts));
        // The provider and queue_ share one queue: code under test reaches it through the
        // container, the test through queue(). Being an override, it too must be added before the
        // container is made.
        addOverride(receiptPhotosProvider.overrideWithValue(std::shared_ptr<ReceiptPhotos>(queue_)));
    }
    // Needs usePhotoQueue first; queue_ is null until then.
    ReceiptImages& queue() const { return *queue_; }

    // Builds the container on the first call and returns the same one afterwards. extra_ is read
    // only during that first call, which is why later overrides have no effect.
    ProviderContainer& container() {
        if (!container_) {
            QList<Override> overrides{
                activeSyncProvider.overrideWithValue(database_.get()),
                databaseHelperProvider.overrideWithValue(helper_),
                appSessionProvider.overrideWithValue(
                    AppSession{QStringLiteral("u1"), QStringLiteral("admin"), QStringLiteral("1.0.0")}),
                accessProvider.overrideWithValue(access_),
                productionTodayProvider.overrideWithValue(today_),
            };
            overrides.append(extra_);
            container_ = std::make_unique<ProviderContainer>(overrides);
        }
        return *container_;
    }

    AppDatabase db() const { return AppDatabase(*database_); }
    SqlRows all(const QString& sql, const QVariantList& args = {}) { return await(db().rawQuery(sql, args)); }
    // Takes the first column of the first row, so the query must return one, as SELECT COUNT(*)
    // does even over an empty table.
    qint64 count(const QString& sql, const QVariantList& args = {}) {
        return all(sql, args).value(0).first().toLongLong();
    }

    ExpenseReceipt addReceipt(double amount, const QString& currency, const QDate& date, const QString& category,
                              const std::optional<QString>& imageId = std::nullopt) {
        const ExpenseReceipt receipt = ExpenseReceipt::create(amount, currency, date, QString(), category, QString(),
                                                              QString(), imageId, QString(), ReceiptSource::manual);
        // The dao gets its database from a coroutine lambda that captures `this`. Awaiting inside
        // the same expression keeps the temporary dao alive until the insert has finished.
        return await(ReceiptsDao([this]() -> QCoro::Task<AppDatabase> { co_return db(); }).insertReceipt(receipt));
    }

    // A photo row as the queue writes it and the backend's reading updates it; the new id.
    QString addPhoto(UploadStatus upload, OcrStatus ocr, const std::optional<QString>& result = std::nullopt,
                     const std::optional<QString>& error = std::nullopt, qint64 createdAt = 1'773'990'000'000) {
        // The id is also the file name in both paths, hence no braces: id x gives u1/x.jpg and
        // u1/x_t.jpg, under the same user id the container's session has. An absent result or
        // error is bound as an empty QVariant and stored as NULL, not as empty text.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        await(db().execute(
            QStringLiteral("INSERT INTO receipt_images (id, storage_path, thumbnail_storage_path, upload_status, "
                           "ocr_status, ocr_result, ocr_error, created_at, created_by) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, QStringLiteral("u1/") + id + QStringLiteral(".jpg"), QStringLiteral("u1/") + id + QStringLiteral("_t.jpg"),
             toDb(upload), toDb(ocr), result ? QVariant(*result) : QVariant(), error ? QVariant(*error) : QVariant(),
             createdAt, QStringLiteral("u1")}));
        return id;
    }

private:
    QSet<QString> access_;
    QDate today_;
    std::unique_ptr<SyncDatabase> database_;
    std::shared_ptr<DatabaseHelper> helper_;
    std::shared_ptr<ReceiptImages> queue_;
    QList<Override> extra_;
    std::unique_ptr<ProviderContainer> container_;
};

}  // namespace tarvesk::test
