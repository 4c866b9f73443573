/*
 * Fills the session tables with made-up but plausible cooking history, all placed relative to the
 * `nowMs` given. write() walks each cooker day by day and hands lists of steps to session(), which
 * stores one session row and a row per phase through insert(). The phase ids stay in
 * `lastPhases_`, and write() reads them straight after to hang a pause on the drying phase. The
 * random numbers come from one generator in a fixed order, so an added or moved draw changes what
 * follows it.
 */
#include "server/demo_sessions.h"

#include "server/server_schema.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 kMinute = 60'000;
constexpr int kDays = 60;
constexpr int kDayStartHour = 7;    // the demo's production_day_start_hour
constexpr int kLastStartHour = 22;  // no session starts later in the evening
// Read in two places: the day loop ends the last cooker early on that day, and the pair is then
// placed in the freed evening.
constexpr int kPairDaysAgo = 3;
constexpr int kOverRunDaysAgo = 4;  // the first cooker's first run that day dries well past its maximum
constexpr int kIdleDaysAgo = 6;     // the second cooker stands idle for four hours that morning

// Before the day-start hour an instant belongs to the previous production day.
QString productionDate(qint64 ms) {
    // Both the hour and the date are local time. A start at 02:30 on 11 March gives 10 March,
    // while 07:00 sharp already counts as 11 March.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const QDate day = local.time().hour() < kDayStartHour ? local.date().addDays(-1) : local.date();
    return day.toString(Qt::ISODate);
}

// Cooker 2 starting at 07:42 on 10 March 2025 gives C2_20250310-0742, or C2_Roast_20250310-0742
// when roasting.
QString batchLabel(int cookerNumber, bool roasting, qint64 start) {
    return u"C"_s + QString::number(cookerNumber) + (roasting ? u"_Roast"_s : QString()) + u'_' +
           QDateTime::fromMSecsSinceEpoch(start).toString(u"yyyyMMdd-HHmm"_s);
}

}  // namespace

// The table name must be one the schema knows, because the looked-up pointer is dereferenced
// unchecked.
QString DemoSessions::insert(const QString& table, const RowValues& values) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    rows_.put(*schema_.table(table), id, values);
    return id;
}

QString DemoSessions::session(const QString& machine, int cookerNumber, const QString& user, qint64 start,
                              const QList<Step>& steps, bool running, bool roasting) {
    // The session's end is the sum of its steps, so it equals the end of the last phase written
    // below.
    qint64 end = start;
    for (const Step& step : steps) end += step.minutes * kMinute;
    RowValues values{{u"machine_id"_s, machine},
                     {u"session_type"_s, roasting ? u"roasting"_s : u"normal"_s},
                     {u"batch_label"_s, batchLabel(cookerNumber, roasting, start)},
                     {u"production_date"_s, productionDate(start)},
                     {u"started_at"_s, start},
                     {u"started_by"_s, user},
                     {u"device_clock_offset_ms"_s, qlonglong(0)},
                     {u"conflict_status"_s, u"none"_s},
                     {u"notes"_s, QString()},
                     {u"created_at"_s, start}};
    if (!running) {
        values.insert(u"ended_at"_s, end);
        values.insert(u"ended_by"_s, user);
    }
    const QString id = insert(u"machine_sessions"_s, values);
    // Refilled in step order, so index i here is the phase of steps[i] until the next call.
    lastPhases_.clear();
    qint64 at = start;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const qint64 phaseEnd = at + steps[i].minutes * kMinute;
        RowValues phase{{u"session_id"_s, id},
                        {u"phase"_s, QString::fromLatin1(steps[i].phase)},
                        {u"started_at"_s, at},
                        {u"started_by"_s, user}};
        // In a running session the last phase alone stays open; the earlier ones have ended, since
        // each phase starts where the previous one stops.
        if (!running || i + 1 < steps.size()) {
            phase.insert(u"ended_at"_s, phaseEnd);
            phase.insert(u"ended_by"_s, user);
        }
        lastPhases_.append(insert(u"machine_phases"_s, phase));
        at = phaseEnd;
    }
    return id;
}

void DemoSessions::pause(const QString& phase, qint64 from, qint64 minutes, const char* reason) {
    insert(u"phase_pauses"_s, {{u"phase_id"_s, phase},
                               {u"paused_at"_s, from},
                               {u"resumed_at"_s, from + minutes * kMinute},
                               {u"reason"_s, QString::fromLatin1(reason)},
                               {u"note"_s, QString()}});
}

void DemoSessions::write(const QStringList& cookers, const QStringList& users, qint64 nowMs) {
    if (cookers.isEmpty() || users.isEmpty()) return;
    QRandomGenerator random(20250310);  // the same plant on every seeding
    // Both limits can come up: bounded() excludes its upper bound, hence the + 1.
    const auto between = [&](int low, int high) { return qint64(random.bounded(low, high + 1)); };
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();

    // The first cooker has boiled for 18 minutes (past the 15-minute alert), the second dries for 22.
    const QList<QList<Step>> runningNow = {
        {{"loading", 10}, {"boiling", 18}},
        {{"loading", 9}, {"boiling", 24}, {"pressurizing", 16}, {"drying", 22}},
    };
    for (int c = 0; c < cookers.size(); ++c) {
        // Counting back from now makes the open phase exactly as old as its minutes say: the first
        // cooker starts 10 + 18 = 28 minutes ago, the second 71. Further cookers have no running
        // session, so their history may reach 25 minutes before now.
        qint64 runningStart = nowMs;
        if (c < runningNow.size()) {
            for (const Step& step : runningNow[c]) runningStart -= step.minutes * kMinute;
        }
        // History up to a little before the running session (or now).
        const qint64 historyEnd = runningStart - 25 * kMinute;
        for (int d = kDays; d >= 0; --d) {
            const QDate day = today.addDays(-d);
            qint64 start = QDateTime(day, QTime(kDayStartHour, 30)).toMSecsSinceEpoch() + between(0, 20) * kMinute;
            // The evening of the overlapping pair is left to the pair.
            const bool pairEvening = c + 1 == cookers.size() && d == kPairDaysAgo;
            // The longest ordinary run takes 12 + 28 + 20 + 62 + 12 = 134 minutes. One started by
            // 20:00 is over by 22:14, before the pair begins at 23:10, and one started at 22:00
            // ends long before the next morning's first run.
            const qint64 lastStart = QDateTime(day, QTime(pairEvening ? 20 : kLastStartHour, 0)).toMSecsSinceEpoch();
            bool firstOfDay = true;
            while (start <= lastStart) {
                const bool roasting = random.bounded(8) == 0;
                QList<Step> steps = roasting ? QList<Step>{{"roasting", between(30, 45)}}
                                             : QList<Step>{{"loading", between(8, 12)},
                                                           {"boiling", between(18, 28)},
                                                           {"pressurizing", between(12, 20)},
                                                           {"drying", between(40, 62)},
                                                           {"unloading", between(8, 12)}};
                // Drying is the fourth step of a normal run. A roasting list has one step, so the
                // `!roasting` test must guard the index.
                if (!roasting && firstOfDay && c == 0 && d == kOverRunDaysAgo) steps[3].minutes = 95;
                qint64 length = 0;
                for (const Step& step : steps) length += step.minutes * kMinute;
                // A run that would reach into the running session or the future is dropped whole,
                // and the day ends there.
                if (start + length > historyEnd) break;
                const QString& user = users[random.bounded(int(users.size()))];
                session(cookers[c], c + 1, user, start, steps, false, roasting);
                // Now and then a power cut or maintenance in the longest phase.
                if (!roasting && random.bounded(6) == 0) {
                    // With steps of 10, 20 and 15 minutes drying starts at minute 45 and the pause
                    // at minute 55. It lasts at most 12 minutes, so it ends within the drying
                    // phase, which is at least 40 long.
                    const qint64 dryingStart =
                        start + (steps[0].minutes + steps[1].minutes + steps[2].minutes) * kMinute;
                    pause(lastPhases_[3], dryingStart + 10 * kMinute, between(4, 12),
                          random.bounded(2) == 0 ? "power_cut" : "maintenance");
                }
                start += length + between(15, 45) * kMinute;
                // Added once, after the day's first run, on top of the usual gap of 15 to 45
                // minutes.
                if (firstOfDay && c == 1 && d == kIdleDaysAgo) start += 240 * kMinute;
                firstOfDay = false;
            }
        }
        if (c < runningNow.size()) session(cookers[c], c + 1, users.last(), runningStart, runningNow[c], true, false);
    }

    // Three days ago two operators started the last cooker at once: the later start waits for review.
    const QString cooker = cookers.last();
    const int number = int(cookers.size());
    // The runs take 90 minutes each: 23:10 to 00:40 and 23:22 to 00:52, so they overlap for 78
    // minutes.
    const qint64 first = QDateTime(today.addDays(-kPairDaysAgo), QTime(23, 10)).toMSecsSinceEpoch();
    const QList<Step> steps{{"boiling", 25}, {"pressurizing", 15}, {"drying", 50}};
    const QString kept = session(cooker, number, users.first(), first, steps, false, false);
    const QString flagged = session(cooker, number, users.last(), first + 12 * kMinute, steps, false, false);
    // Done as an update after both inserts because the flagged row points at the kept one, whose
    // own status stays "none".
    rows_.update(
        *schema_.table(u"machine_sessions"_s), flagged,
        {{u"conflict_status"_s, u"flagged"_s}, {u"conflict_with"_s, kept}, {u"conflict_reason"_s, u"overlap"_s}});
}

}  // namespace tarvesk::server
