/*
 * Derives the production day and the batch label of a session purely from the caller's arguments,
 * keeping no state.
 */
#include "base/core/sessions/session_rules.h"

#include "base/core/utils/date_utils_x.h"

namespace tarvesk {

namespace {

// Pads with leading zeros, so 7 at width 2 gives "07"; a longer number is kept whole.
QString padded(int number, int width) { return QString::number(number).rightJustified(width, u'0'); }

}  // namespace

QDate SessionRules::productionDate(const QDateTime& local, int dayStartHour) {
    const QDate day = DateUtilsX::dateOnly(local);
    // With dayStartHour 6, 05:59 counts for the day before and 06:00 for the day itself.
    return local.time().hour() < dayStartHour ? DateUtilsX::addDays(day, -1) : day;
}

QString SessionRules::batchLabel(const QString& machineCode, SessionType type, const QDateTime& localStart) {
    const QDate day = localStart.date();
    const QTime time = localStart.time();
    const QString stamp = QString::number(day.year()) + padded(day.month(), 2) + padded(day.day(), 2) + u'-' +
                          padded(time.hour(), 2) + padded(time.minute(), 2);
    const QString roast = type == SessionType::roasting ? QStringLiteral("_Roast") : QString();
    return machineCode.trimmed() + roast + u'_' + stamp;
}

}  // namespace tarvesk
