/*
 * Checks the receipt types: how stored codes map to enums, how receipts and image records are read
 * from rows, and how copies and drafts keep or clear fields. A receipt travels both ways: create
 * builds one, toMap lists its columns in a fixed order, and fromMap reads a row back into an equal
 * receipt. rowOf and namesOf serve the two halves of that check, one for the values and one for
 * the order.
 */
#include "base/core/errors/app_errors.h"
#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_draft.h"
#include "base/core/models/receipt_image_record.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace tarvesk {
namespace {

// Makes the map that fromMap takes. QVariantMap sorts its keys, so the column order is lost here.
QVariantMap rowOf(const ColumnValues& columns) {
    QVariantMap row;
    for (const auto& [name, value] : columns) row.insert(name, value);
    return row;
}

// Keeps the order in which toMap lists the columns, which rowOf cannot show.
QStringList namesOf(const ColumnValues& columns) {
    QStringList names;
    for (const auto& column : columns) names << column.first;
    return names;
}

// amount, date and created_at are required. The optional columns are left out so that their
// defaults become visible.
QVariantMap minimalReceiptRow() {
    return {{"id", "r1"}, {"amount", 12.5}, {"date", "2026-03-07"}, {"created_at", qlonglong(5)}};
}

TEST(ReceiptEnumsTest, StoredTextsMatchExactlyAndAnythingElseIsTheFirstValue) {
    struct Case {
        QString text;
        ReceiptSource source;
        UploadStatus upload;
        OcrStatus ocr;
    };
    // Each text goes through all three parsers, so a code of one enum must mean nothing to the
    // others: "uploaded" is an upload status but reads as manual and none elsewhere. "failed" is a
    // code in two of them. The fallbacks are manual, local and none.
    const QList<Case> cases{
        {"printed_ocr", ReceiptSource::printedOcr, UploadStatus::local, OcrStatus::none},
        {"PRINTED_OCR", ReceiptSource::manual, UploadStatus::local, OcrStatus::none},
        {"import", ReceiptSource::imported, UploadStatus::local, OcrStatus::none},
        {"handwritten_ai", ReceiptSource::handwrittenAi, UploadStatus::local, OcrStatus::none},
        {"uploaded", ReceiptSource::manual, UploadStatus::uploaded, OcrStatus::none},
        {"failed", ReceiptSource::manual, UploadStatus::failed, OcrStatus::failed},
        {"processing", ReceiptSource::manual, UploadStatus::local, OcrStatus::processing},
        {QString(), ReceiptSource::manual, UploadStatus::local, OcrStatus::none},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receiptSourceFromDb(c.text), c.source) << c.text.toStdString();
        EXPECT_EQ(uploadStatusFromDb(c.text), c.upload) << c.text.toStdString();
        EXPECT_EQ(ocrStatusFromDb(c.text), c.ocr) << c.text.toStdString();
    }
    // The stored code is "import" while the enumerator is imported, so one cannot be derived from
    // the other.
    EXPECT_EQ(toDb(ReceiptSource::imported), "import");
    EXPECT_EQ(label(ReceiptSource::handwrittenAi), QStringLiteral(u"ذكاء اصطناعي"));
}

TEST(ExpenseReceiptTest, NullColumnsReadAsTheirDefaults) {
    const ExpenseReceipt r = ExpenseReceipt::fromMap(minimalReceiptRow());
    EXPECT_EQ(r.id, QString("r1"));
    EXPECT_EQ(r.currency, "EGP");
    EXPECT_EQ(r.referenceNo, "");
    // A null QString would also pass the comparison with "", so this line is what requires an
    // empty text that is not null.
    EXPECT_FALSE(r.referenceNo.isNull());
    EXPECT_FALSE(r.imageId.has_value());
    EXPECT_EQ(r.source, ReceiptSource::manual);
    EXPECT_EQ(r.date, QDate(2026, 3, 7));
}

TEST(ExpenseReceiptTest, RowsWithoutTheRequiredColumnsOrWithABadDateFail) {
    for (const char* column : {"amount", "date", "created_at"}) {
        QVariantMap row = minimalReceiptRow();
        row.remove(column);
        EXPECT_THROW(ExpenseReceipt::fromMap(row), RecordFormatError) << column;
    }
    QVariantMap badDate = minimalReceiptRow();
    badDate["date"] = "2026/03/07";
    // A date that is present but malformed is expected as FormatError, while a missing column
    // above is a RecordFormatError.
    EXPECT_THROW(ExpenseReceipt::fromMap(badDate), FormatError);
}

TEST(ExpenseReceiptTest, CreateTrimsTheTextsButNotTheCurrencyAndRoundTripsThroughTheRow) {
    // Spaces are placed around each text to show which ones are trimmed: reference, category,
    // sender and recipient are, while the currency and the raw text stay as given.
    const ExpenseReceipt r = ExpenseReceipt::create(10, " EGP ", QDate(2026, 1, 2), "  R-7 ", " fuel ", " a ", " b ",
                                                    QString("img"), " raw ", ReceiptSource::printedOcr);
    EXPECT_EQ(r.referenceNo, "R-7");
    EXPECT_EQ(r.category, "fuel");
    EXPECT_EQ(r.sender, "a");
    EXPECT_EQ(r.recipient, "b");
    EXPECT_EQ(r.currency, " EGP ");
    EXPECT_EQ(r.rawText, " raw ");
    // create is given no creation time, so it has to set one itself.
    EXPECT_GT(r.createdAt, 0);

    const ColumnValues columns = r.toMap();
    // The id is left out while the receipt has none. Once it is set, below, it becomes the first
    // column.
    EXPECT_EQ(namesOf(columns), QStringList({"amount", "currency", "date", "reference_no", "category", "sender",
                                             "recipient", "image_id", "raw_text", "source", "created_at"}));
    EXPECT_EQ(rowOf(columns)["source"], "printed_ocr");
    ExpenseReceipt saved = r;
    saved.id = "x";
    EXPECT_EQ(namesOf(saved.toMap()).first(), "id");
    EXPECT_EQ(ExpenseReceipt::fromMap(rowOf(saved.toMap())), saved);
}

TEST(ExpenseReceiptTest, CopyWithoutAnImageIdKeepsThePhoto) {
    ExpenseReceipt r = ExpenseReceipt::fromMap(minimalReceiptRow());
    r.imageId = "img";
    ExpenseReceipt::Changes changes;
    // Only the amount is set in the changes, and a field left unset there means keep, so the image
    // id and creation time must survive.
    changes.amount = 3;
    const ExpenseReceipt copy = r.copyWith(changes);
    EXPECT_EQ(copy.imageId, QString("img"));
    EXPECT_EQ(copy.amount, 3);
    EXPECT_EQ(copy.createdAt, r.createdAt);
}

TEST(ReceiptDraftTest, CopyWithClearsOptionalFieldsAndKeepsThePhoto) {
    ReceiptDraft draft;
    draft.amount = 5;
    draft.date = QDate(2026, 1, 1);
    draft.imagePath = "/tmp/p.jpg";
    ReceiptDraft::Changes changes;
    // Assigning an empty optional means set the amount to nothing, so the 5 is cleared. The date,
    // which the changes do not mention, stays.
    changes.amount = std::optional<double>();
    changes.category = "food";
    const ReceiptDraft next = draft.copyWith(changes);
    EXPECT_FALSE(next.amount.has_value());
    EXPECT_EQ(next.date, QDate(2026, 1, 1));
    EXPECT_EQ(next.category, "food");
    EXPECT_EQ(next.imagePath, QString("/tmp/p.jpg"));
}

TEST(ReceiptDraftTest, APickedPhotoCountsButIsNotCarriedIntoTheReceipt) {
    ReceiptDraft draft;
    draft.amount = 7;
    draft.imagePath = "/tmp/p.jpg";
    EXPECT_TRUE(draft.hasPhoto());
    const ExpenseReceipt receipt = draft.toReceipt();
    EXPECT_FALSE(receipt.imageId.has_value());
    // The draft has no date, so the receipt takes today's local date.
    EXPECT_EQ(receipt.date, QDate::currentDate());

    EXPECT_EQ(ReceiptDraft::fromReceipt(receipt).amount, 7);
    // A draft with nothing set is refused, whereas the one above was accepted without a date.
    EXPECT_THROW(ReceiptDraft().toReceipt(), ArgumentError);
    ReceiptDraft emptyPhoto;
    // An image id that is present but empty counts as no photo, so hasPhoto has to look at the
    // text and not just at whether the optional holds one.
    emptyPhoto.imageId = "";
    EXPECT_FALSE(emptyPhoto.hasPhoto());
}

TEST(ReceiptImageRecordTest, NullColumnsReadAsTheirDefaults) {
    const ReceiptImageRecord r = ReceiptImageRecord::fromMap({{"id", "i1"}, {"upload_status", "uploading"}});
    EXPECT_EQ(r.storagePath, "");
    EXPECT_EQ(r.uploadStatus, UploadStatus::uploading);
    EXPECT_EQ(r.ocrStatus, OcrStatus::none);
    // A missing created_at reads as 0 here, whereas an expense receipt without one is refused.
    EXPECT_EQ(r.createdAt, 0);
    // Covers four optional fields in one check, which fails as soon as any of them holds a value.
    EXPECT_FALSE(r.thumbnailStoragePath || r.ocrResult || r.ocrError || r.createdBy);
    EXPECT_THROW(ReceiptImageRecord::fromMap({{"storage_path", "a"}}), RecordFormatError);
}

}  // namespace
}  // namespace tarvesk
