#pragma once

#include "base/core/models/row_values.h"
#include "schema/synced_schema.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <vector>

namespace tarvesk {

// Reads columns of one replicated row straight from the JSON text the sync extension stores for it
// (ps_data__<table>.data), giving what the table's view gives for them (the view casts the value at
// each key to the column's type), without the view's JSON work per column.
//
// Only plain rows are read: a JSON object of strings, integers and nulls in strict syntax, where a text
// column holds a string or null and an integer column an integer or null. For these the view's value is
// plainly the same; any other row (reals, booleans, nested values, a number in a text column, a text in
// an integer column, a repeated key, \u0000 or surrogate escapes, JSON5) is refused, and the caller reads
// it through the view.
class SyncedRowReader {
public:
    struct Field {
        QByteArray key;  // the column name, the row's JSON key
        ColumnType type = ColumnType::Text;
    };

    // 1 to 64 fields; Real columns are never plain.
    explicit SyncedRowReader(QList<Field> fields);

    qsizetype fieldCount() const { return fields_.size(); }

    // Puts one value per field, in field order, into values: a text, an integer, or null for a JSON null
    // or an absent key. False when the row is not plain (values are then unspecified). The texts stay
    // with the reader until it reads the next row; a text equal to the same field's text in the row
    // before is that same (shared) string.
    bool read(QByteArrayView json, PlainRow::Value* values);

private:
    // The last short text of one field, kept to share it with the next row.
    struct LastText {
        std::array<char, 64> bytes{};
        qsizetype size = -1;  // none yet
        QString text;
    };

    qsizetype fieldOf(QByteArrayView key, qsizetype expected) const;

    QList<Field> fields_;
    std::vector<LastText> last_;
};

}  // namespace tarvesk
