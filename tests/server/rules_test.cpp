/*
 * Checks what the server itself adds when devices upload changes: conflict flags on overlapping
 * machine sessions, and the history of delivery statuses. Each test sends lists of PUT, PATCH and
 * DELETE changes with a user's token, then reads the resulting rows straight from the database
 * with SQL. The order of the uploads matters throughout, because the rules compare a new write
 * with what the server already holds. Times are small made-up numbers, so expected rows can be
 * written out exactly.
 */
#include "tests/server/server_fixture.h"

#include <QDateTime>

#include <optional>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// In milliseconds, the unit of started_at and ended_at: a session starting at minute 10 is stored
// as 600,000.
constexpr qint64 kMinute = 60'000;

// Adds the ids of two machines to the signed-in manager, so that sessions can be placed on the
// same machine or on different ones.
class ServerRulesTest : public ManagerServerTest {
protected:
    // The ids are looked up only after the base SetUp has succeeded. After a fatal failure there
    // the list stays empty, and the test body does not run.
    void SetUp() override {
        ManagerServerTest::SetUp();
        if (HasFatalFailure()) return;
        machines_ = {machineId(u"C1"_s), machineId(u"C2"_s)};
    }

    // Index 0 is C1 and index 1 is C2.
    QStringList machines_;
};

// A session row on machine 1 or 2, times in minutes.
QJsonObject sessionData(const QString& machine, qint64 start, std::optional<qint64> end = std::nullopt) {
    QJsonObject data{
        {u"machine_id"_s, machine},         {u"session_type"_s, u"normal"_s},  {u"production_date"_s, u"2025-03-01"_s},
        {u"started_at"_s, start * kMinute}, {u"conflict_status"_s, u"none"_s}, {u"notes"_s, u""_s}};
    // Without an end the key is left out altogether, which makes the session a running one that
    // overlaps whatever starts later on its machine.
    if (end) data.insert(u"ended_at"_s, *end * kMinute);
    return data;
}

// Two sessions on one machine overlap when each starts before the other ends. The one that starts
// later gets the flag and names the other in conflict_with, whichever was uploaded first.
TEST_F(ServerRulesTest, TheLaterOfTwoOverlappingCountingSessionsIsFlagged) {
    const QString m1 = machines_.at(0);
    const QString m2 = machines_.at(1);
    auto put = [](const QString& id, const QJsonObject& data) {
        return change(u"machine_sessions"_s, id, u"PUT"_s, data);
    };
    auto patch = [](const QString& id, const QJsonObject& data) {
        return change(u"machine_sessions"_s, id, u"PATCH"_s, data);
    };
    struct Expected {
        QString id;
        QString status;
        QString with;  // empty: none
    };
    struct Case {
        const char* what;
        // Each inner array is one upload, so a case can choose between changes arriving together
        // and changes arriving in turn.
        QList<QJsonArray> lists;  // applied one after the other
        QList<Expected> expected;
    };
    // What a user's decision to keep both sessions looks like as a change. The last case applies
    // it to b, then moves b from 20 to 15, where it still overlaps a. When c arrives with 0 to 30,
    // a at 10 becomes flagged against c, while b stays resolved and still names a.
    const QJsonObject keptBoth{{u"conflict_status"_s, u"resolved"_s}, {u"resolution"_s, u"kept_both"_s}};
    // Ends are exclusive: 0 to 10 and 10 onwards only touch. With equal starts, b, the second in
    // the list, is flagged. In the three-session case c at 20 overlaps both a and b, but b is
    // already flagged, so c names a.
    const QList<Case> cases = {
        {"a session started while another runs",
         {{put(u"a"_s, sessionData(m1, 0))}, {put(u"b"_s, sessionData(m1, 10))}},
         {{u"a"_s, u"none"_s, {}}, {u"b"_s, u"flagged"_s, u"a"_s}}},
        {"sessions that only touch",
         {{put(u"a"_s, sessionData(m1, 0, 10))}, {put(u"b"_s, sessionData(m1, 10))}},
         {{u"a"_s, u"none"_s, {}}, {u"b"_s, u"none"_s, {}}}},
        {"another machine",
         {{put(u"a"_s, sessionData(m1, 0))}, {put(u"b"_s, sessionData(m2, 10))}},
         {{u"a"_s, u"none"_s, {}}, {u"b"_s, u"none"_s, {}}}},
        {"an earlier session arriving later flags the later one",
         {{put(u"a"_s, sessionData(m1, 10))}, {put(u"b"_s, sessionData(m1, 0, 20))}},
         {{u"a"_s, u"flagged"_s, u"b"_s}, {u"b"_s, u"none"_s, {}}}},
        {"both in one list, the same start",
         {{put(u"a"_s, sessionData(m1, 0)), put(u"b"_s, sessionData(m1, 0))}},
         {{u"a"_s, u"none"_s, {}}, {u"b"_s, u"flagged"_s, u"a"_s}}},
        {"a session marked as a mistake does not count",
         {{put(u"a"_s, sessionData(m1, 0)), patch(u"a"_s, {{u"resolution"_s, u"mistake"_s}})},
          {put(u"b"_s, sessionData(m1, 10))}},
         {{u"b"_s, u"none"_s, {}}}},
        {"a flagged session does not count, the first one still does",
         {{put(u"a"_s, sessionData(m1, 0))}, {put(u"b"_s, sessionData(m1, 10))}, {put(u"c"_s, sessionData(m1, 20))}},
         {{u"b"_s, u"flagged"_s, u"a"_s}, {u"c"_s, u"flagged"_s, u"a"_s}}},
        {"re-timing into an overlap",
         {{put(u"a"_s, sessionData(m1, 0, 10)), put(u"b"_s, sessionData(m1, 20, 30))},
          {patch(u"b"_s, {{u"started_at"_s, 5 * kMinute}})}},
         {{u"a"_s, u"none"_s, {}}, {u"b"_s, u"flagged"_s, u"a"_s}}},
        {"re-timing the earlier one back over a later one",
         {{put(u"a"_s, sessionData(m1, 0, 10)), put(u"b"_s, sessionData(m1, 20, 30))},
          {patch(u"a"_s, {{u"ended_at"_s, 25 * kMinute}})}},
         {{u"a"_s, u"none"_s, {}}, {u"b"_s, u"flagged"_s, u"a"_s}}},
        {"a resolved session is never flagged again",
         {{put(u"a"_s, sessionData(m1, 10))},
          {put(u"b"_s, sessionData(m1, 20))},
          {patch(u"b"_s, keptBoth)},
          {patch(u"b"_s, {{u"started_at"_s, 15 * kMinute}})},
          {put(u"c"_s, sessionData(m1, 0, 30))}},
         {{u"a"_s, u"flagged"_s, u"c"_s}, {u"b"_s, u"resolved"_s, u"a"_s}, {u"c"_s, u"none"_s, {}}}},
    };
    // The cases reuse the ids a, b and c, so each starts from empty tables; a leftover session
    // would change which ones overlap.
    for (const Case& c : cases) {
        // The demo plant's history goes too, children first.
        for (const char* table : {"phase_pauses", "machine_phases", "machine_sessions"})
            query(u"DELETE FROM "_s + QString::fromLatin1(table));
        for (const QJsonArray& list : c.lists) {
            const Answer answer = backend().applyChanges(list, manager_);
            // A refused upload ends the whole test here, since the expectations below would only
            // report its consequences.
            ASSERT_EQ(answer.status, 200) << c.what << ": " << answer.body.toStdString();
        }
        // A case may list only the sessions that matter to it; the others are not checked.
        for (const Expected& e : c.expected) {
            const auto row =
                query(u"SELECT conflict_status, conflict_with FROM machine_sessions WHERE id = ?"_s, {e.id});
            // Must be fatal, because first() on an empty result is not allowed.
            ASSERT_EQ(row.size(), 1) << c.what;
            EXPECT_EQ(row.first().value(0).toString(), e.status) << c.what << ", session " << e.id.toStdString();
            // A NULL conflict_with reads as an empty string, which equals the empty QString of an
            // expectation without a partner.
            EXPECT_EQ(row.first().value(1).toString(), e.with) << c.what << ", session " << e.id.toStdString();
        }
    }
}

// An event holds the old status, the new one, the user who wrote it and the time. The insert
// counts as a change from no status.
TEST_F(ServerRulesTest, DeliveryEventsRecordTheInsertAndEachStatusChange) {
    const QString client = scalar(u"SELECT id FROM clients ORDER BY sort_order LIMIT 1"_s).toString();
    // The ids in display order, so that at(0) and at(1) are two different statuses whatever their
    // ids are.
    const QStringList statuses = [&] {
        QStringList ids;
        for (const auto& row : query(u"SELECT id FROM delivery_statuses ORDER BY sort_order"_s))
            ids.append(row.value(0).toString());
        return ids;
    }();
    const QString supervisor = backend().tokenOf(u"supervisor"_s);
    // The fatal assertion only leaves the lambda, so the test goes on after a failed upload and
    // later checks may fail as well.
    auto apply = [&](const QJsonObject& c, const QString& token) {
        const Answer answer = backend().applyChanges({c}, token);
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    };
    // Does not look at the deliveries table, so the history can still be read after the delivery
    // is deleted.
    auto events = [&](const QString& delivery) {
        return query(
            u"SELECT from_status_id, to_status_id, changed_by, changed_at FROM delivery_events"
            " WHERE delivery_id = ? ORDER BY changed_at, id"_s,
            {delivery});
    };
    // The change time of 100 is far in the past, so an event carrying it took it from the row and
    // not from the server's clock.
    const QJsonObject truck{{u"client_id"_s, client},
                            {u"scheduled_date"_s, u"2025-03-01"_s},
                            {u"status_id"_s, statuses.at(0)},
                            {u"status_changed_at"_s, 100}};

    apply(change(u"deliveries"_s, u"d-1"_s, u"PUT"_s, truck), manager_);
    apply(change(u"deliveries"_s, u"d-1"_s, u"PATCH"_s,
                 {{u"status_id"_s, statuses.at(1)}, {u"status_changed_at"_s, 200}}),
          supervisor);
    // Names the status the row already has and brings no change time, so it must not add an event.
    apply(change(u"deliveries"_s, u"d-1"_s, u"PATCH"_s, {{u"notes"_s, u"late"_s}, {u"status_id"_s, statuses.at(1)}}),
          supervisor);
    apply(change(u"deliveries"_s, u"d-1"_s, u"DELETE"_s), manager_);
    // Four uploads leave two events: the insert at 100 and the supervisor's change at 200. The
    // note and the delete add none, and the delete leaves the earlier events in place.
    EXPECT_EQ(events(u"d-1"_s), (QList<server::SqlRow>{
                                    {QVariant(), statuses.at(0), userId(u"manager"_s), 100LL},
                                    {statuses.at(0), statuses.at(1), userId(u"supervisor"_s), 200LL},
                                }));

    // Without a status change time the event takes the server's time; a repeated insert adds nothing.
    QJsonObject unstamped = truck;
    unstamped.remove(u"status_changed_at"_s);
    // Taken before the first upload. Together with the clock reading after the query it brackets
    // the time that the server may have used.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    apply(change(u"deliveries"_s, u"d-2"_s, u"PUT"_s, unstamped), manager_);
    apply(change(u"deliveries"_s, u"d-2"_s, u"PUT"_s, unstamped), manager_);
    const auto second = events(u"d-2"_s);
    ASSERT_EQ(second.size(), 1);
    EXPECT_GE(second.first().value(3).toLongLong(), before);
    EXPECT_LE(second.first().value(3).toLongLong(), QDateTime::currentMSecsSinceEpoch());
}

// One device set a truck's status while another, offline, had set it earlier: the later upload wins the
// row, and its writes are in the history after the first device's, the same status set again included.
TEST_F(ServerRulesTest, EveryStatusWriteOfTwoDevicesIsInTheHistoryInTheOrderApplied) {
    const QString client = scalar(u"SELECT id FROM clients ORDER BY sort_order LIMIT 1"_s).toString();
    QStringList statuses;
    for (const auto& row : query(u"SELECT id FROM delivery_statuses ORDER BY sort_order"_s))
        statuses.append(row.value(0).toString());
    const QString supervisor = backend().tokenOf(u"supervisor"_s);
    auto apply = [&](const QJsonObject& c, const QString& token) {
        const Answer answer = backend().applyChanges({c}, token);
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    };
    // Always sends the status together with its change time, as opposed to a change that names the
    // status alone.
    auto status = [&](int which, qint64 at) {
        return QJsonObject{{u"status_id"_s, statuses.at(which)}, {u"status_changed_at"_s, at}};
    };
    apply(change(u"deliveries"_s, u"d-1"_s, u"PUT"_s,
                 {{u"client_id"_s, client},
                  {u"scheduled_date"_s, u"2025-03-01"_s},
                  {u"status_id"_s, statuses.at(0)},
                  {u"status_changed_at"_s, 100}}),
          manager_);
    // Reaches the server first although its time of 300 is later than both times in the queue
    // below.
    apply(change(u"deliveries"_s, u"d-1"_s, u"PATCH"_s, status(1, 300)), supervisor);
    // The offline device's queue: the same status at 200 with a weight, then the next one at 250.
    QJsonObject weighed = status(1, 200);
    weighed.insert(u"weight_tons"_s, 7.5);
    const QJsonObject offline[] = {change(u"deliveries"_s, u"d-1"_s, u"PATCH"_s, weighed),
                                   change(u"deliveries"_s, u"d-1"_s, u"PATCH"_s, status(2, 250))};
    // One upload per queued change, in queue order, so the server judges the second against the
    // row the first has left.
    for (const QJsonObject& queued : offline) apply(queued, manager_);

    const auto events = [&] {
        return query(
            u"SELECT from_status_id, to_status_id, changed_by, changed_at FROM delivery_events"
            " WHERE delivery_id = 'd-1' ORDER BY changed_at, id"_s);
    };
    const QString managerId = userId(u"manager"_s);
    // The queued times 200 and 250 are not after the latest event at 300, so they are recorded as
    // 301 and 302, each one past the event before it. Sorting by changed_at therefore gives the
    // order in which the writes were applied. The third row goes from a status to the same status,
    // because that write brought its own change time.
    EXPECT_EQ(events(), (QList<server::SqlRow>{
                            {QVariant(), statuses.at(0), managerId, 100LL},
                            {statuses.at(0), statuses.at(1), userId(u"supervisor"_s), 300LL},
                            {statuses.at(1), statuses.at(1), managerId, 301LL},
                            {statuses.at(1), statuses.at(2), managerId, 302LL},
                        }));
    // The row takes the last upload, though its device time of 250 is earlier than the 300 it
    // replaces.
    EXPECT_EQ(scalar(u"SELECT status_id FROM deliveries WHERE id = 'd-1'"_s).toString(), statuses.at(2));

    // A replay of what the server holds adds nothing.
    const auto before = events();
    // Sends the same status and the same time of 250 once more, as a device would after losing the
    // answer to its upload.
    apply(offline[1], manager_);
    EXPECT_EQ(events(), before);
}

}  // namespace
}  // namespace tarvesk::test
