#include "base/core/utils/text_parsing.h"

#include <QRegularExpression>
#include <QStringView>

#include <array>

namespace tarvesk {
namespace {

// Patterns are written with [0-9] and compiled with Unicode properties: digits stay ASCII-only while
// \s matches every kind of white space. Each thread keeps its own compiled copies: the readings are parsed
// on workers while the screens parse on the UI thread, and one QRegularExpression is not meant to be
// matched from two threads at once.
QRegularExpression _pattern(const QString& pattern, bool ignoreCase = false) {
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (ignoreCase) options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

const QString& _monthNames() {
    static const QString names = QStringLiteral(
        u"jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec|يناير|فبراير|مارس|[أا]بريل|مايو|يوني[وه]|يولي[وه]|[أا]غسطس|سبتمبر|[أا]كتوبر|نوفمبر|ديسمبر");
    return names;
}

const QRegularExpression& _isoDate() {
    static thread_local const QRegularExpression re =
        _pattern(QStringLiteral(R"((?<![0-9])([0-9]{4})[/.\-]([0-9]{1,2})[/.\-]([0-9]{1,2})(?![0-9]))"));
    return re;
}

const QRegularExpression& _dMonY() {
    static thread_local const QRegularExpression re = _pattern(QStringLiteral(R"((?<![0-9])([0-9]{1,2})[\s\-/]*()") + _monthNames() +
                                                      QStringLiteral(R"()[a-z]*\.?,?[\s\-/]*([0-9]{4}))"),
                                                  true);
    return re;
}

// The month name starts a word: "mar" inside "Summary" is no March.
const QRegularExpression& _monDY() {
    static thread_local const QRegularExpression re =
        _pattern(QStringLiteral(R"((?<!\p{L})()") + _monthNames() +
                     QStringLiteral(R"()[a-z]*\.?\s+([0-9]{1,2})(?:st|nd|rd|th)?,?\s+([0-9]{4}))"),
                 true);
    return re;
}

const QRegularExpression& _dmyDate() {
    static thread_local const QRegularExpression re =
        _pattern(QStringLiteral(R"((?<![0-9])([0-9]{1,2})[/.\-]([0-9]{1,2})[/.\-]([0-9]{4}|[0-9]{2})(?![0-9]))"));
    return re;
}

const QRegularExpression& _dMon() {
    static thread_local const QRegularExpression re =
        _pattern(QStringLiteral(R"((?<![0-9])([0-9]{1,2})[\s\-/]*()") + _monthNames() + u')', true);
    return re;
}

struct LooseMonth {
    QStringView stem;
    int month;
};

// Stems that survive a misread first letter. March and May are too short to have one.
constexpr std::array<LooseMonth, 10> kLooseMonths{{
    {u"ناير", 1},
    {u"براير", 2},
    {u"بريل", 4},
    {u"غسطس", 8},
    {u"ونيو", 6},
    {u"وليو", 7},
    {u"بتمب", 9},
    {u"كتوب", 10},
    {u"وفمب", 11},
    {u"يسمب", 12},
}};

const QRegularExpression& _looseMonth() {
    static thread_local const QRegularExpression re = [] {
        QStringList stems;
        for (const LooseMonth& loose : kLooseMonths) stems << loose.stem.toString();
        return _pattern(stems.join(u'|'));
    }();
    return re;
}

const QRegularExpression& _digitGroup() {
    static thread_local const QRegularExpression re = _pattern(QStringLiteral("[0-9]+"));
    return re;
}

const QRegularExpression& _fourDigits() {
    static thread_local const QRegularExpression re = _pattern(QStringLiteral("[0-9]{4}"));
    return re;
}

const QRegularExpression& _decimalComma() {
    static thread_local const QRegularExpression re = _pattern(QStringLiteral(u"([0-9])\u060C([0-9]{2})(?![0-9])"));
    return re;
}

// The three digits are only looked at, not taken, so the digit before a second separator is still
// there for the next match: "1،234،567" is 1,234,567.
const QRegularExpression& _arabicThousands() {
    static thread_local const QRegularExpression re = _pattern(QStringLiteral(u"([0-9])\u060C(?=[0-9]{3}(?![0-9]))"));
    return re;
}

constexpr std::array<QStringView, 12> kEnglishMonths{
    u"jan", u"feb", u"mar", u"apr", u"may", u"jun", u"jul", u"aug", u"sep", u"oct", u"nov", u"dec",
};

constexpr std::array<QStringView, 12> kArabicMonths{
    u"يناير", u"فبراير", u"مارس",   u"ابريل",  u"مايو",   u"يوني",
    u"يولي",  u"اغسطس",  u"سبتمبر", u"اكتوبر", u"نوفمبر", u"ديسمبر",
};

int _monthIndex(const QString& word) {
    // Alef with hamza above is read as bare alef.
    const QString w = word.toLower().replace(QChar(u'\u0623'), QChar(u'\u0627'));
    for (int i = 0; i < 12; ++i) {
        if (w.startsWith(kEnglishMonths.at(i)) || w.startsWith(kArabicMonths.at(i))) return i + 1;
    }
    return 0;
}

// One call's view of the calendar: today is read once, and years run from 2000 to next year.
class DateChecker {
public:
    explicit DateChecker(const QDate& today)
        : today_(today) {}

    std::optional<QDate> valid(int year, int month, int day) const {
        if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
        if (year < 2000 || year > today_.year() + 1) return std::nullopt;
        // QDate refuses 30 February and 31 April instead of rolling them over.
        const QDate date(year, month, day);
        if (!date.isValid()) return std::nullopt;
        return date;
    }

    // A month and day without a year: this year, else last year, never later than tomorrow.
    std::optional<QDate> recent(int month, int day) const {
        const QDate tomorrow = today_.addDays(1);
        for (const int year : {today_.year(), today_.year() - 1}) {
            const std::optional<QDate> date = valid(year, month, day);
            if (date && *date <= tomorrow) return date;
        }
        return std::nullopt;
    }

private:
    QDate today_;
};

int _int(const QRegularExpressionMatch& m, int group) { return m.captured(group).toInt(); }

// Walks the matches of a pattern left to right and answers the first date the reader accepts.
template <typename Read>
std::optional<QDate> _first(const QRegularExpression& re, const QString& text, Read read) {
    for (auto it = re.globalMatch(text); it.hasNext();) {
        if (const std::optional<QDate> date = read(it.next())) return date;
    }
    return std::nullopt;
}

// The day of a loose month: the nearest run of one or two digits before the stem, within 16 characters.
std::optional<int> _dayBefore(const QString& text, qsizetype stemStart) {
    const qsizetype from = stemStart < 16 ? 0 : stemStart - 16;
    const QString before = text.mid(from, stemStart - from);
    QStringList runs;
    for (auto it = _digitGroup().globalMatch(before); it.hasNext();) runs << it.next().captured();
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        if (run->size() > 2) continue;
        const int day = run->toInt();
        if (day >= 1 && day <= 31) return day;
    }
    return std::nullopt;
}

}  // namespace

QString TextParsing::normalizeDigits(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Surrogate halves are copied one by one, which keeps every pair intact.
        if (u >= 0x0660 && u <= 0x0669) {
            out += QChar(u'0' + (u - 0x0660));
        } else if (u >= 0x06F0 && u <= 0x06F9) {
            out += QChar(u'0' + (u - 0x06F0));
        } else if (u == 0x066B) {
            out += u'.';
        } else if (u == 0x066C) {
            out += u',';
        } else {
            out += c;
        }
    }
    out.replace(_decimalComma(), QStringLiteral("\\1.\\2"));
    out.replace(_arabicThousands(), QStringLiteral("\\1,"));
    return out;
}

std::optional<QDate> TextParsing::extractDate(const QString& text) { return extractDate(text, QDate::currentDate()); }

std::optional<QDate> TextParsing::extractDate(const QString& text, const QDate& today) {
    const DateChecker check(today);
    return extractDate(text, today, [&check](int month, int day) { return check.recent(month, day); });
}

std::optional<QDate> TextParsing::extractDate(const QString& rawText, const QDate& today,
                                              const PlaceYearless& yearless) {
    const QString text = normalizeDigits(rawText);
    const DateChecker check(today);

    if (auto date = _first(_isoDate(), text, [&](const QRegularExpressionMatch& m) {
            return check.valid(_int(m, 1), _int(m, 2), _int(m, 3));
        })) {
        return date;
    }
    if (auto date = _first(_dMonY(), text, [&](const QRegularExpressionMatch& m) {
            return check.valid(_int(m, 3), _monthIndex(m.captured(2)), _int(m, 1));
        })) {
        return date;
    }
    if (auto date = _first(_monDY(), text, [&](const QRegularExpressionMatch& m) {
            return check.valid(_int(m, 3), _monthIndex(m.captured(1)), _int(m, 2));
        })) {
        return date;
    }
    if (auto date = _first(_dmyDate(), text, [&](const QRegularExpressionMatch& m) {
            const int a = _int(m, 1);
            const int b = _int(m, 2);
            int year = _int(m, 3);
            if (year < 100) year += 2000;
            if (auto dayFirst = check.valid(year, b, a)) return dayFirst;
            return check.valid(year, a, b);
        })) {
        return date;
    }
    if (auto date = _first(_dMon(), text, [&](const QRegularExpressionMatch& m) {
            return yearless(_monthIndex(m.captured(2)), _int(m, 1));
        })) {
        return date;
    }
    return _first(_looseMonth(), text, [&](const QRegularExpressionMatch& m) -> std::optional<QDate> {
        int month = 0;
        for (const LooseMonth& loose : kLooseMonths) {
            if (m.capturedView() == loose.stem) month = loose.month;
        }
        const std::optional<int> day = _dayBefore(text, m.capturedStart());
        if (!day) return std::nullopt;
        const QString after = text.mid(m.capturedEnd(), 8);
        if (const QRegularExpressionMatch year = _fourDigits().match(after); year.hasMatch()) {
            if (auto date = check.valid(year.captured().toInt(), month, *day)) return date;
        }
        return yearless(month, *day);
    });
}

std::optional<double> TextParsing::parseAmount(const QString& text) {
    static thread_local const QRegularExpression commaDecimal = _pattern(QRegularExpression::anchoredPattern(QStringLiteral(R"(([0-9]+),([0-9]{1,2}))")));
    static thread_local const QRegularExpression plainNumber = _pattern(QRegularExpression::anchoredPattern(QStringLiteral(R"([+\-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+))")));
    QString t = normalizeDigits(text).remove(u' ').trimmed();
    if (const QRegularExpressionMatch m = commaDecimal.match(t); m.hasMatch()) {
        t = m.captured(1) + u'.' + m.captured(2);
    } else {
        const qsizetype point = t.indexOf(u'.');
        if (point >= 0 && t.indexOf(u',', point) >= 0) return std::nullopt;
        t.remove(u',');
    }
    if (!plainNumber.match(t).hasMatch()) return std::nullopt;
    return t.toDouble();
}

}  // namespace tarvesk
