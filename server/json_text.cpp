/*
 * Writes JSON text straight into the caller's buffer: appendValue picks the form by the variant's
 * type and hands whatever is not a number to appendString for quoting and escaping.
 */
#include "server/json_text.h"

#include <QLocale>

namespace tarvesk::server::json_text {

void appendString(QByteArray& out, const QByteArray& utf8) {
    static const char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        // Where char is signed, bytes of multi-byte UTF-8 are negative and would pass the control
        // test below; as unsigned they are 0x80 or more and are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.append('\\');
            out.append(c);
        } else if (byte < 0x20) {
            switch (c) {
            case '\n': out.append("\\n"); break;
            case '\r': out.append("\\r"); break;
            case '\t': out.append("\\t"); break;
            default:
                out.append("\\u00");
                out.append(kHex[byte >> 4]);
                out.append(kHex[byte & 0xf]);
            }
        } else {
            out.append(c);
        }
    }
    out.append('"');
}

void appendValue(QByteArray& out, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::LongLong: out.append(QByteArray::number(value.toLongLong())); return;
    case QMetaType::Double:
        // Shortest digits that read back as the same double: 0.1 stays 0.1.
        out.append(QByteArray::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
        return;
    default: appendString(out, value.toString());
    }
}

}  // namespace tarvesk::server::json_text
