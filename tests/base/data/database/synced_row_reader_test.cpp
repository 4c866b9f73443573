#include "base/data/database/synced_row_reader.h"
#include "base/data/sqlite/sqlite_connection.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// What the reader gives for one column, in the terms of a view's result: null, a text or an integer.
QVariant valueOf(const PlainRow::Value& value) {
    switch (value.kind) {
    case PlainRow::Value::Kind::Text: return *value.text;
    case PlainRow::Value::Kind::Integer: return QVariant::fromValue<qint64>(value.integer);
    case PlainRow::Value::Kind::Null: break;
    }
    return {};
}

// The reader against the expressions of the extension's views, on the same JSON texts: whatever the
// reader takes must be exactly what the view would give.
class SyncedRowReaderTest : public ::testing::Test {
protected:
    QVariantList viewValues(const QByteArray& json) {
        const SqlRow row = sqlite_.select(
            "SELECT CAST(json_extract(?1, '$.t') AS TEXT) AS t, CAST(json_extract(?1, '$.n') AS INTEGER) AS n, "
            "CAST(json_extract(?1, '$.deleted_at') AS INTEGER) AS deleted_at",
            {QString::fromUtf8(json)})[0];
        return {row["t"], row["n"], row["deleted_at"]};
    }
    std::optional<QVariantList> readerValues(const QByteArray& json) {
        PlainRow::Value values[3];
        if (!reader_.read(json, values)) return std::nullopt;
        return QVariantList{valueOf(values[0]), valueOf(values[1]), valueOf(values[2])};
    }

    SqliteConnection sqlite_{":memory:"};
    SyncedRowReader reader_{{{"t", ColumnType::Text}, {"n", ColumnType::Integer}, {"deleted_at", ColumnType::Integer}}};
};

TEST_F(SyncedRowReaderTest, PlainRowsReadAsTheViewReadsThem) {
    const QList<QByteArray> plain{
        R"({})",
        R"({"t":"a","n":1,"deleted_at":null})",
        R"({"n":-42,"t":null})",
        " { \"t\" :\t\"spaced\" ,\n\"n\"\r: 7 } ",
        R"({"t":"\u0645\u0631\"\\\/\b\f\n\r\t","n":0})",
        "{\"t\":\"\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xf0\x9f\x98\x80\"}",  // Arabic and an emoji, as UTF-8
        R"({"x":15,"z":"q","w":null,"t":"after unread keys"})",
        R"({"n":999999999999999999,"t":""})",
        R"({"n":-999999999999999999})",
        R"({"deleted_at":1700000000000,"t":"gone"})",
        R"({"t":"a","n":1})",  // the same texts again, as the next row of a result
        R"({"t":"b","n":2})",
        R"({"t":"a longer text than the reader keeps for the next row, to compare with it again"})",
        R"({"t":"a longer text than the reader keeps for the next row, to compare with it again"})",
    };
    for (const QByteArray& json : plain) {
        const std::optional<QVariantList> read = readerValues(json);
        ASSERT_TRUE(read.has_value()) << json.toStdString();
        const QVariantList view = viewValues(json);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(read->at(c).isNull(), view.at(c).isNull()) << json.toStdString() << " column " << c;
            EXPECT_EQ(read->at(c), view.at(c)) << json.toStdString() << " column " << c;
        }
    }
}

TEST_F(SyncedRowReaderTest, AnythingButPlainIsLeftToTheView) {
    const QList<QByteArray> refused{
        R"({"n":1.5})",                  // a real, even under an unread key
        R"({"x":1.5,"t":"a"})",          //
        R"({"n":1e3})",                  // an exponent
        R"({"n":"12"})",                 // a text in an integer column
        R"({"t":12})",                   // a number in a text column
        R"({"t":true})",                 // a boolean
        R"({"x":[1]})",                  // nested values, even under unread keys
        R"({"x":{"t":"inner"}})",        //
        R"({"x":false})",                //
        R"({"t":"a","t":"b"})",          // a repeated key
        R"({"t":"\u0000"})",             // escapes where decoders differ
        R"({"t":"\ud83d\ude00"})",       //
        R"({"t":"\q"})",                 // an escape JSON has not
        R"({"t\u0041":"a"})",            // an escaped key
        R"({"n":0123})",                 // leading zero
        R"({"n":-0})",                   //
        R"({"n":1234567890123456789})",  // more digits than fit for sure
        R"({'t':'a'})",                  // JSON5 and broken syntax
        R"({"t":"a",})",                 //
        R"({t:"a"})",                    //
        R"({"t":"a"} x)",                //
        R"({"t":"a")",                   //
        R"({"t":"a)",                    //
        R"([1])",                        //
        "",                              //
        "{\"t\":\"line\nbreak\"}",       // a control character inside a string
    };
    for (const QByteArray& json : refused) EXPECT_FALSE(readerValues(json).has_value()) << json.toStdString();
}

}  // namespace
}  // namespace tarvesk
