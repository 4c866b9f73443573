/*
 * Judges one device's write to a receipt_images row against the row as stored before it. Columns
 * sent back unchanged pass, so a device may return a whole row it received; only real changes are
 * held to the rules. check() throws at the first breach, and otherwise returns with data ready to
 * be written.
 */
#include "server/receipt_image_rules.h"

#include "server/api_error.h"
#include "server/receipt_bucket.h"

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

[[noreturn]] void denied(const QString& why) {
    throw ApiError(403, u"42501"_s, u"permission denied for table receipt_images"_s, why);
}

bool isNull(const QVariant& value) { return !value.isValid() || value.isNull(); }

}  // namespace

void ReceiptImageRules::check(const QString& id, bool isPut, RowValues& data, const std::optional<RowValues>& before,
                              const QString& userId) {
    if (!ReceiptBucket::isUuid(id)) throw ApiError(400, u"22023"_s, u"receipt_images ids must be UUIDs"_s);

    const QStringList backendColumns{u"ocr_result"_s, u"ocr_error"_s, u"ocr_status"_s};
    for (const QString& column : backendColumns) {
        // A new row has nothing stored, so it may carry a null ocr_result but not a filled one.
        const QVariant stored = before ? before->value(column) : QVariant();
        if (!data.contains(column)) {
            if (isPut && before) data.insert(column, stored);  // a PUT keeps what the backend wrote
            continue;
        }
        const QVariant given = data.value(column);
        // Null on both sides counts as unchanged, whether the value is invalid or a typed null.
        if (RowStore::sameValue(given, stored) || (isNull(given) && isNull(stored))) continue;
        if (column == u"ocr_status"_s) {
            const QString status = given.toString();
            // Null is accepted as well. Going from "done" to "pending" is allowed: that is how a
            // device asks for another reading.
            if (!isNull(given) && status != u"none"_s && status != u"pending"_s)
                denied(u"ocr_status may only be set to none or pending"_s);
            continue;
        }
        denied(column + u" is written by the backend"_s);
    }

    const QList<std::pair<QString, QString>> paths{{u"storage_path"_s, u".jpg"_s},
                                                   {u"thumbnail_storage_path"_s, u"_t.jpg"_s}};
    for (const auto& [column, suffix] : paths) {
        if (!data.contains(column)) continue;
        const QVariant given = data.value(column);
        // An unchanged path passes even when it lies in another user's folder, so a second user
        // can edit a row whose photo the first one uploaded.
        if (isNull(given) || (before && RowStore::sameValue(given, before->value(column)))) continue;
        if (given.toString() != userId + u'/' + id + suffix)
            denied(column + u" must be the writer's folder and the photo's id"_s);
    }
}

}  // namespace tarvesk::server
