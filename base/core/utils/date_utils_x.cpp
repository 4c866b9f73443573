/*
 * ISO text becomes a day through fromParts, which does the carrying for out-of-range months and
 * days. No state is kept between calls: each function works from its arguments, apart from the
 * clock read in nowMs. fromParts reports a date it cannot represent as an invalid QDate, and
 * fromIsoDate turns that into a FormatError.
 */
#include "base/core/utils/date_utils_x.h"

#include "base/core/errors/app_errors.h"

#include <QStringList>

#include <chrono>
#include <limits>

namespace tarvesk {

qint64 DateUtilsX::nowMs() {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    return msFromMicros(micros.count());
}

qint64 DateUtilsX::msFromMicros(qint64 micros) {
    // Integer division truncates toward zero; lowering a negative reading first floors it instead.
    return (micros < 0 ? micros - 999 : micros) / 1000;
}

QDate DateUtilsX::dateOnly(const QDateTime& at) { return at.date(); }

QDate DateUtilsX::fromParts(int year, int month, int day) {
    const qint64 monthIndex = qint64(month) - 1;
    // Division truncates toward zero, so a negative index is lowered by 11 first to floor it.
    // Month 0 has index -1: the carry is (-1 - 11) / 12 = -1, and the month becomes -1 + 12 + 1 =
    // 12, December of the year before.
    const qint64 yearCarry = monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
    const qint64 fullYear = year + yearCarry;
    if (fullYear < std::numeric_limits<int>::min() || fullYear > std::numeric_limits<int>::max()) return {};
    const int normalisedMonth = int(monthIndex - yearCarry * 12 + 1);
    // Starting from day 1, which every month has, lets the day carry over: 30 February 2026 is 1
    // February plus 29 days, 2 March.
    return QDate(int(fullYear), normalisedMonth, 1).addDays(qint64(day) - 1);
}

QString DateUtilsX::toIsoDate(const QDate& day) {
    int year = 0;
    int month = 0;
    int dayOfMonth = 0;
    day.getDate(&year, &month, &dayOfMonth);
    // Four-digit years written in place: keys and cells make this text for every slot and day.
    if (0 <= year && year <= 9999) {
        QString text(10, Qt::Uninitialized);
        QChar* out = text.data();
        const auto digits = [&out](int value, int count) {
            // Fills the field from the right, so short values get leading zeros, then moves out
            // past it.
            for (int i = count - 1; i >= 0; --i, value /= 10) out[i] = QChar(u'0' + value % 10);
            out += count;
        };
        digits(year, 4);
        *out++ = u'-';
        digits(month, 2);
        *out++ = u'-';
        digits(dayOfMonth, 2);
        return text;
    }
    return QString::number(day.year()).rightJustified(4, u'0') + u'-' +
           QString::number(day.month()).rightJustified(2, u'0') + u'-' +
           QString::number(day.day()).rightJustified(2, u'0');
}

QDate DateUtilsX::fromIsoDate(const QString& text) {
    const QStringList parts = text.split(u'-');
    if (parts.size() != 3) throw FormatError(QStringLiteral("Invalid ISO date: ") + text);
    int numbers[3] = {};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok) throw FormatError(QStringLiteral("Invalid integer: ") + parts[i]);
    }
    const QDate day = fromParts(numbers[0], numbers[1], numbers[2]);
    if (!day.isValid()) throw FormatError(QStringLiteral("Invalid ISO date: ") + text);
    return day;
}

}  // namespace tarvesk
