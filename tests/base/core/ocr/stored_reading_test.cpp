/*
 * Feeds stored server texts to the receipt reader: error strings become exceptions with a message
 * for the user, and JSON results become receipt drafts. The cases show which flaws are tolerated,
 * such as a single bad entry, and which reject the whole reading.
 */
#include "base/core/ocr/stored_reading.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

TEST(StoredReadingTest, StoredErrorsSplitAtTheFirstColon) {
    struct Case {
        std::optional<QString> stored;
        QString message;
        std::optional<QString> code;
        std::optional<QString> detail;
    };
    // Just the first colon separates code from detail, so " ai_error : model overloaded: retry "
    // keeps its second colon in the detail; blanks around both parts are removed. A code without
    // its own message, such as reading_interrupted, gets the general text but is still kept. Empty
    // and missing input give that general text with no code.
    const QList<Case> cases{
        {u"quota_exceeded"_s, u"وصلت إلى الحد اليومي لقراءة الصور. حاول غداً أو أدخل البيانات يدوياً."_s,
         u"quota_exceeded"_s, std::nullopt},
        {u" ai_error : model overloaded: retry "_s, u"خدمة الذكاء الاصطناعي رفضت الطلب."_s, u"ai_error"_s,
         u"model overloaded: retry"_s},
        {u""_s, u"تعذرت قراءة الصورة على الخادم."_s, std::nullopt, std::nullopt},
        {std::nullopt, u"تعذرت قراءة الصورة على الخادم."_s, std::nullopt, std::nullopt},
        {u"reading_interrupted: stopped"_s, u"تعذرت قراءة الصورة على الخادم."_s, u"reading_interrupted"_s,
         u"stopped"_s},
    };
    for (const Case& c : cases) {
        const ReceiptReadException e = ReceiptRead::fromStoredError(c.stored);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.error(), c.code);
        EXPECT_EQ(e.detail(), c.detail);
    }
    EXPECT_EQ(ReceiptRead::fromStoredError(u"ai_error: x"_s).toString(), u"خدمة الذكاء الاصطناعي رفضت الطلب.\nx"_s);
}

TEST(StoredReadingTest, EntriesBecomeDraftsOfThePhoto) {
    // The bare 7 is not an object and is skipped, so three entries give two drafts.
    const ReceiptReading reading = ReceiptRead::parse(
        uR"({"raw_text": " x ", "entries": [{"amount": "1,250.50"}, 7,
             {"amount": 30, "currency": " usd ", "date": "2026-03-05", "reference_no": " R1 ", "category": 5}]})"_s,
        u"img"_s);
    EXPECT_EQ(reading.rawText, "x");
    ASSERT_EQ(reading.drafts.size(), 2);
    const ReceiptDraft& first = reading.drafts[0];
    // The amount may be text with a thousands comma. The missing currency becomes EGP, while " usd
    // " in the second entry is trimmed and upper-cased. A category of the wrong type reads as
    // empty text.
    EXPECT_EQ(first.amount, 1250.5);
    EXPECT_EQ(first.currency, "EGP");
    EXPECT_FALSE(first.date.has_value());
    EXPECT_EQ(first.rawText, "x");
    EXPECT_EQ(first.source, ReceiptSource::handwrittenAi);
    EXPECT_EQ(first.imageId, u"img"_s);
    EXPECT_FALSE(first.imagePath.has_value());
    const ReceiptDraft& second = reading.drafts[1];
    EXPECT_EQ(second.currency, "USD");
    EXPECT_EQ(second.date, QDate(2026, 3, 5));
    EXPECT_EQ(second.referenceNo, "R1");
    EXPECT_EQ(second.category, "");

    // An entries value that is not an array means no drafts, not an error; a result whose top
    // level is not an object is an error.
    EXPECT_TRUE(ReceiptRead::parse(u"{\"entries\": {}}"_s, u"i"_s).drafts.isEmpty());
    for (const QString& bad : {u"[]"_s, u"not json"_s, u""_s}) {
        try {
            ReceiptRead::parse(bad, u"i"_s);
            ADD_FAILURE() << bad.toStdString();
        } catch (const ReceiptReadException& e) {
            EXPECT_EQ(e.message(), u"نتيجة القراءة ليست بالشكل المتوقع."_s);
            // There is no stored error behind these failures, so code and detail stay empty.
            EXPECT_FALSE(e.error() || e.detail());
        }
    }
}

}  // namespace
}  // namespace tarvesk
