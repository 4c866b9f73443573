/*
 * Converts the stored JSON of a photo reading into drafts. Only text that is not a JSON object
 * fails the whole reading; below that level, missing or mistyped fields fall back to empty or
 * default values.
 */
#include "base/core/ocr/stored_reading.h"

#include "base/core/utils/text_parsing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvesk::ReceiptRead {

namespace {

// A number, a null or a missing key gives empty text instead of an error.
QString trimmedText(const QJsonValue& value) { return value.isString() ? value.toString().trimmed() : QString(); }

}  // namespace

ReceiptReading parse(const QString& stored, const QString& imageId) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw ReceiptReadException(QStringLiteral(u"نتيجة القراءة ليست بالشكل المتوقع."));
    }
    const QJsonObject object = document.object();
    ReceiptReading reading;
    reading.rawText = trimmedText(object.value(QStringLiteral("raw_text")));
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    // Without an entries array the raw text is still returned, with no drafts.
    if (!entries.isArray()) return reading;
    for (const QJsonValue& element : entries.toArray()) {
        // One malformed entry is passed over so that the others survive.
        if (!element.isObject()) continue;
        const QJsonObject entry = element.toObject();
        ReceiptDraft draft;
        const QString currency = trimmedText(entry.value(QStringLiteral("currency"))).toUpper();
        draft.currency = currency.isEmpty() ? QStringLiteral("EGP") : currency;
        const QJsonValue amount = entry.value(QStringLiteral("amount"));
        // The amount may come as a JSON number or as text, which needs parsing; with any other
        // type the draft keeps its initial amount.
        if (amount.isDouble()) {
            draft.amount = amount.toDouble();
        } else if (amount.isString()) {
            draft.amount = TextParsing::parseAmount(amount.toString());
        }
        draft.date = TextParsing::extractDate(trimmedText(entry.value(QStringLiteral("date"))));
        draft.referenceNo = trimmedText(entry.value(QStringLiteral("reference_no")));
        draft.category = trimmedText(entry.value(QStringLiteral("category")));
        draft.rawText = reading.rawText;
        draft.source = ReceiptSource::handwrittenAi;
        draft.imageId = imageId;
        reading.drafts.append(draft);
    }
    return reading;
}

}  // namespace tarvesk::ReceiptRead
