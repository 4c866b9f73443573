#include "base/core/dashboard/cooker_insights.h"
#include "base/core/dashboard/cooker_stats.h"
#include "base/data/database/child_rows.h"
#include "base/data/database/sessions_dao.h"
#include "tests/support/synced_database_test.h"

#include <QDateTime>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tarvesk {

// Failures name what differs instead of dumping bytes.
void PrintTo(const PhasePause& z, std::ostream* out) {
    *out << z.id.toStdString() << "@" << z.pausedAt << "-" << z.resumedAt.value_or(-1);
}
void PrintTo(const SessionPhase& p, std::ostream* out) {
    *out << p.id.toStdString() << "@" << p.startedAt << "-" << p.endedAt.value_or(-1) << "[";
    for (const PhasePause& z : p.pauses) PrintTo(z, out), *out << " ";
    *out << "]";
}
void PrintTo(const CookSession& s, std::ostream* out) {
    *out << "\n"
         << s.id.toStdString() << " " << s.machineId.toStdString() << " " << s.startedAt << "-"
         << s.endedAt.value_or(-1) << " notes=" << s.notes.toStdString() << " {";
    for (const SessionPhase& p : s.phases) PrintTo(p, out), *out << " ";
    *out << "}";
}

namespace {

constexpr qint64 minute = 60'000;

// Local wall-clock instants in March 2025, so production days do not depend on the machine's zone.
qint64 local(int day, int hour, int min = 0, int sec = 0, int ms = 0) {
    return QDateTime(QDate(2025, 3, day), QTime(hour, min, sec, ms)).toMSecsSinceEpoch();
}

const Machine cooker{"m1", "K1", "Cooker One", 1, true};
const Machine unnamed{"m2", " K2 ", "", 2, true};

// The session's encrypted synced database in a temporary folder, reached through AppDatabase.
class SessionsDaoTest : public test::SyncedDatabaseTest {
protected:
    // Rows written directly, as replication would bring them.
    void addSession(const QString& id, const QString& machine, qint64 start, std::optional<qint64> end,
                    const QVariant& type = "normal", const QVariant& status = "none",
                    const QVariant& resolution = QVariant(), const QString& day = "2025-03-07") {
        exec(
            "INSERT INTO machine_sessions (id, machine_id, session_type, production_date, started_at, ended_at, "
            "conflict_status, resolution, batch_label) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, machine, type, day, start, end ? QVariant(*end) : QVariant(), status, resolution, "B-" + id});
    }
    void addPhase(const QString& id, const QString& session, const QString& phase, qint64 start,
                  std::optional<qint64> end) {
        exec("INSERT INTO machine_phases (id, session_id, phase, started_at, ended_at) VALUES (?, ?, ?, ?, ?)",
             {id, session, phase, start, end ? QVariant(*end) : QVariant()});
    }
    void addPause(const QString& id, const QString& phase, qint64 from, std::optional<qint64> to) {
        exec("INSERT INTO phase_pauses (id, phase_id, paused_at, resumed_at, reason) VALUES (?, ?, ?, ?, 'other')",
             {id, phase, from, to ? QVariant(*to) : QVariant()});
    }

    CookSession session(const QString& id) {
        const std::optional<CookSession> found = test::await(dao_.byId(id));
        if (!found) throw std::runtime_error("no session " + id.toStdString());
        return *found;
    }
    CookSession startAt(const Machine& machine, qint64 now, SessionType type = SessionType::normal,
                        bool withLoading = false) {
        return test::await(dao_.start(machine, type, withLoading, std::nullopt, now, 0, 7, QString("u1")));
    }

    SessionsDao dao_{[this]() -> QCoro::Task<AppDatabase> { co_return db_; }};
};

QStringList idsOf(const QList<CookSession>& sessions) {
    QStringList ids;
    for (const CookSession& s : sessions) ids << s.id;
    return ids;
}

QList<CookPhase> phasesOf(const CookSession& s) {
    QList<CookPhase> phases;
    for (const SessionPhase& p : s.phases) phases << p.phase;
    return phases;
}

// --- reads ---

TEST_F(SessionsDaoTest, LoadsWholeSessionsWithoutSoftDeletedRows) {
    const qint64 t = local(7, 8);
    addSession("s1", "m1", t, t + 60 * minute);
    addPhase("b", "s1", "boiling", t, t + 10 * minute);
    addPhase("p", "s1", "pressurizing", t + 10 * minute, t + 30 * minute);
    addPhase("gone", "s1", "drying", t + 30 * minute, {});
    exec("UPDATE machine_phases SET deleted_at = 1 WHERE id = 'gone'");
    addPause("z2", "b", t + 5 * minute, t + 6 * minute);
    addPause("z1", "b", t + 2 * minute, t + 3 * minute);
    addPause("zx", "b", t + 7 * minute, t + 8 * minute);
    exec("UPDATE phase_pauses SET deleted_at = 1 WHERE id = 'zx'");
    addSession("s2", "m2", t + minute, {});
    addSession("s3", "m3", t + 2 * minute, {});
    exec("UPDATE machine_sessions SET deleted_at = 1 WHERE id = 's3'");

    const QList<CookSession> day = test::await(dao_.forProductionDay(QDate(2025, 3, 7)));
    ASSERT_EQ(idsOf(day), QStringList({"s1", "s2"}));
    EXPECT_EQ(phasesOf(day[0]), (QList<CookPhase>{CookPhase::boiling, CookPhase::pressurizing}));
    ASSERT_EQ(day[0].phases[0].pauses.size(), 2);
    EXPECT_EQ(day[0].phases[0].pauses[0].id, "z1");
    EXPECT_EQ(day[0].phases[0].pauses[1].id, "z2");
    EXPECT_TRUE(day[0].phases[1].pauses.isEmpty());
    EXPECT_TRUE(day[1].phases.isEmpty());

    EXPECT_FALSE(test::await(dao_.byId("s3")).has_value());
    EXPECT_FALSE(test::await(dao_.byId("nope")).has_value());
    EXPECT_EQ(test::await(dao_.inRange(QDate(2025, 3, 7), QDate(2025, 3, 7))), day);
    EXPECT_TRUE(test::await(dao_.forProductionDay(QDate(2025, 3, 8))).isEmpty());
}

TEST_F(SessionsDaoTest, ListsByStateDayAndRange) {
    const qint64 t = local(7, 8);
    addSession("a", "m1", t, t + minute, "normal", "none", QVariant(), "2025-03-06");
    addSession("b", "m2", t + 2 * minute, {}, "normal", "flagged", QVariant(), "2025-03-07");
    addSession("c", "m3", t + minute, {}, "roasting", "resolved", "mistake", "2025-03-08");
    addSession("d", "m4", t + 3 * minute, t + 4 * minute, "normal", "flagged", QVariant(), "2025-03-09");

    EXPECT_EQ(idsOf(test::await(dao_.running())), QStringList({"c", "b"}));
    EXPECT_EQ(idsOf(test::await(dao_.flagged())), QStringList({"d", "b"}));
    EXPECT_EQ(idsOf(test::await(dao_.recentFinished())), QStringList({"d", "a"}));
    EXPECT_EQ(idsOf(test::await(dao_.inRange(QDate(2025, 3, 7), QDate(2025, 3, 8)))), QStringList({"c", "b"}));

    for (int i = 0; i < 35; ++i)
        addSession(QString("f%1").arg(i, 2, 10, QChar('0')), "m5", t + 10 * minute + i, t + 20 * minute);
    const QList<CookSession> recent = test::await(dao_.recentFinished());
    ASSERT_EQ(recent.size(), 30);
    EXPECT_EQ(recent.first().id, "f34");
    EXPECT_EQ(recent.last().id, "f05");
}

TEST_F(SessionsDaoTest, LoadsChildrenOfManySessions) {
    // Hundreds of parents at both levels: 401 sessions, 802 phases.
    const qint64 t = local(7, 8);
    test::await(db_.transaction([t](AppDatabase& tx) -> QCoro::Task<void> {
        for (int i = 0; i < 401; ++i) {
            const QString s = QString("s%1").arg(i, 3, 10, QChar('0'));
            const QVariantList session{s, t + i, t + i + 100};
            co_await tx.execute(
                "INSERT INTO machine_sessions (id, machine_id, production_date, started_at, ended_at) "
                "VALUES (?, 'm1', '2025-03-07', ?, ?)",
                session);
            const QVariantList boiling{s + "-b", s, t + i, t + i + 50};
            co_await tx.execute(
                "INSERT INTO machine_phases (id, session_id, phase, started_at, ended_at) "
                "VALUES (?, ?, 'boiling', ?, ?)",
                boiling);
            const QVariantList pressurizing{s + "-p", s, t + i + 50, t + i + 100};
            co_await tx.execute(
                "INSERT INTO machine_phases (id, session_id, phase, started_at, ended_at) "
                "VALUES (?, ?, 'pressurizing', ?, ?)",
                pressurizing);
            const QVariantList pause{s + "-z", s + "-p", t + i + 60, t + i + 70};
            co_await tx.execute("INSERT INTO phase_pauses (id, phase_id, paused_at, resumed_at) VALUES (?, ?, ?, ?)",
                                pause);
        }
    }));
    const QList<CookSession> all = test::await(dao_.forProductionDay(QDate(2025, 3, 7)));
    ASSERT_EQ(all.size(), 401);
    for (const CookSession& s : all) {
        ASSERT_EQ(s.phases.size(), 2) << s.id.toStdString();
        EXPECT_EQ(s.phases[0].id, s.id + "-b");
        ASSERT_EQ(s.phases[1].pauses.size(), 1) << s.id.toStdString();
        EXPECT_EQ(s.phases[1].pauses[0].id, s.id + "-z");
    }
}

// The day's load reads the extension's stored rows itself where they are plain; it must give exactly
// what reading every row through the views gives, whatever replication brought.
class SessionsDaoReadTest : public SessionsDaoTest {
protected:
    QList<CookSession> viaViews(const QString& where, const QVariantList& args) {
        QList<CookSession> sessions;
        for (const SqlRow& s :
             all("SELECT * FROM machine_sessions WHERE deleted_at IS NULL AND (" + where + ") ORDER BY started_at, id",
                 args)) {
            QList<SessionPhase> phases;
            for (const SqlRow& p : all("SELECT * FROM machine_phases WHERE deleted_at IS NULL AND session_id = ? "
                                       "ORDER BY started_at, id",
                                       {s["id"]})) {
                QList<PhasePause> pauses;
                for (const SqlRow& z : all("SELECT * FROM phase_pauses WHERE deleted_at IS NULL AND phase_id = ? "
                                           "ORDER BY paused_at, id",
                                           {p["id"]})) {
                    pauses << PhasePause::fromMap(z);
                }
                phases << SessionPhase::fromMap(p, pauses);
            }
            sessions << CookSession::fromMap(s, phases);
        }
        return sessions;
    }
    // Replaces one value of a stored row's JSON, as a row replicated from elsewhere may hold it.
    void setStored(const QString& table, const QString& id, const QString& path, const QString& valueSql) {
        exec("UPDATE ps_data__" + table + " SET data = json_set(data, '" + path + "', " + valueSql + ") WHERE id = ?",
             {id});
    }
};

TEST_F(SessionsDaoReadTest, DayLoadGivesWhatTheViewsGive) {
    // 90 sessions of 5 phases on the 7th, 450 parents of pauses. Two phases of a
    // session start at once, with ids whose UTF-16 order differs from the database's byte order, and two
    // pauses of a phase too ("B" sorts before "a").
    const qint64 t = local(7, 8);
    const QStringList suffixes{"1", "2", "3", QString(QChar(0xFB00)), QString::fromUtf8("\xf0\x9f\x98\x80")};
    const QStringList pauseSuffixes{"a", "B"};
    test::await(db_.transaction([&](AppDatabase& tx) -> QCoro::Task<void> {
        for (int i = 0; i < 90; ++i) {
            const QString id = QString("s%1").arg(i, 2, 10, QChar('0'));
            const qint64 start = t + i * minute;
            const QVariantList session{id, QString("m%1").arg(i % 20), start,
                                       i % 7 == 0 ? QVariant() : start + 90 * minute,
                                       i % 3 == 0 ? QVariant() : QVariant(QString::fromUtf8("ملاحظة \"%1\"").arg(i))};
            co_await tx.execute(
                "INSERT INTO machine_sessions (id, machine_id, session_type, production_date, started_at, ended_at, "
                "conflict_status, notes) VALUES (?, ?, 'normal', '2025-03-07', ?, ?, 'none', ?)",
                session);
            for (int p = 0; p < 5; ++p) {
                const QString phaseId = id + "-" + suffixes[p];
                const qint64 phaseStart = start + std::min(p, 3) * 10 * minute;
                const QVariantList phase{phaseId, id, phaseStart,
                                         p == 4 ? QVariant() : QVariant(phaseStart + 5 * minute)};
                co_await tx.execute(
                    "INSERT INTO machine_phases (id, session_id, phase, started_at, ended_at, started_by) "
                    "VALUES (?, ?, 'boiling', ?, ?, 'u1')",
                    phase);
                for (const QString& z : pauseSuffixes) {
                    const QVariantList pause{phaseId + "-" + z, phaseId, phaseStart + minute, phaseStart + 2 * minute};
                    co_await tx.execute(
                        "INSERT INTO phase_pauses (id, phase_id, paused_at, resumed_at, reason) VALUES (?, ?, ?, ?, "
                        "'power_cut')",
                        pause);
                }
            }
        }
    }));
    // Soft-deleted rows at every level.
    exec("UPDATE machine_sessions SET deleted_at = 1 WHERE id = 's05'");
    exec("UPDATE machine_phases SET deleted_at = 1 WHERE id = 's06-2'");
    exec("UPDATE phase_pauses SET deleted_at = 1 WHERE id = 's07-1-a'");
    // Rows that are not plain: an instant stored as a text, a nested value, a real where the view reads an
    // integer.
    setStored("phase_pauses", "s01-1-B", "$.resumed_at", "CAST(json_extract(data, '$.resumed_at') AS TEXT)");
    setStored("machine_phases", "s02-3", "$.meta", "json('{\"by\":[1,2]}')");
    setStored("machine_sessions", "s03", "$.device_clock_offset_ms", "1.5");
    // And on the 8th, sessions read entirely from their stored rows.
    addSession("t1", "m1", local(8, 9), local(8, 10), "normal", "none", QVariant(), "2025-03-08");
    addPhase("t1-b", "t1", "boiling", local(8, 9), {});
    addPause("t1-z", "t1-b", local(8, 9, 5), {});

    const QList<CookSession> day = test::await(dao_.forProductionDay(QDate(2025, 3, 7)));
    EXPECT_EQ(day, viaViews("production_date = ?", {"2025-03-07"}));
    ASSERT_EQ(day.size(), 89);
    EXPECT_EQ(day[1].phases[0].pauses[1].resumedAt,
              t + minute + 2 * minute);                    // s01, the text read as the view casts it
    EXPECT_EQ(day[0].phases[3].id, "s00-" + suffixes[3]);  // U+FB00 before U+1F600, as the database orders
    EXPECT_EQ(day[0].phases[0].pauses[0].id, "s00-1-B");

    EXPECT_EQ(test::await(dao_.inRange(QDate(2025, 3, 7), QDate(2025, 3, 8))),
              viaViews("production_date BETWEEN ? AND ?", {"2025-03-07", "2025-03-08"}));
    EXPECT_EQ(test::await(dao_.running()), viaViews("ended_at IS NULL", {}));
}

TEST_F(SessionsDaoReadTest, DaySessionsSharingAStartComeInTheDatabasesOrder) {
    // Written out of order; the later ids differ where UTF-16 and the database's byte order disagree.
    const QString late = "x" + QString::fromUtf8("\xf0\x9f\x98\x80");  // U+1F600
    const QString early = "x" + QString(QChar(0xFB00));
    addSession(late, "m1", local(10, 9), {}, "normal", "none", QVariant(), "2025-03-10");
    addSession("first", "m2", local(10, 8), {}, "normal", "none", QVariant(), "2025-03-10");
    addSession(early, "m3", local(10, 9), {}, "normal", "none", QVariant(), "2025-03-10");
    addSession("a-later-start", "m4", local(10, 9, 1), {}, "normal", "none", QVariant(), "2025-03-10");
    const QList<CookSession> day = test::await(dao_.forProductionDay(QDate(2025, 3, 10)));
    EXPECT_EQ(idsOf(day), (QStringList{"first", early, late, "a-later-start"}));
    EXPECT_EQ(day, viaViews("production_date = ?", {"2025-03-10"}));
}

TEST_F(SessionsDaoReadTest, IdsThatNeedEscapingFindTheirChildren) {
    // The parents' ids travel to the database as one JSON text: quotes, backslashes and controls in them
    // must come back as the same ids.
    const QStringList ids{"q\"uote", "back\\slash", "tab\there", "nl\nx", QString::fromUtf8("عربي-\x01"), "u\\u0041"};
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString& id = ids[i];
        addSession(id, "m1", local(9, 8) + i * minute, local(9, 9), "normal", "none", QVariant(), "2025-03-09");
        addPhase(id + "\"p", id, "boiling", local(9, 8) + i * minute, {});
        addPause(id + "\"p\\z", id + "\"p", local(9, 8, 30) + i * minute, {});
    }
    const QList<CookSession> day = test::await(dao_.forProductionDay(QDate(2025, 3, 9)));
    EXPECT_EQ(day, viaViews("production_date = ?", {"2025-03-09"}));
    ASSERT_EQ(idsOf(day), ids);
    for (const CookSession& s : day) {
        ASSERT_EQ(s.phases.size(), 1) << s.id.toStdString();
        ASSERT_EQ(s.phases[0].pauses.size(), 1) << s.id.toStdString();
    }
}

TEST_F(SessionsDaoReadTest, RepeatedParentIdsBringTheirRowsOnce) {
    addPhase("p1", "s1", "boiling", local(7, 8), {});
    addPhase("p2", "s1", "boiling", local(7, 9), {});
    addPause("z1", "p1", local(7, 8, 10), {});
    addPause("z2", "p1", local(7, 8, 20), {});
    addPause("z3", "p2", local(7, 9, 10), {});
    const ChildTable pauses = childTable("phase_pauses", "phase_id", "paused_at, id",
                                         {"phase_id", "paused_at", "resumed_at", "reason", "note", "deleted_at"});
    RecordsByParent<PhasePause> read(3, &PhasePause::fromRow, &PhasePause::fromMap,
                                     [](const PhasePause& a, const PhasePause& b) { return a.pausedAt < b.pausedAt; });
    test::await(loadChildRows(db_, pauses, {"p1", "p2", "p1"}, read));
    // A repeated parent's rows go to its last place, once.
    const auto ids = [](const QList<PhasePause>& list) {
        QStringList found;
        for (const PhasePause& z : list) found << z.id;
        return found;
    };
    EXPECT_EQ(ids(read.take(0)), QStringList());
    EXPECT_EQ(ids(read.take(1)), QStringList{"z3"});
    EXPECT_EQ(ids(read.take(2)), (QStringList{"z1", "z2"}));
}

// The whole sessions with only the fields the dashboard's read keeps.
QList<CookSession> figureFieldsOf(QList<CookSession> sessions) {
    for (CookSession& s : sessions) {
        s.batchLabel.clear();
        s.startedBy.reset();
        s.endedBy.reset();
        s.conflictWith.reset();
        s.notes.clear();
        for (SessionPhase& p : s.phases) p.startedBy.reset();
    }
    return sessions;
}

TEST_F(SessionsDaoReadTest, FigureReadGivesTheFiguresOfTheWholeLoad) {
    const QDate first(2025, 3, 6);
    const QDate last(2025, 3, 8);
    // Every day from the 5th to the 9th: runs of three machines of a boiling and a drying phase, a pause in
    // each phase, the later runs of a day sharing a start with ids the database orders unlike UTF-16.
    const QStringList tails{"a", QString(QChar(0xFB00)), QString::fromUtf8("\xf0\x9f\x98\x80")};
    for (int d = 5; d <= 9; ++d) {
        const QString day = QDate(2025, 3, d).toString(Qt::ISODate);
        for (int m = 1; m <= 3; ++m) {
            for (int r = 0; r < 9; ++r) {
                const QString id = QString("d%1-m%2-%3").arg(d).arg(m).arg(r < 7 ? QString::number(r) : tails[r - 6]);
                const qint64 start = local(d, 6) + std::min(r, 7) * 100 * minute;
                addSession(id, QString("m%1").arg(m), start, start + 90 * minute, "normal", "none", QVariant(), day);
                exec("UPDATE machine_sessions SET notes = 'n', started_by = 'u1', conflict_with = 'x' WHERE id = ?",
                     {id});
                addPhase(id + "-b", id, "boiling", start, start + 30 * minute);
                addPhase(id + "-d", id, "drying", start + 30 * minute, start + (80 + m * r) * minute);
                addPause(id + "-b-z", id + "-b", start + 5 * minute, start + 9 * minute);
                addPause(id + "-d-z", id + "-d", start + 40 * minute, start + 45 * minute);
            }
        }
    }
    // Deleted rows at every level; a session whose phase is deleted keeps its other one.
    exec("UPDATE machine_sessions SET deleted_at = 1 WHERE id = 'd7-m1-1'");
    exec("UPDATE machine_phases SET deleted_at = 1 WHERE id = 'd7-m2-1-d'");
    exec("UPDATE phase_pauses SET deleted_at = 1 WHERE id = 'd7-m3-1-d-z'");
    // A drying over midnight, with a pause across midnight and one lasting past the phase's end.
    const qint64 lateStart = local(7, 22);
    addSession("late", "m1", lateStart, local(8, 1), "normal", "none", QVariant(), "2025-03-07");
    addPhase("late-d", "late", "drying", local(7, 23, 30), local(8, 0, 40));
    addPause("late-z1", "late-d", local(7, 23, 50), local(8, 0, 10));
    addPause("late-z2", "late-d", local(8, 0, 30), local(8, 2));
    // A running session with an open pause of over an hour, a running phase, and two pauses sharing a start.
    addSession("running", "m2", local(8, 20), {}, "normal", "none", QVariant(), "2025-03-08");
    addPhase("running-b", "running", "boiling", local(8, 20), {});
    addPause("running-z2", "running-b", local(8, 20, 10), local(8, 20, 20));
    addPause("running-z1", "running-b", local(8, 20, 10), {});
    // Two dryings starting together, a flagged run, a mistake, a roasting run and one without phases.
    addPhase("d6-m1-0-d2", "d6-m1-0", "drying", local(6, 7, 30), local(6, 9));
    addPhase("d6-m1-0-d1", "d6-m1-0", "drying", local(6, 7, 30), local(6, 8));
    addSession("flagged", "m3", local(6, 23), local(6, 23, 50), "normal", "flagged", QVariant(), "2025-03-06");
    addPhase("flagged-d", "flagged", "drying", local(6, 23), local(6, 23, 50));
    addSession("mistake", "m3", local(6, 23), local(6, 23, 40), "normal", "resolved", "mistake", "2025-03-06");
    addSession("roast", "m1", local(8, 3), local(8, 4), "roasting", "none", QVariant(), "2025-03-08");
    addPhase("roast-r", "roast", "roasting", local(8, 3), local(8, 4));
    addSession("bare", "m2", local(8, 4), local(8, 5), "normal", QVariant(), QVariant(), "2025-03-08");
    // A drying far over its machine's usual time.
    exec("UPDATE machine_phases SET ended_at = ? WHERE id = 'd8-m3-0-d'", {local(8, 6) + 300 * minute});

    const auto expectSameFigures = [&](const QList<CookSession>& lean, const QList<CookSession>& whole) {
        const QList<Machine> machines{cooker, unnamed, Machine{"m3", "K3", "", 3, true}};
        const DayRange span{first, last};
        const qint64 now = local(8, 23);
        const TargetBook targets({MachineTarget{.machineId = "m1",
                                                .sessionType = SessionType::normal,
                                                .phase = CookPhase::drying,
                                                .minMinutes = 20,
                                                .maxMinutes = 60}});
        const CookerStats a = CookerStats::compute(machines, now, lean, span, targets, last);
        const CookerStats b = CookerStats::compute(machines, now, whole, span, targets, last);
        EXPECT_EQ(a.figures, b.figures);
        EXPECT_EQ(a.pauses, b.pauses);
        EXPECT_EQ(a.normalRuns, b.normalRuns);
        EXPECT_EQ(a.roastingRuns, b.roastingRuns);
        const QList<DryingTime> earlier = test::await(dao_.dryingTimes(first.addDays(-30), first.addDays(-1)));
        const CookerInsights x =
            CookerInsights::computeWithEarlier(earlier, machines, now, 16, lean, span, targets, last);
        const CookerInsights y =
            CookerInsights::computeWithEarlier(earlier, machines, now, 16, whole, span, targets, last);
        EXPECT_EQ(x.oee, y.oee);
        EXPECT_EQ(x.findings, y.findings);
        return x;
    };

    const QList<CookSession> whole = test::await(dao_.inRange(first, last));
    const QList<CookSession> lean = test::await(dao_.figuresInRange(first, last));
    EXPECT_EQ(lean, figureFieldsOf(whole));
    ASSERT_EQ(lean.size(), 3 * 9 * 3 - 1 + 6);
    const CookerInsights insights = expectSameFigures(lean, whole);
    const auto has = [&](AnomalyKind kind) {
        return std::any_of(insights.findings.cbegin(), insights.findings.cend(),
                           [kind](const Anomaly& a) { return a.kind == kind; });
    };
    EXPECT_TRUE(has(AnomalyKind::longPause));
    EXPECT_TRUE(has(AnomalyKind::overTime));
    EXPECT_TRUE(has(AnomalyKind::slowerThanUsual));
    // The earlier days' drying times, read the same way, are those of the whole sessions.
    const auto sorted = [](QList<DryingTime> times) {
        std::sort(times.begin(), times.end(), [](const DryingTime& a, const DryingTime& b) {
            return a.machineId != b.machineId ? a.machineId < b.machineId : a.netMs < b.netMs;
        });
        return times;
    };
    EXPECT_EQ(sorted(test::await(dao_.dryingTimes(first, last))), sorted(SessionFigures::dryingTimes(whole)));

    // A row that is not plain: the sessions are loaded whole, with the same figures.
    setStored("machine_phases", "d8-m2-3-b", "$.meta", "json('{\"by\":[1,2]}')");
    const QList<CookSession> loaded = test::await(dao_.figuresInRange(first, last));
    EXPECT_EQ(loaded, whole);
    expectSameFigures(loaded, whole);
    EXPECT_EQ(sorted(test::await(dao_.dryingTimes(first, last))), sorted(SessionFigures::dryingTimes(whole)));
}

// A span of more sessions than the lean read hands a worker at once: its parts, read side by side, come
// together as the whole load, every session once with its own phases and pauses.
TEST_F(SessionsDaoReadTest, AFigureReadOfManyPartsGivesTheWholeLoad) {
    const QDate first(2025, 3, 6);
    const QDate last(2025, 3, 8);
    constexpr int kSessions = 17000;  // three parts
    exec(QStringLiteral(
             "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ?) "
             "INSERT INTO machine_sessions (id, machine_id, session_type, production_date, started_at, ended_at, "
             "conflict_status) SELECT printf('s%05d', i), 'm' || (i % 3 + 1), 'normal', "
             "printf('2025-03-%02d', 6 + i % 3), ? + i * 60000, ? + i * 60000 + 3600000, 'none' FROM k"),
         {kSessions, local(6, 6), local(6, 6)});
    exec(QStringLiteral(
             "INSERT INTO machine_phases (id, session_id, phase, started_at, ended_at) "
             "SELECT id || '-d', id, 'drying', started_at, ended_at - (CAST(substr(id, 2) AS INTEGER) % 7) * 60000 "
             "FROM machine_sessions"));
    exec(QStringLiteral(
             "INSERT INTO phase_pauses (id, phase_id, paused_at, resumed_at, reason) "
             "SELECT id || '-z', id, started_at + 600000, started_at + 600000 + (CAST(substr(id, 2) AS INTEGER) % 5) "
             "* 60000, 'other' FROM machine_phases WHERE CAST(substr(id, 2) AS INTEGER) % 2 = 0"));
    exec("UPDATE machine_sessions SET deleted_at = 1 WHERE id = 's09000'");

    const QList<CookSession> whole = test::await(dao_.inRange(first, last));
    const QList<CookSession> lean = test::await(dao_.figuresInRange(first, last));
    ASSERT_EQ(whole.size(), kSessions - 1);
    EXPECT_EQ(lean, figureFieldsOf(whole));
    const auto sorted = [](QList<DryingTime> times) {
        std::sort(times.begin(), times.end(), [](const DryingTime& a, const DryingTime& b) {
            return a.machineId != b.machineId ? a.machineId < b.machineId : a.netMs < b.netMs;
        });
        return times;
    };
    EXPECT_EQ(sorted(test::await(dao_.dryingTimes(first, last))), sorted(SessionFigures::dryingTimes(whole)));
}

TEST_F(SessionsDaoTest, HistoryCollectsTheMeasuredPhaseOfSessionsThatCount) {
    const qint64 t = local(1, 8);
    int n = 0;
    // A finished normal session on the machine with one drying phase of the given net length.
    auto dried = [&](const QString& machine, qint64 net, const QVariant& status = "none",
                     const QVariant& resolution = QVariant()) {
        const QString id = QString("h%1").arg(++n, 3, 10, QChar('0'));
        const qint64 start = t + n * 300 * minute;  // later sessions start later
        addSession(id, machine, start, start + net, "normal", status, resolution);
        addPhase(id + "-d", id, "drying", start, start + net);
        return id;
    };
    dried("m1", 40 * minute);                           // oldest of m1
    dried("m1", 44 * minute + 29'999);                  // rounds down
    dried("m1", 44 * minute + 30'000);                  // rounds half up
    dried("m1", 50 * minute, QVariant());               // null status counts as none
    dried("m1", 51 * minute, "flagged");                // flagged: left out
    dried("m1", 52 * minute, "resolved", "mistake");    // left out
    dried("m1", 53 * minute, "resolved", "swapped");    // left out
    dried("m1", 54 * minute, "resolved", "kept_both");  // counts
    const QString paused = dried("m2", 30 * minute);
    addPause(paused + "-z", paused + "-d", t + n * 300 * minute + 5 * minute, t + n * 300 * minute + 10 * minute);

    // A normal session without drying, one whose drying never ended, and one with two drying phases.
    addSession("nodry", "m2", t + 9000 * minute, t + 9100 * minute);
    addPhase("nodry-b", "nodry", "boiling", t + 9000 * minute, t + 9100 * minute);
    addSession("open", "m2", t + 9200 * minute, t + 9300 * minute);
    addPhase("open-d", "open", "drying", t + 9200 * minute, {});
    addSession("twice", "m2", t + 9400 * minute, t + 9500 * minute);
    addPhase("twice-d1", "twice", "drying", t + 9400 * minute, t + 9410 * minute);
    addPhase("twice-u", "twice", "unloading", t + 9410 * minute, t + 9420 * minute);
    addPhase("twice-d2", "twice", "drying", t + 9420 * minute, t + 9445 * minute);
    // A roasting session is measured by its roasting phase; a running one adds nothing.
    addSession("roast", "m1", t + 9600 * minute, t + 9700 * minute, "roasting");
    addPhase("roast-r", "roast", "roasting", t + 9600 * minute, t + 9633 * minute);
    addSession("run", "m1", t + 9800 * minute, {});
    addPhase("run-d", "run", "drying", t + 9800 * minute, t + 9810 * minute);

    const SessionHistory history = test::await(dao_.history());
    EXPECT_EQ(history, (SessionHistory{
                           {"m1", SessionType::roasting, {33}},
                           {"m2", SessionType::normal, {25, 25}},
                           {"m1", SessionType::normal, {54, 50, 45, 44, 40}},
                       }));
}

// The usual drying times of the findings come from the 30 days before the span. Read alone they must give
// exactly what loading those days' sessions whole gives: phases and pauses cut at the edges, the last of
// several drying phases, open ends, rows deleted, and sessions that do not count.
TEST_F(SessionsDaoTest, DryingTimesOfTheEarlierDaysAreThoseOfTheLoadedSessions) {
    const DayRange span{QDate(2025, 3, 25), QDate(2025, 3, 27)};
    const QDate first = span.first.addDays(-30);
    const auto at = [](const QDate& day, int hour, int min = 0) {
        return QDateTime(day, QTime(hour, min)).toMSecsSinceEpoch();
    };
    int n = 0;
    // A finished normal session of 3 hours with one drying phase from its first to its second hour.
    auto run = [&](const QString& machine, const QDate& day, const QVariant& status = "none",
                   const QVariant& resolution = QVariant(), const QVariant& type = "normal") {
        const QString id = QString("r%1").arg(++n, 3, 10, QChar('0'));
        const qint64 start = at(day, 20);
        addSession(id, machine, start, start + 180 * minute, type, status, resolution, day.toString(Qt::ISODate));
        addPhase(id + "-b", id, "boiling", start, start + 60 * minute);
        addPhase(id + "-d", id, "drying", start + 60 * minute, start + (100 + n) * minute);
        return id;
    };
    // Eight plain runs of m1 spread over the earlier days: enough for a median.
    for (int d = 0; d < 8; ++d) run("m1", first.addDays(1 + 3 * d));
    const qint64 lastEarly = at(span.first.addDays(-1), 20);
    // On the span's eve, a drying that ends past midnight, with a pause begun before the phase, one lasting
    // past its end, an open one, and one deleted.
    const QString eve = run("m1", span.first.addDays(-1));
    exec("UPDATE machine_phases SET ended_at = ? WHERE id = ?", {lastEarly + 250 * minute, eve + "-d"});
    addPause(eve + "-z1", eve + "-d", lastEarly + 50 * minute, lastEarly + 70 * minute);
    addPause(eve + "-z2", eve + "-d", lastEarly + 240 * minute, lastEarly + 300 * minute);
    addPause(eve + "-z3", eve + "-d", lastEarly + 100 * minute, {});
    addPause(eve + "-z4", eve + "-d", lastEarly + 80 * minute, lastEarly + 90 * minute);
    exec("UPDATE phase_pauses SET deleted_at = 1 WHERE id = ?", {eve + "-z4"});
    // A drying without an end of its own, measured to the session's end, with overlapping pauses that
    // together outlast it.
    const QString open = run("m1", first.addDays(2));
    exec("UPDATE machine_phases SET ended_at = NULL WHERE id = ?", {open + "-d"});
    addPause(open + "-z1", open + "-d", at(first.addDays(2), 21, 10), at(first.addDays(2), 23, 30));
    addPause(open + "-z2", open + "-d", at(first.addDays(2), 21, 20), at(first.addDays(2), 23, 40));
    // Two drying phases: the later one counts, and of two starting together the greater id; a deleted
    // later one does not.
    const QString twice = run("m1", first.addDays(4));
    addPhase(twice + "-e", twice, "drying", at(first.addDays(4), 22), at(first.addDays(4), 22, 30));
    addPhase(twice + "-E", twice, "drying", at(first.addDays(4), 22), at(first.addDays(4), 22, 40));
    addPause(twice + "-e-z", twice + "-e", at(first.addDays(4), 22, 5), at(first.addDays(4), 22, 10));
    const QString gone = run("m2", first.addDays(5));
    addPhase(gone + "-e", gone, "drying", at(first.addDays(5), 22), at(first.addDays(5), 22, 30));
    exec("UPDATE machine_phases SET deleted_at = 1 WHERE id = ?", {gone + "-e"});
    // Sessions that add nothing: flagged, a mistake, swapped, roasting, running, deleted, without drying.
    run("m2", first.addDays(6), "flagged");
    run("m2", first.addDays(6), "resolved", "mistake");
    run("m2", first.addDays(6), "resolved", "swapped");
    run("m2", first.addDays(6), "none", QVariant(), "roasting");
    exec("UPDATE machine_sessions SET ended_at = NULL WHERE id = ?", {run("m2", first.addDays(7))});
    exec("UPDATE machine_sessions SET deleted_at = 1 WHERE id = ?", {run("m2", first.addDays(7))});
    exec("UPDATE machine_phases SET phase = 'unloading' WHERE id = ?", {run("m2", first.addDays(7)) + "-d"});
    // Counted, with a null status and a kept pair; and the day before the 30, which is left out.
    run("m2", first.addDays(8), QVariant());
    run("m2", first.addDays(8), "resolved", "kept_both");
    run("m1", first.addDays(-1));
    // In the span: one slow run of m1 and one ordinary run of m2.
    const QString slow = run("m1", span.first);
    exec("UPDATE machine_phases SET ended_at = ? WHERE id = ?", {at(span.first, 21) + 200 * minute, slow + "-d"});
    exec("UPDATE machine_sessions SET ended_at = ? WHERE id = ?", {at(span.first, 21) + 210 * minute, slow});
    run("m2", span.last);

    const auto sorted = [](QList<DryingTime> times) {
        std::sort(times.begin(), times.end(), [](const DryingTime& a, const DryingTime& b) {
            return a.machineId != b.machineId ? a.machineId < b.machineId : a.netMs < b.netMs;
        });
        return times;
    };
    const QDate eveDay = span.first.addDays(-1);
    const QList<DryingTime> light = test::await(dao_.dryingTimes(first, eveDay));
    const QList<DryingTime> full = SessionFigures::dryingTimes(test::await(dao_.inRange(first, eveDay)));
    EXPECT_EQ(sorted(light), sorted(full));
    ASSERT_EQ(light.size(), 14);
    // The eve's drying: 21:00 to 00:10, less the pauses cut to it (10 + 10 + 150).
    const auto eveTime = std::find_if(light.cbegin(), light.cend(), [](const DryingTime& t) {
        return t.machineId == "m1" && t.netMs == 20 * minute;
    });
    EXPECT_NE(eveTime, light.cend());

    // And the findings made of the lighter read are those made of the whole load.
    const QList<Machine> machines{cooker, unnamed};
    const qint64 now = at(span.last, 23);
    const QList<CookSession> history = test::await(dao_.inRange(first, span.last));
    const QList<CookSession> ofSpan = test::await(dao_.inRange(span.first, span.last));
    const CookerInsights whole =
        CookerInsights::compute(history, machines, now, 16, history, span, TargetBook{}, span.last);
    const CookerInsights lighter =
        CookerInsights::computeWithEarlier(light, machines, now, 16, ofSpan, span, TargetBook{}, span.last);
    EXPECT_EQ(lighter.oee, whole.oee);
    EXPECT_EQ(lighter.findings, whole.findings);
    ASSERT_FALSE(whole.findings.isEmpty());
    EXPECT_TRUE(std::any_of(whole.findings.cbegin(), whole.findings.cend(), [](const Anomaly& a) {
        return a.kind == AnomalyKind::slowerThanUsual && a.machineId == QString("m1");
    }));
}

TEST_F(SessionsDaoTest, HistoryKeepsTwentyNewestPerMachineAndType) {
    const qint64 t = local(1, 8);
    for (int i = 0; i < 21; ++i) {
        const QString id = QString("s%1").arg(i, 2, 10, QChar('0'));
        addSession(id, "m1", t + i * 100 * minute, t + i * 100 * minute + 90 * minute);
        addPhase(id + "-d", id, "drying", t + i * 100 * minute, t + i * 100 * minute + (i + 1) * minute);
    }
    const SessionHistory history = test::await(dao_.history());
    ASSERT_EQ(history.size(), 1);
    ASSERT_EQ(history[0].minutes.size(), 20);
    EXPECT_EQ(history[0].minutes.first(), 21);
    EXPECT_EQ(history[0].minutes.last(), 2);  // the oldest, 1 minute, is the 21st
}

// --- start ---

TEST_F(SessionsDaoTest, StartWritesTheSessionAndItsFirstPhase) {
    const qint64 now = local(7, 6, 5);
    const CookSession s =
        test::await(dao_.start(unnamed, SessionType::roasting, false, QString("old"), now, -250, 7, QString("u1")));
    EXPECT_EQ(s.machineId, "m2");
    EXPECT_EQ(s.batchLabel, "K2_Roast_20250307-0605");
    EXPECT_EQ(s.productionDate, QDate(2025, 3, 6));
    EXPECT_EQ(s.startedAt, now);
    EXPECT_EQ(s.startedBy, "u1");
    EXPECT_EQ(s.conflictStatus, ConflictStatus::none);
    EXPECT_EQ(phasesOf(s), QList<CookPhase>{CookPhase::roasting});
    EXPECT_EQ(s.phases[0].startedAt, now);
    EXPECT_EQ(s.phases[0].startedBy, "u1");

    const SqlRow stored = row("machine_sessions", s.id);
    EXPECT_EQ(stored["session_type"], "roasting");
    EXPECT_EQ(stored["device_clock_offset_ms"].toLongLong(), -250);
    EXPECT_EQ(stored["source_session_id"], "old");
    EXPECT_EQ(stored["conflict_status"], "none");
    EXPECT_EQ(stored["notes"], "");
    EXPECT_EQ(stored["created_at"].toLongLong(), now);
    EXPECT_EQ(QUuid::fromString(s.id).version(), QUuid::Random);
    EXPECT_EQ(QUuid::fromString(s.phases[0].id).version(), QUuid::Random);

    const CookSession plain = startAt(cooker, local(7, 7));
    EXPECT_EQ(phasesOf(plain), QList<CookPhase>{CookPhase::boiling});
    EXPECT_EQ(plain.productionDate, QDate(2025, 3, 7));
    EXPECT_EQ(plain.batchLabel, "K1_20250307-0700");
    EXPECT_TRUE(row("machine_sessions", plain.id)["source_session_id"].isNull());

    const Machine third{"m3", "K3", "", 3, true};
    const CookSession loading =
        test::await(dao_.start(third, SessionType::normal, true, std::nullopt, local(7, 9), 0, 7, std::nullopt));
    EXPECT_EQ(phasesOf(loading), QList<CookPhase>{CookPhase::loading});
    EXPECT_FALSE(loading.startedBy.has_value());
}

TEST_F(SessionsDaoTest, StartRefusesLoadingForRoastingAndWritesNothing) {
    try {
        test::await(dao_.start(cooker, SessionType::roasting, true, std::nullopt, local(7, 9), 0, 7, QString("u1")));
        FAIL() << "no failure";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QString("Only a normal session starts with loading."));
    }
    EXPECT_EQ(count("machine_sessions"), 0);
    EXPECT_EQ(count("machine_phases"), 0);
}

TEST_F(SessionsDaoTest, StartOnABusyMachineIsRefused) {
    const CookSession first = startAt(cooker, local(7, 8));
    try {
        startAt(cooker, local(7, 9), SessionType::roasting);
        FAIL() << "no failure";
    } catch (const MachineBusyException& e) {
        EXPECT_EQ(e.machineName(), "Cooker One");
        EXPECT_EQ(e.running().id, first.id);
        EXPECT_EQ(e.message(), QStringLiteral(u"Cooker One عليها تشغيلة شغالة بالفعل (عادي)."));
    }
    EXPECT_EQ(count("machine_sessions"), 1);
    EXPECT_EQ(count("machine_phases"), 1);

    // A flagged session without a decision blocks; one marked mistake or swapped does not.
    addSession("flag", "m2", local(7, 8), {}, "roasting", "flagged");
    EXPECT_THROW(startAt(unnamed, local(7, 9)), MachineBusyException);
    try {
        startAt(unnamed, local(7, 9));
    } catch (const MachineBusyException& e) {
        EXPECT_EQ(e.machineName(), " K2 ");
        EXPECT_EQ(e.message(), QStringLiteral(u" K2  عليها تشغيلة شغالة بالفعل (تحميص)."));
    }
    exec("UPDATE machine_sessions SET resolution = 'kept_both' WHERE id = 'flag'");
    EXPECT_THROW(startAt(unnamed, local(7, 9)), MachineBusyException);
    for (const char* resolution : {"mistake", "swapped"}) {
        exec("UPDATE machine_sessions SET resolution = ? WHERE id = 'flag'", {resolution});
        EXPECT_NO_THROW(startAt(unnamed, local(7, 9))) << resolution;
        exec("UPDATE machine_sessions SET ended_at = 1 WHERE id <> 'flag' AND machine_id = 'm2'");
    }
    // An ended session does not block either.
    test::await(dao_.end(first.id, local(7, 10), QString("u1")));
    EXPECT_NO_THROW(startAt(cooker, local(7, 11)));
}

// --- advance, pause, resume, end ---

TEST_F(SessionsDaoTest, AdvanceMovesThroughTheDefaultPhases) {
    const qint64 t = local(7, 8);
    const Machine machine{"m1", "K1", "", 1, true};
    const CookSession s =
        test::await(dao_.start(machine, SessionType::normal, true, std::nullopt, t, 0, 7, QString("u1")));
    for (int i = 1; i <= 3; ++i) test::await(dao_.advance(s.id, t + i * 10 * minute, std::nullopt, QString("u2")));
    CookSession moved = session(s.id);
    EXPECT_EQ(phasesOf(moved),
              (QList<CookPhase>{CookPhase::loading, CookPhase::boiling, CookPhase::pressurizing, CookPhase::drying}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(moved.phases[i].endedAt, t + (i + 1) * 10 * minute);
        EXPECT_EQ(moved.phases[i + 1].startedAt, *moved.phases[i].endedAt);
        EXPECT_EQ(moved.phases[i + 1].startedBy, "u2");
    }
    EXPECT_EQ(row("machine_phases", moved.phases[0].id)["ended_by"], "u2");

    // From drying nothing happens without a target, nor with a wrong one; unloading is allowed.
    EXPECT_EQ(test::await(dao_.advance(s.id, t + 50 * minute, std::nullopt, QString("u2"))), moved);
    EXPECT_EQ(test::await(dao_.advance(s.id, t + 50 * minute, CookPhase::boiling, QString("u2"))), moved);
    const std::optional<CookSession> unloaded =
        test::await(dao_.advance(s.id, t + 60 * minute, CookPhase::unloading, QString("u2")));
    ASSERT_TRUE(unloaded.has_value());
    EXPECT_EQ(phasesOf(*unloaded).last(), CookPhase::unloading);
    EXPECT_EQ(unloaded->phases[3].endedAt, t + 60 * minute);

    EXPECT_FALSE(test::await(dao_.advance("nope", t, std::nullopt, QString("u2"))).has_value());
}

TEST_F(SessionsDaoTest, RefusedMovesWriteNothing) {
    const qint64 t = local(7, 8);
    const CookSession normal = startAt(cooker, t);
    const CookSession roast = startAt(unnamed, t, SessionType::roasting);
    const qint64 phasesBefore = count("machine_phases");
    EXPECT_EQ(test::await(dao_.advance(normal.id, t + minute, CookPhase::unloading, QString("u1"))), normal);
    EXPECT_EQ(test::await(dao_.advance(normal.id, t + minute, CookPhase::drying, QString("u1"))), normal);
    EXPECT_EQ(test::await(dao_.advance(roast.id, t + minute, std::nullopt, QString("u1"))), roast);
    EXPECT_EQ(test::await(dao_.advance(roast.id, t + minute, CookPhase::unloading, QString("u1"))), roast);
    EXPECT_EQ(count("machine_phases"), phasesBefore);

    test::await(dao_.end(normal.id, t + 2 * minute, QString("u1")));
    test::await(dao_.advance(normal.id, t + 3 * minute, std::nullopt, QString("u1")));
    EXPECT_EQ(count("machine_phases"), phasesBefore);
}

TEST_F(SessionsDaoTest, PauseAndResume) {
    const qint64 t = local(7, 8);
    const CookSession s = startAt(cooker, t);
    test::await(dao_.pause(s.id, "  power went  ", t + 5 * minute, PauseReason::powerCut));
    test::await(dao_.pause(s.id, "again", t + 6 * minute, PauseReason::other));
    CookSession paused = session(s.id);
    ASSERT_EQ(paused.phases[0].pauses.size(), 1);
    const PhasePause p = paused.phases[0].pauses[0];
    EXPECT_EQ(p.pausedAt, t + 5 * minute);
    EXPECT_EQ(p.reason, PauseReason::powerCut);
    EXPECT_EQ(p.note, "power went");
    EXPECT_EQ(row("phase_pauses", p.id)["reason"], "power_cut");

    test::await(dao_.resume(s.id, t + 9 * minute));
    EXPECT_EQ(session(s.id).phases[0].pauses[0].resumedAt, t + 9 * minute);
    test::await(dao_.resume(s.id, t + 12 * minute));  // nothing open: nothing written
    EXPECT_EQ(session(s.id).phases[0].pauses[0].resumedAt, t + 9 * minute);

    // A clock that moved back: the pause starts at the phase start, the resumption at the pause start.
    test::await(dao_.pause(s.id, "", t - 10 * minute, PauseReason::maintenance));
    const std::optional<PhasePause> early = session(s.id).phases[0].openPause();
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->pausedAt, t);
    test::await(dao_.resume(s.id, t - 20 * minute));
    EXPECT_EQ(row("phase_pauses", early->id)["resumed_at"].toLongLong(), t);

    // Advancing with an open pause closes it at the phase's end.
    test::await(dao_.pause(s.id, "", t + 20 * minute, PauseReason::other));
    const std::optional<CookSession> moved =
        test::await(dao_.advance(s.id, t + 25 * minute, std::nullopt, QString("u1")));
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->phases[0].pauses[2].resumedAt, t + 25 * minute);
    EXPECT_EQ(moved->phases[0].endedAt, t + 25 * minute);
    EXPECT_EQ(moved->phases[0].netMs(0), 25 * minute - 4 * minute - 5 * minute);

    test::await(dao_.pause("nope", "", t, PauseReason::other));
    test::await(dao_.resume("nope", t));
    EXPECT_EQ(count("phase_pauses"), 3);
}

TEST_F(SessionsDaoTest, EndClosesPausePhaseAndSession) {
    const qint64 t = local(7, 8);
    const CookSession s = startAt(cooker, t);
    test::await(dao_.pause(s.id, "", t + 10 * minute, PauseReason::other));
    const std::optional<CookSession> ended = test::await(dao_.end(s.id, t + 30 * minute, QString("u9")));
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->endedAt, t + 30 * minute);
    EXPECT_EQ(ended->endedBy, "u9");
    EXPECT_EQ(ended->phases[0].endedAt, t + 30 * minute);
    EXPECT_EQ(ended->phases[0].pauses[0].resumedAt, t + 30 * minute);
    EXPECT_EQ(row("machine_phases", s.phases[0].id)["ended_by"], "u9");

    // Ending again changes nothing.
    EXPECT_EQ(test::await(dao_.end(s.id, t + 90 * minute, QString("u1"))), ended);
    EXPECT_FALSE(test::await(dao_.end("nope", t, QString("u1"))).has_value());

    // With a clock that moved back, every end is clamped to the start it belongs to.
    const CookSession back = startAt(unnamed, t);
    test::await(dao_.advance(back.id, t + 10 * minute, std::nullopt, QString("u1")));
    test::await(dao_.pause(back.id, "", t + 12 * minute, PauseReason::other));
    const std::optional<CookSession> clamped = test::await(dao_.end(back.id, t + 5 * minute, QString("u1")));
    ASSERT_TRUE(clamped.has_value());
    EXPECT_EQ(clamped->phases[1].pauses[0].resumedAt, t + 12 * minute);
    EXPECT_EQ(clamped->phases[1].endedAt, t + 10 * minute);
    EXPECT_EQ(clamped->endedAt, t + 5 * minute);
    EXPECT_EQ(clamped->phases[1].pausedMs(0), 0);
}

// --- notes and review ---

TEST_F(SessionsDaoTest, NotesResolveAndSwap) {
    const qint64 t = local(7, 8);
    addSession("early", "m1", t, t + 60 * minute);
    addSession("late", "m1", t + 30 * minute, t + 90 * minute, "normal", "flagged", "kept_both");
    exec("UPDATE machine_sessions SET conflict_with = 'early' WHERE id = 'late'");

    test::await(dao_.setNotes("early", "  checked twice \n"));
    EXPECT_EQ(session("early").notes, "checked twice");

    test::await(dao_.resolve("early", Resolution::mistake, QString("boss"), t + 100 * minute));
    SqlRow early = row("machine_sessions", "early");
    EXPECT_EQ(early["conflict_status"], "resolved");
    EXPECT_EQ(early["resolution"], "mistake");
    EXPECT_EQ(early["resolved_by"], "boss");

    // Without conflictWith nothing is written.
    test::await(dao_.swapWinner(session("early"), QString("boss2"), t + 100 * minute));
    EXPECT_EQ(row("machine_sessions", "early")["resolved_by"], "boss");

    test::await(dao_.swapWinner(session("late"), QString("boss2"), t + 100 * minute));
    early = row("machine_sessions", "early");
    EXPECT_EQ(early["conflict_status"], "resolved");
    EXPECT_EQ(early["resolution"], "swapped");
    EXPECT_EQ(early["resolved_by"], "boss2");
    const SqlRow late = row("machine_sessions", "late");
    EXPECT_EQ(late["conflict_status"], "none");
    EXPECT_EQ(late["resolution"], "kept_both");  // the adopted session's own decision stays
}

// A running session settled as a mistake, or losing to its partner, is ended with its open pause and
// phase in the same step, so it no longer blocks its machine nor rings; an ended one keeps its end.
TEST_F(SessionsDaoTest, SettlingARunningSessionAwayEndsIt) {
    const qint64 t = local(7, 8);
    const CookSession kept = startAt(cooker, t);
    const CookSession paused = startAt(unnamed, t);
    test::await(dao_.pause(paused.id, "", t + 5 * minute, PauseReason::maintenance));
    addSession("flagged", "m1", t + 2 * minute, std::nullopt, "normal", "flagged");
    addPhase("flagged-b", "flagged", "boiling", t + 2 * minute, std::nullopt);
    exec("UPDATE machine_sessions SET conflict_with = ? WHERE id = 'flagged'", {kept.id});
    addSession("done", "m3", t, t + 20 * minute);

    struct Case {
        const char* what;
        std::function<void()> settle;
        QString ended;
        qint64 endedAt;
    };
    const qint64 at = t + 30 * minute;
    const QList<Case> cases = {
        {"mistake, with an open pause",
         [&] { test::await(dao_.resolve(paused.id, Resolution::mistake, QString("boss"), at)); }, paused.id, at},
        {"swapped partner", [&] { test::await(dao_.swapWinner(session("flagged"), QString("boss"), at)); }, kept.id,
         at},
        {"mistake of an ended session",
         [&] { test::await(dao_.resolve("done", Resolution::mistake, QString("boss"), at)); }, "done", t + 20 * minute},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.settle();
        const CookSession s = session(c.ended);
        EXPECT_EQ(s.endedAt, c.endedAt);
        EXPECT_FALSE(s.currentPhase().has_value());
        for (const PhasePause& pause : s.pauses()) EXPECT_TRUE(pause.resumedAt.has_value());
    }
    EXPECT_EQ(session(paused.id).endedBy, QString("boss"));
    // The adopted session runs on, and both machines take a new start again.
    EXPECT_FALSE(session("flagged").endedAt.has_value());
    EXPECT_NO_THROW(startAt(unnamed, at + minute));
    // keptBoth settles without ending.
    test::await(dao_.resolve("flagged", Resolution::keptBoth, QString("boss"), at));
    EXPECT_FALSE(session("flagged").endedAt.has_value());
}

// --- time correction ---

class CorrectTimesTest : public SessionsDaoTest {
protected:
    void SetUp() override {
        SessionsDaoTest::SetUp();
        // Finished: loading 08:00, boiling 08:10, drying 08:40 .. 09:30, a pause 08:50-08:55.
        addSession("done", "m1", t0, t0 + 90 * minute);
        addPhase("done-l", "done", "loading", t0, t0 + 10 * minute);
        addPhase("done-b", "done", "boiling", t0 + 10 * minute, t0 + 40 * minute);
        addPhase("done-d", "done", "drying", t0 + 40 * minute, t0 + 90 * minute);
        addPause("done-z", "done-d", t0 + 50 * minute, t0 + 55 * minute);
        // Running: boiling 08:00, pressurizing 08:20, open pause 08:30.
        addSession("run", "m2", t0, {});
        addPhase("run-b", "run", "boiling", t0, t0 + 20 * minute);
        addPhase("run-p", "run", "pressurizing", t0 + 20 * minute, {});
        addPause("run-z", "run-p", t0 + 30 * minute, {});
    }

    std::optional<QString> correct(const QString& id, qint64 start, std::optional<qint64> end) {
        return test::await(dao_.correctTimes(id, start, end, now, 7));
    }

    const qint64 t0 = local(7, 8);
    const qint64 now = local(7, 12);
};

TEST_F(CorrectTimesTest, RefusalsInTheirOrder) {
    struct Case {
        const char* what;
        QString id;
        qint64 start;
        std::optional<qint64> end;
        QString refusal;
    };
    const QList<Case> cases{
        {"unknown session", "nope", local(8, 20), local(7, 1), QStringLiteral(u"التشغيلة غير موجودة.")},
        {"end before start, also in the future", "done", local(8, 20), local(8, 19),
         QStringLiteral(u"النهاية يجب أن تكون بعد البداية.")},
        {"start in the future", "done", now + 1, now + 2, QStringLiteral(u"الوقت لا يمكن أن يكون في المستقبل.")},
        {"end in the future, on a running session", "run", t0, now + 1,
         QStringLiteral(u"الوقت لا يمكن أن يكون في المستقبل.")},
        {"a correction never ends a session", "run", t0, t0 + 40 * minute,
         QStringLiteral(u"إنهاء التشغيلة يتم من كارت الماكينة.")},
        {"nor reopens one, even past a phase", "done", t0 + 15 * minute, std::nullopt,
         QStringLiteral(u"إنهاء التشغيلة يتم من كارت الماكينة.")},
        {"start after the second phase began", "done", t0 + 11 * minute, t0 + 45 * minute,
         QStringLiteral(u"البداية بعد نهاية تحميل الكوكر.")},
        {"end before the last phase began", "done", t0 - minute, t0 + 39 * minute,
         QStringLiteral(u"النهاية قبل بداية التجفيف.")},
        {"end cuts a pause", "done", t0, t0 + 54 * minute,
         QStringLiteral(u"الوقت الجديد يقطع توقفاً مسجلاً داخل التشغيلة.")},
        {"start after the second phase began, running", "run", t0 + 31 * minute, std::nullopt,
         QStringLiteral(u"البداية بعد نهاية الغليان.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(correct(c.id, c.start, c.end), c.refusal) << c.what;
    }
    // The pause of the running session begins before a start moved past it.
    exec("UPDATE machine_phases SET deleted_at = 1 WHERE id = 'run-b'");
    EXPECT_EQ(correct("run", t0 + 31 * minute, std::nullopt),
              QStringLiteral(u"الوقت الجديد يقطع توقفاً مسجلاً داخل التشغيلة."));

    // Nothing was written by any refusal.
    EXPECT_EQ(row("machine_sessions", "done")["started_at"].toLongLong(), t0);
    EXPECT_TRUE(row("machine_sessions", "done")["corrected_at"].isNull());
}

TEST_F(CorrectTimesTest, SuccessMovesTimesAndProductionDay) {
    // An end that cuts the drying pause is refused; one at the pause's resumption passes.
    EXPECT_EQ(correct("done", local(7, 6, 30), t0 + 40 * minute),
              QStringLiteral(u"الوقت الجديد يقطع توقفاً مسجلاً داخل التشغيلة."));
    EXPECT_EQ(correct("done", local(7, 6, 30), t0 + 55 * minute), std::nullopt);
    CookSession done = session("done");
    EXPECT_EQ(done.startedAt, local(7, 6, 30));
    EXPECT_EQ(done.endedAt, t0 + 55 * minute);
    EXPECT_EQ(done.productionDate, QDate(2025, 3, 6));  // before the 07:00 day start
    EXPECT_EQ(done.batchLabel, "B-done");
    EXPECT_EQ(done.phases.first().startedAt, local(7, 6, 30));
    EXPECT_EQ(done.phases.last().endedAt, t0 + 55 * minute);
    EXPECT_EQ(done.phases[1].startedAt, t0 + 10 * minute);
    const SqlRow stored = row("machine_sessions", "done");
    EXPECT_EQ(stored["corrected_at"].toLongLong(), now);
    EXPECT_EQ(row("machine_phases", "done-l")["corrected_at"].toLongLong(), now);
    EXPECT_EQ(row("machine_phases", "done-d")["corrected_at"].toLongLong(), now);
    EXPECT_TRUE(row("machine_phases", "done-b")["corrected_at"].isNull());

    // Start equal to the second phase's start and to a pause's start, end equal to now.
    EXPECT_EQ(correct("done", t0 + 10 * minute, now), std::nullopt);
    EXPECT_EQ(session("done").productionDate, QDate(2025, 3, 7));
    EXPECT_EQ(correct("run", t0 + 20 * minute, std::nullopt), std::nullopt);
    EXPECT_EQ(correct("run", now, std::nullopt), QStringLiteral(u"البداية بعد نهاية الغليان."));
    const CookSession running = session("run");
    EXPECT_EQ(running.startedAt, t0 + 20 * minute);
    EXPECT_FALSE(running.endedAt.has_value());
    EXPECT_FALSE(running.phases.last().endedAt.has_value());

    // A session without phases moves only its own row.
    addSession("bare", "m3", t0, t0 + minute);
    EXPECT_EQ(correct("bare", t0 - minute, t0), std::nullopt);
    EXPECT_EQ(session("bare").startedAt, t0 - minute);
}

// Warming reads only the days' rows, through the indexes a day load uses: a scan of a whole table
// would take long on a year of data and push the day out of the cache again.
TEST_F(SessionsDaoTest, WarmUpReadsSearchTheDaysThroughTheirIndexes) {
    const QList<SqlStatement> reads = SessionsDao::warmUpReads(QDate(2025, 3, 6), QDate(2025, 3, 7));
    ASSERT_FALSE(reads.isEmpty());
    for (const SqlStatement& read : reads) {
        SCOPED_TRACE(read.sql.toStdString());
        QStringList plan;
        bool scansATable = false;
        for (const SqlRow& step : all(QStringLiteral("EXPLAIN QUERY PLAN ") + read.sql, read.args)) {
            const QString detail = step.value(QStringLiteral("detail")).toString();
            plan.append(detail);
            // Walking the bound list of ids is the point; walking a table is not.
            scansATable = scansATable || (detail.contains(QStringLiteral("SCAN")) && !detail.contains(u"json_each"));
        }
        EXPECT_FALSE(scansATable) << plan.join(u'\n').toStdString();
    }
    // They run on a worker in the connection's turn; the connection serves this thread again afterwards.
    test::await(sync_->warm(reads));
    EXPECT_EQ(count(QStringLiteral("machine_sessions")), 0);
    EXPECT_THROW(test::await(sync_->warm({{QStringLiteral("SELECT * FROM no_such_table"), {}}})), SqliteError);
}

}  // namespace
}  // namespace tarvesk
