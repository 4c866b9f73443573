#include "server/demo_seed.h"
#include "server/sql_database.h"
#include "server/store.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QDateTime>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// The demo plant's cook-session history: what the operations tab and the dashboard show on a first run.
class DemoSessionsTest : public test::TempDirTest {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        server::Store store(path(u"demo.sqlite"_s));
        seededAt_ = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(server::DemoSeed::run(store, u"pass"_s).has_value());
    }
    QList<server::SqlRow> query(const QString& sql) {
        server::SqlDatabase db(path(u"demo.sqlite"_s));
        return db.query(sql);
    }
    qlonglong scalar(const QString& sql) { return query(sql).first().value(0).toLongLong(); }

    qint64 seededAt_ = 0;
};

TEST_F(DemoSessionsTest, AMonthOfHistoryTwoRunningCookersAndOnePairForReview) {
    const qint64 day = 24LL * 3600 * 1000;
    EXPECT_GE(scalar(u"SELECT count(DISTINCT production_date) FROM machine_sessions"_s), 30);
    EXPECT_LE(scalar(u"SELECT min(started_at) FROM machine_sessions"_s), seededAt_ - 29 * day);
    EXPECT_GT(scalar(u"SELECT count(*) FROM machine_sessions"_s), 400);
    EXPECT_GT(scalar(u"SELECT count(*) FROM phase_pauses"_s), 20);

    // Running now: the first two cookers, each with exactly one open phase (boiling, drying).
    const auto running = query(
        u"SELECT m.code, p.phase FROM machine_sessions s JOIN machines m ON m.id = s.machine_id"
        " JOIN machine_phases p ON p.session_id = s.id AND p.ended_at IS NULL WHERE s.ended_at IS NULL ORDER BY m.code"_s);
    ASSERT_EQ(running.size(), 2);
    EXPECT_EQ(running[0].value(1).toString(), u"boiling"_s);
    EXPECT_EQ(running[1].value(1).toString(), u"drying"_s);
    EXPECT_EQ(scalar(u"SELECT count(*) FROM machine_phases p JOIN machine_sessions s ON s.id = p.session_id"
                     " WHERE p.ended_at IS NULL AND s.ended_at IS NOT NULL"_s),
              0);

    // One flagged session, started after the one it names, on the same machine.
    const auto flagged = query(
        u"SELECT f.started_at, k.started_at, k.ended_at FROM machine_sessions f JOIN machine_sessions k"
        " ON k.id = f.conflict_with AND k.machine_id = f.machine_id WHERE f.conflict_status = 'flagged'"_s);
    ASSERT_EQ(flagged.size(), 1);
    EXPECT_GT(flagged[0].value(0).toLongLong(), flagged[0].value(1).toLongLong());
    EXPECT_LT(flagged[0].value(0).toLongLong(), flagged[0].value(2).toLongLong());

    // Apart from that pair no two sessions of a machine overlap, so the server flags nothing new.
    EXPECT_EQ(scalar(u"SELECT count(*) FROM machine_sessions a JOIN machine_sessions b ON a.machine_id = b.machine_id"
                     " AND a.id < b.id AND a.started_at < coalesce(b.ended_at, 9e18)"
                     " AND b.started_at < coalesce(a.ended_at, 9e18)"_s),
              1);
}

}  // namespace
}  // namespace tarvesk
