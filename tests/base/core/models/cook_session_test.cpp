/*
 * Checks how cook sessions, their phases and their pauses derive durations, pick the current phase
 * or open pause, decide whether they count in statistics, and are built from database rows. The
 * builders pauseFrom, phase and session nest pauses in phases and phases in a session with fixed
 * ids, so a case spells out little more than its times. Instants are in milliseconds, and an
 * absent end or resume means still open. Rows are read bottom up: fromMap takes the children as an
 * argument, so a pause is read before its phase and the phase before its session.
 */
#include "base/core/models/cook_session.h"

#include "base/core/models/row_values.h"
#include "base/core/utils/date_utils_x.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {


// Without a `to` the pause is open. The id matters only where a test has to tell several pauses
// apart.
PhasePause pauseFrom(qint64 from, std::optional<qint64> to, QString id = QStringLiteral("p")) {
    return PhasePause{.id = std::move(id), .phaseId = QStringLiteral("ph"), .pausedAt = from, .resumedAt = to};
}

// Every phase built here has the same id, so tests that must tell phases apart do so by kind or by
// the ids of their pauses.
SessionPhase phase(qint64 start, std::optional<qint64> end, QList<PhasePause> pauses = {},
                   CookPhase kind = CookPhase::boiling) {
    return SessionPhase{.id = QStringLiteral("ph"),
                        .sessionId = QStringLiteral("s"),
                        .phase = kind,
                        .startedAt = start,
                        .endedAt = end,
                        .pauses = std::move(pauses)};
}

// A phase's window runs from its start to its end, or to now while it is open, and only the part
// of a pause that lies inside the window counts. Each row gives the total and the paused time
// expected at one instant.
TEST(SessionPhaseTest, DerivedTimes) {
    struct Case {
        const char* what;
        SessionPhase phase;
        qint64 now;
        qint64 total;
        qint64 paused;
    };
    // This instant does not fit in 32 bits, so times have to be held as qint64.
    const qint64 t0 = 1'700'000'000'000;
    // A now before the start clamps to zero: the raw total would be -5 minutes. The overlap rows
    // show that pauses are summed, not merged: 0-10 and 5-15 give 10 + 10 = 20 minutes. That stays
    // 20 in a phase of 30 minutes but is cut to 15 in a phase of 15, so the net time does not go
    // below zero.
    const QList<Case> cases{
        {"open phase runs to now", phase(t0, {}), t0 + 30 * kMsPerMinute, 30 * kMsPerMinute, 0},
        {"ended phase ignores now", phase(t0, t0 + 20 * kMsPerMinute), t0 + 90 * kMsPerMinute, 20 * kMsPerMinute, 0},
        {"now before the start", phase(t0, {}, {pauseFrom(t0 - kMsPerMinute, {})}), t0 - 5 * kMsPerMinute, 0, 0},
        {"pause begun before the phase counts from its start",
         phase(t0, t0 + 20 * kMsPerMinute, {pauseFrom(t0 - kMsPerMinute, t0 + 2 * kMsPerMinute)}), t0, 20 * kMsPerMinute, 2 * kMsPerMinute},
        {"pause resumed after the end is cut at the end",
         phase(t0, t0 + 20 * kMsPerMinute, {pauseFrom(t0 + 15 * kMsPerMinute, t0 + 40 * kMsPerMinute)}), t0 + 50 * kMsPerMinute, 20 * kMsPerMinute,
         5 * kMsPerMinute},
        {"pause outside the phase adds nothing",
         phase(t0, t0 + 20 * kMsPerMinute, {pauseFrom(t0 + 30 * kMsPerMinute, t0 + 35 * kMsPerMinute), pauseFrom(t0 - 9 * kMsPerMinute, t0 - kMsPerMinute)}),
         t0 + 50 * kMsPerMinute, 20 * kMsPerMinute, 0},
        {"open pause runs to now", phase(t0, {}, {pauseFrom(t0 + 5 * kMsPerMinute, {})}), t0 + 12 * kMsPerMinute, 12 * kMsPerMinute,
         7 * kMsPerMinute},
        {"open pause of an ended phase runs to the phase end",
         phase(t0, t0 + 10 * kMsPerMinute, {pauseFrom(t0 + 4 * kMsPerMinute, {})}), t0 + 60 * kMsPerMinute, 10 * kMsPerMinute, 6 * kMsPerMinute},
        {"overlapping pauses are capped at the total",
         phase(t0, t0 + 15 * kMsPerMinute,
               {pauseFrom(t0, t0 + 10 * kMsPerMinute, QStringLiteral("a")),
                pauseFrom(t0 + 5 * kMsPerMinute, t0 + 15 * kMsPerMinute, QStringLiteral("b"))}),
         t0 + 15 * kMsPerMinute, 15 * kMsPerMinute, 15 * kMsPerMinute},
        {"overlaps are not merged below the cap",
         phase(t0, t0 + 30 * kMsPerMinute,
               {pauseFrom(t0, t0 + 10 * kMsPerMinute, QStringLiteral("a")),
                pauseFrom(t0 + 5 * kMsPerMinute, t0 + 15 * kMsPerMinute, QStringLiteral("b"))}),
         t0 + 30 * kMsPerMinute, 30 * kMsPerMinute, 20 * kMsPerMinute},
    };
    for (const Case& c : cases) {
        // Adds the row's description to a failure of any of the three checks, which would
        // otherwise not say which case broke.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.phase.totalMs(c.now), c.total);
        EXPECT_EQ(c.phase.pausedMs(c.now), c.paused);
        // Net time has no column of its own because it must equal the difference: an open phase at
        // minute 12, paused since minute 5, gives 12 - 7 = 5 minutes.
        EXPECT_EQ(c.phase.netMs(c.now), c.total - c.paused);
    }
}

TEST(SessionPhaseTest, OpenPauseOnlyWhileThePhaseRuns) {
    // Two pauses are left open at once. The closed one is skipped and the first open one in list
    // order, open1, is the expected answer.
    const QList<PhasePause> pauses{pauseFrom(10, 20, QStringLiteral("closed")), pauseFrom(30, {}, QStringLiteral("open1")),
                                   pauseFrom(40, {}, QStringLiteral("open2"))};
    const SessionPhase running = phase(0, {}, pauses);
    ASSERT_TRUE(running.openPause().has_value());
    EXPECT_EQ(running.openPause()->id, QStringLiteral("open1"));
    // Once the phase has ended, its unresumed pauses no longer count as open, although pausedMs
    // still counts such a pause up to the phase end.
    EXPECT_FALSE(phase(0, 100, pauses).openPause().has_value());
    EXPECT_FALSE(phase(0, {}, {pauseFrom(10, 20)}).openPause().has_value());
}

// Type, labels and conflict fields keep the defaults of CookSession; a test that depends on them
// sets them afterwards.
CookSession session(qint64 start, std::optional<qint64> end, QList<SessionPhase> phases) {
    return CookSession{.id = QStringLiteral("s"),
                       .machineId = QStringLiteral("m"),
                       .productionDate = QDate(2025, 3, 7),
                       .startedAt = start,
                       .endedAt = end,
                       .phases = std::move(phases)};
}

TEST(CookSessionTest, CurrentPhaseIsTheLastOneWithoutAnEnd) {
    // The session itself has no end here, which is not enough: with every phase ended, or no
    // phases at all, there is no current phase.
    const CookSession allEnded = session(0, {}, {phase(0, 10), phase(10, 20)});
    EXPECT_FALSE(allEnded.currentPhase().has_value());
    EXPECT_FALSE(session(0, {}, {}).currentPhase().has_value());

    // The first and third phases are both open with an ended one between them, so the result shows
    // that the last open phase wins and not the first.
    SessionPhase first = phase(0, {}, {}, CookPhase::boiling);
    SessionPhase second = phase(10, 20, {}, CookPhase::pressurizing);
    SessionPhase third = phase(20, {}, {}, CookPhase::drying);
    const CookSession mixed = session(0, {}, {first, second, third});
    ASSERT_TRUE(mixed.currentPhase().has_value());
    EXPECT_EQ(mixed.currentPhase()->phase, CookPhase::drying);
}

TEST(CookSessionTest, TimesOfTheWholeSession) {
    const qint64 t0 = 1'000'000;
    // 15 minutes with a pause from minute 1 to minute 3, which leaves 13 net.
    const SessionPhase boiling = phase(t0, t0 + 15 * kMsPerMinute, {pauseFrom(t0 + kMsPerMinute, t0 + 3 * kMsPerMinute)});
    const SessionPhase drying = phase(t0 + 15 * kMsPerMinute, {}, {}, CookPhase::drying);  // left open
    const CookSession ended = session(t0, t0 + 45 * kMsPerMinute, {boiling, drying});

    // The open phase counts up to the session's end, whatever instant is passed.
    for (const qint64 now : {t0, t0 + 45 * kMsPerMinute, t0 + 500 * kMsPerMinute}) {
        // Boiling gives 13 net minutes and drying runs from minute 15 to the session's end at
        // minute 45, which adds 30.
        EXPECT_EQ(ended.netMs(now), 13 * kMsPerMinute + 30 * kMsPerMinute);
        EXPECT_EQ(ended.totalMs(now), 45 * kMsPerMinute);
    }
    const CookSession running = session(t0, {}, {boiling, drying});
    // Without a session end the open drying phase runs to now, so minute 15 to minute 20 adds 5.
    EXPECT_EQ(running.netMs(t0 + 20 * kMsPerMinute), 13 * kMsPerMinute + 5 * kMsPerMinute);
    // One millisecond before the start must give 0, not -1.
    EXPECT_EQ(running.totalMs(t0 - 1), 0);

    // The ids are expected phase by phase and, inside a phase, in list order. The open pause c is
    // included.
    const CookSession twoPauses =
        session(0, {}, {phase(0, 10, {pauseFrom(1, 2, "a"), pauseFrom(3, 4, "b")}), phase(10, {}, {pauseFrom(11, {}, "c")})});
    QStringList ids;
    for (const PhasePause& p : twoPauses.pauses()) ids << p.id;
    EXPECT_EQ(ids, QStringList({"a", "b", "c"}));
}

// A session counts when its status is none or resolved and its resolution does not rule it out:
// mistake and swapped do, keptBoth does not. While the status is flagged it stays out whatever the
// resolution says.
TEST(CookSessionTest, CountsInStats) {
    struct Case {
        ConflictStatus status;
        std::optional<Resolution> resolution;
        bool counts;
    };
    const QList<Case> cases{
        {ConflictStatus::none, std::nullopt, true},
        {ConflictStatus::resolved, Resolution::keptBoth, true},
        {ConflictStatus::resolved, Resolution::mistake, false},
        {ConflictStatus::none, Resolution::swapped, false},
        {ConflictStatus::flagged, std::nullopt, false},
        {ConflictStatus::flagged, Resolution::keptBoth, false},
    };
    for (const Case& c : cases) {
        // The session is ended and has no phases, so only the status and the resolution differ
        // between cases.
        CookSession s = session(0, 1, {});
        s.conflictStatus = c.status;
        s.resolution = c.resolution;
        EXPECT_EQ(s.countsInStats(), c.counts) << toDb(c.status).toStdString();
    }
}

// A complete valid row for tests to alter. The text in created_at and corrected_at is no valid
// time, so a read that started to parse those columns as times would fail. The clock offset,
// source session and conflict reason do not appear in the expected session, yet a wrong type in
// any of them makes the read throw.
QVariantMap sessionRow() {
    return {
        {"id", "s1"},
        {"machine_id", "m1"},
        {"session_type", "roasting"},
        {"batch_label", "K2_Roast_20250307-0605"},
        {"production_date", "2025-03-07"},
        {"started_at", qlonglong(1000)},
        {"ended_at", qlonglong(5000)},
        {"started_by", "u1"},
        {"ended_by", "u2"},
        {"device_clock_offset_ms", qlonglong(-250)},
        {"source_session_id", "s0"},
        {"conflict_status", "resolved"},
        {"conflict_reason", "overlap"},
        {"conflict_with", "s9"},
        {"resolution", "kept_both"},
        {"notes", "ok"},
        {"created_at", "not read"},
        {"corrected_at", "not read"},
    };
}

TEST(CookSessionTest, ReadsRowsWithTheirChildren) {
    // A null resumed_at leaves the pause open, while a null note becomes an empty text.
    const PhasePause p = PhasePause::fromMap({{"id", "pz"},
                                              {"phase_id", "ph"},
                                              {"paused_at", qlonglong(1500)},
                                              {"resumed_at", QVariant()},
                                              {"reason", "power_cut"},
                                              {"note", QVariant()}});
    // The expected values here and below are given by position, so they depend on the order in
    // which the fields are declared.
    EXPECT_EQ(p, (PhasePause{"pz", "ph", 1500, std::nullopt, PauseReason::powerCut, ""}));

    // Plain int times are accepted as well as qlonglong ones. The ended_by value does not reach
    // the expected phase, though a number in that column is refused in WrongTypesFailTheRead.
    const SessionPhase ph = SessionPhase::fromMap(
        {{"id", "ph"}, {"session_id", "s1"}, {"phase", "roasting"}, {"started_at", 1000}, {"ended_by", "u2"}}, {p});
    EXPECT_EQ(ph, (SessionPhase{"ph", "s1", CookPhase::roasting, 1000, std::nullopt, std::nullopt, {p}}));

    const CookSession s = CookSession::fromMap(sessionRow(), {ph});
    EXPECT_EQ(s, (CookSession{"s1",
                              "m1",
                              SessionType::roasting,
                              "K2_Roast_20250307-0605",
                              QDate(2025, 3, 7),
                              1000,
                              5000,
                              "u1",
                              "u2",
                              ConflictStatus::resolved,
                              "s9",
                              Resolution::keptBoth,
                              "ok",
                              {ph}}));
}

TEST(CookSessionTest, NullsAndUnknownCodesFallBack) {
    QVariantMap row = sessionRow();
    for (const char* column :
         {"session_type", "batch_label", "ended_at", "started_by", "ended_by", "conflict_with", "resolution", "notes",
          "device_clock_offset_ms", "source_session_id", "conflict_reason"}) {
        // An invalid QVariant plays the part of a NULL column.
        row[column] = QVariant();
    }
    // Codes are matched with their case, so the capital letter makes this an unknown code and the
    // status falls back to none.
    row["conflict_status"] = "Flagged";
    const CookSession s = CookSession::fromMap(row, {});
    EXPECT_EQ(s.sessionType, SessionType::normal);
    EXPECT_EQ(s.batchLabel, "");
    EXPECT_EQ(s.notes, "");
    EXPECT_EQ(s.conflictStatus, ConflictStatus::none);
    EXPECT_FALSE(s.resolution.has_value());
    EXPECT_FALSE(s.endedAt.has_value());

    // Unknown texts are treated like nulls. "Roasting" differs from the stored code only in case,
    // and "keptBoth" is the enumerator's name where the stored code is "kept_both".
    row["session_type"] = "Roasting";
    row["resolution"] = "keptBoth";
    const CookSession unknown = CookSession::fromMap(row, {});
    EXPECT_EQ(unknown.sessionType, SessionType::normal);
    EXPECT_FALSE(unknown.resolution.has_value());

    // resumed_at and note are missing from this map rather than null, and the read still succeeds.
    // An unknown reason becomes other.
    const PhasePause p = PhasePause::fromMap({{"id", "pz"}, {"phase_id", "ph"}, {"paused_at", 1}, {"reason", "cut"}});
    EXPECT_EQ(p.reason, PauseReason::other);
    const SessionPhase ph = SessionPhase::fromMap({{"id", "ph"}, {"session_id", "s"}, {"started_at", 1}}, {});
    EXPECT_EQ(ph.phase, CookPhase::boiling);
}

// Unknown codes fall back, but a value of the wrong type or a null in a required column must throw
// RecordFormatError.
TEST(CookSessionTest, WrongTypesFailTheRead) {
    // An integer column refuses text that looks like a number and even 1000.0, a double without a
    // fraction. Null is refused for started_at, production_date and id, whereas ended_at and the
    // other nullable columns accept it.
    const QList<std::pair<const char*, QVariant>> sessionCases{
        {"started_at", QString("1000")},
        {"started_at", 1000.0},
        {"started_at", QVariant()},
        {"ended_at", QString("x")},
        {"device_clock_offset_ms", "1"},
        {"source_session_id", qlonglong(3)},
        {"conflict_reason", 1},
        {"notes", 5},
        {"production_date", "7 March"},
        {"production_date", QVariant()},
        {"id", QVariant()},
        {"machine_id", 4},
    };
    for (const auto& [column, value] : sessionCases) {
        // Each case starts from a fresh valid row, so a single column is wrong and the throw can
        // be pinned to it.
        QVariantMap row = sessionRow();
        row[column] = value;
        EXPECT_THROW(CookSession::fromMap(row, {}), RecordFormatError) << column;
    }
    EXPECT_THROW(SessionPhase::fromMap({{"id", "ph"}, {"session_id", "s"}, {"started_at", 1}, {"ended_by", 2}}, {}),
                 RecordFormatError);
    EXPECT_THROW(SessionPhase::fromMap({{"id", "ph"}, {"session_id", "s"}, {"started_at", "1"}}, {}),
                 RecordFormatError);
    EXPECT_THROW(PhasePause::fromMap({{"id", "p"}, {"phase_id", "ph"}, {"paused_at", 1}, {"resumed_at", "2"}}),
                 RecordFormatError);
}

}  // namespace
}  // namespace tarvesk
