/*
 * Checks the tables built from a day's cooking sessions: the daily sheet, with a pair of rows per
 * machine and a pair of columns per run, and the flat list with one row per session. The tests
 * share the Day fixture, which is built afresh for each of them around a fixed noon, so running
 * times and open pauses come out the same on each run. Where sessions are passed they are
 * unfiltered, and the tables drop the one resolved as a mistake, which is why five sessions give a
 * count of four.
 */
#include "base/data/services/tables/session_tables.h"

#include <gtest/gtest.h>
#include <QDateTime>

namespace tarvesk {
namespace {

const QDate kDay(2026, 3, 8);  // a Sunday

// Local time on kDay as milliseconds since the epoch. The clock times expected in the tables are
// local as well, so both sides use the same zone.
qint64 at(int h, int m) { return QDateTime(kDay, QTime(h, m)).toMSecsSinceEpoch(); }

Machine machine(const char* id, const char* code, const QString& name, bool active = true) {
    return Machine{QString::fromLatin1(id), QString::fromLatin1(code), name, 0, active};
}

SessionPhase phase(CookPhase kind, qint64 from, std::optional<qint64> to, QList<PhasePause> pauses = {}) {
    return SessionPhase{.phase = kind, .startedAt = from, .endedAt = to, .pauses = std::move(pauses)};
}

// Sets what the sessions have in common; the person who ended it, the type, the conflict state and
// the notes keep their defaults until Day changes them. The batch label starts with C1- even for
// sessions on other machines.
CookSession session(const char* id, const char* machineId, qint64 from, std::optional<qint64> to,
                    QList<SessionPhase> phases) {
    return CookSession{.id = QString::fromLatin1(id),
                       .machineId = QString::fromLatin1(machineId),
                       .batchLabel = QStringLiteral("C1-") + QString::fromLatin1(id),
                       .productionDate = kDay,
                       .startedAt = from,
                       .endedAt = to,
                       .startedBy = QStringLiteral("u1"),
                       .phases = std::move(phases)};
}

// A day with an ended session, a flagged running one with a pause still open, a roasting one with a
// finished pause, one resolved as a mistake and one on a machine the list does not hold.
struct Day {
    // m2 has an empty name, so tables show its code, and m3 is inactive. Session d below runs on
    // m9, which is missing here, so the tables must manage without a Machine for it.
    QList<Machine> machines{machine("m1", "C1", QStringLiteral(u"كوكر 1")), machine("m2", "C2", QString()),
                            machine("m3", "C3", QStringLiteral(u"كوكر قديم"), false)};
    qint64 now = at(12, 0);
    QList<CookSession> sessions;

    Day() {
        CookSession ended = session("a", "m1", at(7, 0), at(8, 30), {phase(CookPhase::boiling, at(7, 0), at(8, 30))});
        ended.endedBy = QStringLiteral("u2");
        // Lies between the two kept runs of m1. If it were not dropped, it would take the second
        // pair of columns and push the 09:00 run into a third, giving seven headers where the
        // daily sheet expects five.
        CookSession mistake =
            session("x", "m1", at(8, 40), at(8, 45), {phase(CookPhase::boiling, at(8, 40), at(8, 45))});
        mistake.conflictStatus = ConflictStatus::resolved;
        mistake.resolution = Resolution::mistake;
        CookSession flagged = session("b", "m1", at(9, 0), std::nullopt,
                                      {phase(CookPhase::boiling, at(9, 0), std::nullopt,
                                             {PhasePause{.pausedAt = at(11, 30), .reason = PauseReason::powerCut}})});
        flagged.conflictStatus = ConflictStatus::flagged;
        flagged.notes = QStringLiteral(u"تغيير الطاقم");
        CookSession roast = session("c", "m2", at(7, 15), at(9, 15),
                                    {phase(CookPhase::roasting, at(7, 15), at(9, 15),
                                           {PhasePause{.pausedAt = at(8, 0),
                                                       .resumedAt = at(8, 20),
                                                       .reason = PauseReason::maintenance,
                                                       .note = QStringLiteral(u"حزام")}})});
        roast.sessionType = SessionType::roasting;
        CookSession stray =
            session("d", "m9", at(10, 0), at(10, 30), {phase(CookPhase::drying, at(10, 0), at(10, 30))});
        sessions = {ended, mistake, flagged, roast, stray};
    }
};

QStringList rowTexts(const QList<ExportCell>& row) {
    QStringList out;
    for (const ExportCell& c : row) out << c.text;
    return out;
}

// Two active machines with two rows each make four, and the three headers are the machine column
// plus one start and end pair that stays even at zero runs. Rows are not padded: a machine without
// runs has a single cell.
TEST(DailySheetTable, ADayWithoutSessionsHasOneRunColumnPairAndARowPairPerActiveMachine) {
    const Day d;
    const ExportTable t = SessionTables::dailySheetTable(kDay, d.machines, {}, d.now);
    EXPECT_EQ(t.sheetName, QStringLiteral(u"ورقة اليوم"));
    EXPECT_EQ(t.subtitle, QStringLiteral(u"الأحد 8 مارس 2026"));
    EXPECT_EQ(t.headers, (QStringList{QStringLiteral(u"الماكينة"), QStringLiteral(u"التشغيلة 1: البداية"),
                                      QStringLiteral(u"التشغيلة 1: النهاية")}));
    ASSERT_EQ(t.rows.size(), 4);  // the inactive machine without sessions is left out
    EXPECT_EQ(rowTexts(t.rows[0]), QStringList{QStringLiteral(u"كوكر 1")});
    EXPECT_TRUE(t.rows[0][0].bold);
    EXPECT_EQ(rowTexts(t.rows[1]), QStringList{QStringLiteral(u"الزمن الصافي")});
    EXPECT_EQ(rowTexts(t.rows[2]), QStringList{QStringLiteral("C2")});  // the code when the name is empty
    EXPECT_EQ(t.notes, QStringList{QStringLiteral(u"عدد التشغيلات: 0")});
}

TEST(DailySheetTable, ShowsKeptSessionsPerMachineWithFlagsRunningEndsAndPauses) {
    const Day d;
    const ExportTable t = SessionTables::dailySheetTable(kDay, d.machines, d.sessions, d.now);
    ASSERT_EQ(t.headers.size(), 5);  // two runs on the first machine: the mistake is not one
    // Three machines at two rows each: m1, m2, and then m9, which comes after the listed ones.
    ASSERT_EQ(t.rows.size(), 6);
    EXPECT_EQ(rowTexts(t.rows[0]),
              (QStringList{QStringLiteral(u"كوكر 1"), QStringLiteral("07:00"), QStringLiteral("08:30"),
                           QStringLiteral(u"09:00 ⚠"), QStringLiteral(u"شغالة")}));
    EXPECT_EQ(t.rows[0][4].tone, CellTone::running);
    // Nets at noon: 1:30, and 3:00 minus the half hour the open pause has lasted.
    EXPECT_EQ(rowTexts(t.rows[1]), (QStringList{QStringLiteral(u"الزمن الصافي"), QStringLiteral("1:30"), QString(),
                                             QStringLiteral("2:30"), QString()}));
    EXPECT_TRUE(t.rows[1][1].bold);
    // Two hours from 07:15 to 09:15 less the 20 minutes of the finished pause leave 1:40. The
    // roasting mark takes the cell under the end time, which is blank for the ordinary runs above.
    EXPECT_EQ(rowTexts(t.rows[3]),
              (QStringList{QStringLiteral(u"الزمن الصافي"), QStringLiteral("1:40"), QStringLiteral(u"(تحميص)")}));
    EXPECT_EQ(rowTexts(t.rows[4]), (QStringList{QStringLiteral("m9"), QStringLiteral("10:00"), QStringLiteral("10:30")}));
    // The count and the conflict warning share the first note, and the pauses follow. An open
    // pause has no end yet, so it is measured up to d.now: 11:30 to 12:00 gives 30 minutes.
    EXPECT_EQ(t.notes, (QStringList{QStringLiteral(u"عدد التشغيلات: 4 · ⚠ تشغيلة متعارضة تنتظر المراجعة"),
                                    QStringLiteral(u"كوكر 1: 11:30 ← الآن (30 د) عطل كهرباء"),
                                    QStringLiteral(u"C2: 08:00 ← 08:20 (20 د) صيانة — حزام")}));
}

TEST(SessionsListTable, OneRowPerKeptSessionWithPhaseTimesAndNames) {
    const Day d;
    // Here machines serve as a lookup by id, so an idle machine adds no row; the sessions decide
    // the rows.
    QHash<QString, Machine> byId;
    for (const Machine& m : d.machines) byId.insert(m.id, m);
    const QHash<QString, QString> names{{QStringLiteral("u1"), QStringLiteral(u"سامي")},
                                        {QStringLiteral("u2"), QStringLiteral(u"هدى")}};
    const ExportTable t = SessionTables::sessionsListTable(kDay, kDay, d.sessions, byId, names, d.now);
    ASSERT_EQ(t.headers.size(), 18);
    EXPECT_EQ(t.headers[6], QStringLiteral(u"غليان"));
    // Five sessions less the mistake, in the order they were passed in; the row indexes below rely
    // on that order.
    ASSERT_EQ(t.rows.size(), 4);
    const QList<ExportCell>& ended = t.rows[0];
    EXPECT_EQ(ended[0].text, QStringLiteral("2026-03-08"));
    EXPECT_EQ(ended[0].date, kDay);
    EXPECT_EQ(ended[3].text, QStringLiteral(u"8 مارس 2026 07:00"));
    EXPECT_EQ(ended[6].text, QStringLiteral("1:30"));
    EXPECT_EQ(ended[5].text, QString());  // no loading phase
    EXPECT_EQ(ended[14].text, QStringLiteral(u"سامي"));
    EXPECT_EQ(ended[15].text, QStringLiteral(u"هدى"));
    const QList<ExportCell>& running = t.rows[1];
    EXPECT_EQ(running[4].text, QStringLiteral(u"شغالة"));
    EXPECT_EQ(running[4].tone, CellTone::running);
    EXPECT_EQ(running[11].text, QStringLiteral("0:30"));  // paused: total 3:00 less net 2:30
    // The conflict mark and the session's own notes share one cell, with the mark first.
    EXPECT_EQ(running[16].text, QStringLiteral(u"⚠ متعارضة · تغيير الطاقم"));
    // Blank here, unlike the daily sheet, which falls back to the id m9.
    EXPECT_EQ(t.rows[3][1].text, QString());  // machine unknown
    EXPECT_EQ(t.notes.first(), QStringLiteral(u"عدد التشغيلات: 4"));
    EXPECT_EQ(t.notes.size(), 3);
}

}  // namespace
}  // namespace tarvesk
