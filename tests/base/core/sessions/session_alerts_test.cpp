/*
 * Plans notifications for running cooking sessions and checks which alerts result, when they fire,
 * what they say and who gets them. Small builders create phases and sessions around a fixed
 * current time, and plan() passes them on with default settings and an optional target book and
 * user. Boiling and pressurizing produce an alarm with reminders from fixed minutes, while other
 * phases depend on the usual range for their machine. Times are written as offsets from now, so
 * each expected value can be worked out from the phase start. The last test fixes the keys and
 * numeric ids of the alerts.
 */
#include "base/core/sessions/session_alerts.h"

#include "base/core/utils/date_utils_x.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// With a fixed current time the expected alert times are exact, whenever the test runs.
constexpr qint64 now = 1'700'000'000'000;

// The starter defaults to u1, the same user that plan() asks for, so alarms appear unless a test
// changes one of the two.
SessionPhase phase(CookPhase kind, qint64 startedAt, std::optional<QString> startedBy = "u1",
                   QList<PhasePause> pauses = {}) {
    return SessionPhase{.id = "ph",
                        .sessionId = "S1",
                        .phase = kind,
                        .startedAt = startedAt,
                        .startedBy = std::move(startedBy),
                        .pauses = std::move(pauses)};
}

// The session gets its own starter too, which matters when a phase has none. The batch label shows
// up in titles when the machine is unknown.
CookSession session(QList<SessionPhase> phases, QString id = "S1", QString machine = "m1",
                    SessionType type = SessionType::normal) {
    return CookSession{.id = std::move(id),
                       .machineId = std::move(machine),
                       .sessionType = type,
                       .batchLabel = "B-LABEL",
                       .startedAt = now - 60 * kMsPerMinute,
                       .startedBy = "u1",
                       .phases = std::move(phases)};
}

// m1 has no name, so its titles use the code K1; m2 has one, and its titles begin with "Cooker
// Two".
const MachinesById machines{{"m1", Machine{"m1", "K1", "", 0, true}},
                            {"m2", Machine{"m2", "K2", "Cooker Two", 1, true}}};

// Passing nullopt as the user asks for the alerts without filtering by person.
QList<PlannedAlert> plan(const QList<CookSession>& running, const std::optional<QString>& user = "u1",
                         const TargetBook& book = TargetBook()) {
    return SessionAlerts::plan(machines, now, running, AppSettings(), book, user);
}

struct Planned {
    AlertKind kind;
    int repeat;
    qint64 fireAt;
};

// Reduces alerts to kind, repeat and time for tests in which the texts do not matter.
QList<Planned> summary(const QList<PlannedAlert>& alerts) {
    QList<Planned> out;
    for (const PlannedAlert& a : alerts) out.append({a.kind, a.repeat, a.fireAt});
    return out;
}

// Comparing two QLists needs this operator, which is found because it sits in the same namespace
// as Planned.
bool operator==(const Planned& a, const Planned& b) {
    return a.kind == b.kind && a.repeat == b.repeat && a.fireAt == b.fireAt;
}

// GoogleTest calls this when a comparison fails. It prints the time as minutes from now, which is
// easier to read than a raw timestamp.
void PrintTo(const Planned& p, std::ostream* os) {
    *os << alertKindName(p.kind).toStdString() << "/" << p.repeat << "@" << (p.fireAt - now) / double(kMsPerMinute) << "min";
}

TEST(SessionAlertsTest, BoilingAlarmWithRemindersForItsStarter) {
    // Boiling began 10 minutes ago and is due after 15, so the alarm comes in 5 minutes and the
    // two reminders follow at 5-minute steps.
    const CookSession boiling = session({phase(CookPhase::boiling, now - 10 * kMsPerMinute)});
    const QList<PlannedAlert> alerts = plan({boiling});
    const QString title = "K1" + QStringLiteral(u": انتهى وقت الغليان");
    const QString body = QStringLiteral(u"مرّت 15 دقيقة غليان. حوّل إلى رفع الضغط.");
    const QString reminder = QStringLiteral(u"تذكير: ") + body;
    EXPECT_EQ(alerts, (QList<PlannedAlert>{
                          {"S1", AlertKind::boilingDone, 0, now + 5 * kMsPerMinute, title, body},
                          {"S1", AlertKind::boilingDone, 1, now + 10 * kMsPerMinute, title, reminder},
                          {"S1", AlertKind::boilingDone, 2, now + 15 * kMsPerMinute, title, reminder},
                      }));
    // Another user gets nothing, because this alarm belongs to whoever started the phase. Without
    // a user, nothing is filtered out.
    EXPECT_TRUE(plan({boiling}, "u2").isEmpty());
    EXPECT_EQ(plan({boiling}, std::nullopt), alerts);

    // 8 minutes past the alert: only the second reminder is still to come.
    const CookSession late = session({phase(CookPhase::boiling, now - 23 * kMsPerMinute)});
    // Counted from now, the three times are -8, -3 and +2 minutes; those already past are dropped,
    // not fired late.
    EXPECT_EQ(summary(plan({late})), (QList<Planned>{{AlertKind::boilingDone, 2, now + 2 * kMsPerMinute}}));

    // A closed pause of 4 minutes shifts everything 4 minutes later; an open pause removes the alerts.
    const PhasePause closed{.id = "p", .phaseId = "ph", .pausedAt = now - 8 * kMsPerMinute, .resumedAt = now - 4 * kMsPerMinute};
    const CookSession paused = session({phase(CookPhase::boiling, now - 10 * kMsPerMinute, "u1", {closed})});
    EXPECT_EQ(summary(plan({paused})), (QList<Planned>{{AlertKind::boilingDone, 0, now + 9 * kMsPerMinute},
                                                       {AlertKind::boilingDone, 1, now + 14 * kMsPerMinute},
                                                       {AlertKind::boilingDone, 2, now + 19 * kMsPerMinute}}));
    // With no resumedAt the pause is still running, so the moment at which boiling will be
    // finished is not yet known.
    const PhasePause open{.id = "p", .phaseId = "ph", .pausedAt = now - kMsPerMinute};
    EXPECT_TRUE(plan({session({phase(CookPhase::boiling, now - 10 * kMsPerMinute, "u1", {open})})}).isEmpty());
}

TEST(SessionAlertsTest, PressurizingAlarm) {
    const CookSession s = session(
        {phase(CookPhase::boiling, now - 40 * kMsPerMinute, "u1"), phase(CookPhase::pressurizing, now - 5 * kMsPerMinute, "u1")},
        "S2", "m2");
    // The boiling phase is closed in a copy, which leaves pressurizing as the phase in progress.
    CookSession ended = s;
    ended.phases[0].endedAt = now - 5 * kMsPerMinute;
    const QList<PlannedAlert> alerts = plan({ended});
    ASSERT_EQ(alerts.size(), 3);
    // Started 5 minutes ago with 20 minutes to run, it is due in 15, and the second reminder comes
    // 10 minutes after that.
    EXPECT_EQ(alerts[0], (PlannedAlert{"S2", AlertKind::pressurizingDone, 0, now + 15 * kMsPerMinute,
                                       "Cooker Two" + QStringLiteral(u": انتهى وقت رفع الضغط"),
                                       QStringLiteral(u"مرّت 20 دقيقة رفع ضغط. حوّل إلى التجفيف.")}));
    EXPECT_EQ(alerts[2].fireAt, now + 25 * kMsPerMinute);
}

TEST(SessionAlertsTest, UsualRangeAlerts) {
    // The typical times noted here equal the midpoint of the range rounded down, for example (40 +
    // 75) / 2 = 57.
    const QList<MachineTarget> targets{
        {"m1", SessionType::normal, CookPhase::drying, 40, 75, TargetSource::manual},    // typical 57
        {"m2", SessionType::normal, CookPhase::drying, 15, 30, TargetSource::manual},    // typical 22
        {"m1", SessionType::normal, CookPhase::loading, 20, 30, TargetSource::manual},   // typical 25
        {"m1", SessionType::roasting, CookPhase::roasting, 30, 50, TargetSource::seed},  // typical 40
    };
    const TargetBook book(targets);

    const QList<PlannedAlert> drying = plan({session({phase(CookPhase::drying, now)})}, "u1", book);
    // Two alerts come 15 minutes ahead: 40 - 15 = 25 before the start of the range and 57 - 15 =
    // 42 before the typical time. The third fires at the maximum itself, after 75 minutes.
    EXPECT_EQ(
        drying,
        (QList<PlannedAlert>{
            {"S1", AlertKind::dryingSoon, 0, now + 25 * kMsPerMinute, "K1" + QStringLiteral(u": اقترب وقت التجفيف المعتاد"),
             QStringLiteral(u"باقي 15 دقيقة على بداية النطاق المعتاد للتجفيف (0:40–1:15). جهّز لإنهاء التجفيف.")},
            {"S1", AlertKind::nearlyDone, 0, now + 42 * kMsPerMinute, "K1" + QStringLiteral(u": قرب انتهاء التجفيف"),
             QStringLiteral(u"باقي حوالي 15 دقيقة على الوقت المعتاد.")},
            {"S1", AlertKind::overTime, 0, now + 75 * kMsPerMinute, "K1" + QStringLiteral(u": تجاوز الوقت"),
             QStringLiteral(u"التجفيف تجاوز أقصى زمن معتاد. راجع الماكينة.")},
        }));
    // dryingSoon is an alarm: others still get the quiet notices.
    EXPECT_EQ(
        summary(plan({session({phase(CookPhase::drying, now)})}, "u2", book)),
        (QList<Planned>{{AlertKind::nearlyDone, 0, now + 42 * kMsPerMinute}, {AlertKind::overTime, 0, now + 75 * kMsPerMinute}}));

    // min 15 with 15 minutes before: no dryingSoon.
    EXPECT_EQ(
        summary(plan({session({phase(CookPhase::drying, now)}, "S1", "m2")}, "u1", book)),
        (QList<Planned>{{AlertKind::nearlyDone, 0, now + 7 * kMsPerMinute}, {AlertKind::overTime, 0, now + 30 * kMsPerMinute}}));

    // Loading and roasting get the quiet notices, never dryingSoon.
    const QList<PlannedAlert> loading = plan({session({phase(CookPhase::loading, now - 5 * kMsPerMinute)})}, "u1", book);
    // Five minutes have already passed, so the typical 25 gives 25 - 15 - 5 = 5, and the maximum
    // 30 gives 25.
    EXPECT_EQ(summary(loading), (QList<Planned>{{AlertKind::nearlyDone, 0, now + 5 * kMsPerMinute},
                                                {AlertKind::overTime, 0, now + 25 * kMsPerMinute}}));
    const QList<PlannedAlert> roasting =
        plan({session({phase(CookPhase::roasting, now)}, "R1", "m1", SessionType::roasting)}, "u1", book);
    // Typical 40 minus 15 gives 25, and the maximum is 50. The range is found through the session
    // type as well as the machine and phase.
    EXPECT_EQ(summary(roasting), (QList<Planned>{{AlertKind::nearlyDone, 0, now + 25 * kMsPerMinute},
                                                 {AlertKind::overTime, 0, now + 50 * kMsPerMinute}}));
    // The sentence begins with the phase's long label, so its text differs from phase to phase.
    EXPECT_EQ(roasting[1].body,
              longLabel(CookPhase::roasting) + QStringLiteral(u" تجاوز أقصى زمن معتاد. راجع الماكينة."));

    // No range, no alerts: unloading here, and every phase of a machine without targets.
    EXPECT_TRUE(plan({session({phase(CookPhase::unloading, now)})}, "u1", book).isEmpty());
    // What removes the alerts here is the missing range. An unknown machine does not by itself, as
    // boiling on one still gives alarms in the next test.
    EXPECT_TRUE(plan({session({phase(CookPhase::drying, now)}, "S1", "m9")}, "u1", book).isEmpty());
}

TEST(SessionAlertsTest, WhichSessionsAndWhoseAlarms) {
    // These sessions get different ids so that the result shows which of them were planned.
    CookSession flagged = session({phase(CookPhase::boiling, now)}, "F");
    flagged.conflictStatus = ConflictStatus::flagged;
    CookSession mistake = session({phase(CookPhase::boiling, now)}, "M");
    mistake.resolution = Resolution::mistake;
    CookSession swapped = session({phase(CookPhase::boiling, now)}, "S");
    swapped.resolution = Resolution::swapped;
    CookSession keptBoth = session({phase(CookPhase::boiling, now)}, "K");
    keptBoth.resolution = Resolution::keptBoth;
    CookSession allEnded = session({phase(CookPhase::boiling, now - 5 * kMsPerMinute)}, "E");
    // Its single phase has ended, so nothing in the session is running that could be timed.
    allEnded.phases[0].endedAt = now;
    CookSession unknownMachine = session({phase(CookPhase::boiling, now)}, "U", "gone");

    // Settled away as a mistake or swapped: no alerts; kept both: alerts as usual.
    const QList<PlannedAlert> alerts = plan({flagged, mistake, swapped, keptBoth, allEnded, unknownMachine});
    // Three alerts each for K and U make six, in the order in which the sessions were passed in.
    // The flagged session contributes none either.
    ASSERT_EQ(alerts.size(), 6);
    EXPECT_EQ(alerts[0].sessionId, "K");
    EXPECT_EQ(alerts[3].sessionId, "U");
    // With no machine record to take a name or code from, the title falls back to the batch label.
    EXPECT_TRUE(alerts[3].title.startsWith("B-LABEL: "));

    // The phase's starter decides; without one, the session's starter; without either, everyone.
    CookSession byOther = session({phase(CookPhase::boiling, now, "u2")});
    // The session itself was started by u1, yet the phase's own starter takes precedence.
    EXPECT_TRUE(plan({byOther}, "u1").isEmpty());
    CookSession phaseWithoutStarter = session({phase(CookPhase::boiling, now, std::nullopt)});
    EXPECT_EQ(plan({phaseWithoutStarter}, "u1").size(), 3);
    EXPECT_TRUE(plan({phaseWithoutStarter}, "u2").isEmpty());
    // With both starters gone, the alarm is no longer tied to one person, and u2 gets the alert
    // and both reminders.
    phaseWithoutStarter.startedBy.reset();
    EXPECT_EQ(plan({phaseWithoutStarter}, "u2").size(), 3);
}

TEST(SessionAlertsTest, KeysAndNotificationIds) {
    struct Case {
        PlannedAlert alert;
        QString key;
        int id;  // 32-bit FNV-1a of the key's UTF-16 units, masked to 31 bits
    };
    // The repeat number joins the key just when it is above 0, so the alert and its reminders have
    // different keys and ids. The id depends on nothing but the key text, which keeps it the same
    // from run to run, and masking to 31 bits keeps it non-negative. The Arabic case matters
    // because hashing UTF-8 bytes instead of UTF-16 units would give another number.
    const QList<Case> cases{
        {{"S1", AlertKind::boilingDone, 0}, "S1|boilingDone", 1330174815},
        {{"S1", AlertKind::boilingDone, 1}, "S1|boilingDone|1", 882288376},
        {{"S1", AlertKind::boilingDone, 2}, "S1|boilingDone|2", 932621233},
        {{"3f2a9c1e-5b7d-4e8a-9c0f-1a2b3c4d5e6f", AlertKind::pressurizingDone, 2},
         "3f2a9c1e-5b7d-4e8a-9c0f-1a2b3c4d5e6f|pressurizingDone|2",
         1452304746},
        {{label(CookPhase::boiling), AlertKind::overTime, 0}, label(CookPhase::boiling) + "|overTime", 458919725},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.alert.key(), c.key);
        EXPECT_EQ(c.alert.id(), c.id) << c.key.toStdString();
    }
    // With the repeat left out it is 0, so no suffix is added.
    EXPECT_EQ(PlannedAlert({"S1", AlertKind::dryingSoon}).key(), "S1|dryingSoon");
    EXPECT_EQ(PlannedAlert({"S1", AlertKind::nearlyDone}).key(), "S1|nearlyDone");
}

}  // namespace
}  // namespace tarvesk
