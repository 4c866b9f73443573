#include "base/data/database/synced_row_reader.h"

#include "base/core/errors/app_errors.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace tarvesk {

namespace {

// More digits could overflow 64 bits, where the view gives a real.
constexpr int kMaxDigits = 18;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.append(static_cast<char>(0xC0 | (cp >> 6)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.append(static_cast<char>(0xE0 | (cp >> 12)));
        out.append(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Bytes that stand for themselves inside a JSON string: all but the quote, the backslash and controls.
constexpr auto kPlainInText = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 256; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// Strict JSON over the bytes of one row; every method returns false at anything that is not plain.
class Scanner {
public:
    explicit Scanner(QByteArrayView text)
        : p_(text.data()),
          end_(text.data() + text.size()) {}

    bool atEnd() const { return p_ == end_; }
    char peek() const { return p_ < end_ ? *p_ : '\0'; }
    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // A key without escapes; the view matches keys by their bytes.
    bool key(QByteArrayView& key) {
        if (!take('"')) return false;
        const char* start = p_;
        skipPlainText();
        if (p_ == end_ || *p_ != '"') return false;  // an escape, a control character or the end
        key = QByteArrayView(start, p_ - start);
        ++p_;
        return true;
    }

    // A value of the column's type, or null; into value unless it is nullptr (a key nobody reads). Texts
    // are made by makeText from their unescaped bytes.
    template <typename MakeText>
    bool value(ColumnType type, PlainRow::Value* value, MakeText&& makeText) {
        const char c = peek();
        if (c == '"') return (!value || type == ColumnType::Text) && text(value, makeText);
        if (c == '-' || (c >= '0' && c <= '9')) return (!value || type == ColumnType::Integer) && integer(value);
        if (c == 'n') {
            if (end_ - p_ < 4 || p_[1] != 'u' || p_[2] != 'l' || p_[3] != 'l') return false;
            p_ += 4;
            if (value) value->kind = PlainRow::Value::Kind::Null;
            return true;
        }
        return false;
    }

private:
    // Moves past the bytes that stand for themselves inside a string: up to a quote, a backslash, a
    // control character or the end.
    void skipPlainText() {
        while (p_ < end_ && kPlainInText[static_cast<unsigned char>(*p_)]) ++p_;
    }

    template <typename MakeText>
    bool text(PlainRow::Value* value, MakeText&& makeText) {
        ++p_;  // the opening quote
        const char* start = p_;
        bool escaped = false;
        for (;;) {
            skipPlainText();
            if (p_ == end_) return false;
            if (*p_ == '"') break;
            if (*p_ != '\\' || ++p_ == end_) return false;  // a control character, or a final backslash
            escaped = true;
            ++p_;  // the escaped byte; unescape() checks it
        }
        const QByteArrayView raw(start, p_ - start);
        ++p_;  // the closing quote
        if (!escaped) {
            if (value) setText(*value, makeText(raw));
            return true;
        }
        QByteArray decoded;
        if (!unescape(raw, decoded)) return false;
        if (value) setText(*value, makeText(QByteArrayView(decoded)));
        return true;
    }

    static bool unescape(QByteArrayView raw, QByteArray& out) {
        out.reserve(raw.size());
        for (qsizetype i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c != '\\') {
                out.append(c);
                continue;
            }
            const char e = raw[++i];  // a backslash is never last: the scan skipped the byte after it
            switch (e) {
            case '"':
            case '\\':
            case '/': out.append(e); break;
            case 'b': out.append('\b'); break;
            case 'f': out.append('\f'); break;
            case 'n': out.append('\n'); break;
            case 'r': out.append('\r'); break;
            case 't': out.append('\t'); break;
            case 'u': {
                if (raw.size() - i - 1 < 4) return false;
                char32_t cp = 0;
                for (int k = 1; k <= 4; ++k) {
                    const int digit = hexDigit(raw[i + k]);
                    if (digit < 0) return false;
                    cp = cp * 16 + static_cast<char32_t>(digit);
                }
                // NUL and surrogate halves are where decoders differ; leave them to the view.
                if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
                appendUtf8(out, cp);
                i += 4;
                break;
            }
            default: return false;
            }
        }
        return true;
    }

    static void setText(PlainRow::Value& value, const QString& text) {
        value.kind = PlainRow::Value::Kind::Text;
        value.text = &text;
    }

    bool integer(PlainRow::Value* value) {
        const bool negative = take('-');
        const char* start = p_;
        std::int64_t number = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') number = number * 10 + (*p_++ - '0');
        const qsizetype digits = p_ - start;
        if (digits == 0 || digits > kMaxDigits) return false;
        if (*start == '0' && (digits > 1 || negative)) return false;  // leading zeros, -0
        // A fraction or an exponent makes a real: the caller then finds no ',' or '}' here.
        if (value) {
            value->kind = PlainRow::Value::Kind::Integer;
            value->integer = negative ? -number : number;
        }
        return true;
    }

    const char* p_;
    const char* end_;
};

// The text maker for a key nobody reads: its value is checked, never kept.
const QString& skippedText(QByteArrayView) {
    static const QString none;
    return none;
}

}  // namespace

SyncedRowReader::SyncedRowReader(QList<Field> fields)
    : fields_(std::move(fields)),
      last_(fields_.size()) {
    if (fields_.isEmpty() || fields_.size() > 64)
        throw ArgumentError(QStringLiteral("SyncedRowReader reads 1 to 64 fields"));
    for (const Field& field : fields_) {
        if (field.type == ColumnType::Real)
            throw ArgumentError(QStringLiteral("SyncedRowReader reads no real columns"));
    }
}

qsizetype SyncedRowReader::fieldOf(QByteArrayView key, qsizetype expected) const {
    const auto is = [key](const QByteArray& name) {
        return name.size() == key.size() && std::memcmp(name.constData(), key.data(), key.size()) == 0;
    };
    // The extension writes the keys in column order, so searching on from the field after the last one
    // found nearly always finds the next at once.
    const qsizetype count = fields_.size();
    for (qsizetype n = 0, i = expected % count; n < count; ++n, i = i + 1 == count ? 0 : i + 1) {
        if (is(fields_[i].key)) return i;
    }
    return -1;
}

bool SyncedRowReader::read(QByteArrayView json, PlainRow::Value* values) {
    for (qsizetype i = 0; i < fields_.size(); ++i) values[i].kind = PlainRow::Value::Kind::Null;
    Scanner in(json);
    in.skipSpace();
    if (!in.take('{')) return false;
    in.skipSpace();
    if (!in.take('}')) {
        std::uint64_t seen = 0;
        qsizetype expected = 0;
        for (;;) {
            QByteArrayView key;
            if (!in.key(key)) return false;
            in.skipSpace();
            if (!in.take(':')) return false;
            in.skipSpace();
            const qsizetype field = fieldOf(key, expected);
            if (field >= 0) {
                const std::uint64_t bit = std::uint64_t{1} << field;
                if (seen & bit) return false;  // which of two values the view takes is its own business
                seen |= bit;
                expected = field + 1;
                LastText& last = last_[static_cast<std::size_t>(field)];
                const auto makeText = [&last](QByteArrayView bytes) -> const QString& {
                    if (last.size == bytes.size() && std::memcmp(last.bytes.data(), bytes.data(), bytes.size()) == 0) {
                        return last.text;
                    }
                    last.text = QString::fromUtf8(bytes);
                    last.size = -1;
                    if (bytes.size() <= qsizetype(last.bytes.size())) {
                        std::copy(bytes.begin(), bytes.end(), last.bytes.begin());
                        last.size = bytes.size();
                    }
                    return last.text;
                };
                if (!in.value(fields_[field].type, values + field, makeText)) return false;
            } else if (!in.value(ColumnType::Text, nullptr, skippedText)) {
                return false;
            }
            in.skipSpace();
            if (in.take(',')) {
                in.skipSpace();
                continue;
            }
            if (in.take('}')) break;
            return false;
        }
    }
    in.skipSpace();
    return in.atEnd();
}

}  // namespace tarvesk
