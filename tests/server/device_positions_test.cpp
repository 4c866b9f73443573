#include "server/device_positions.h"
#include "server/store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace tarvesk::test {
namespace {

using namespace Qt::Literals::StringLiterals;

// Positions written across compactions: each device keeps its newest eight, whatever was written before,
// and a device unseen for longer than the window is forgotten.
TEST(DevicePositionsTest, EachDeviceKeepsItsNewestAndTheUnseenAreForgotten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    server::Store store(dir.filePath(u"server.db"_s));
    server::DevicePositions positions;
    auto persist = [&](qint64 nowMs) {
        return store.locked([&](server::SqlDatabase& db) { return positions.persist(db, nowMs); });
    };

    for (qint64 op = 1; op <= 5; ++op) positions.hold(u"user/a"_s, op);
    positions.hold(u"user/b"_s, 3);
    positions.hold(u"user/old"_s, 2);
    persist(1000);
    for (qint64 op = 6; op <= 12; ++op) positions.hold(u"user/a"_s, op);
    positions.hold(u"user/b"_s, 3);

    const qint64 later = 1000 + server::DevicePositions::kForgetAfterMs / 2;
    EXPECT_EQ(persist(later), (QList<qint64>{2, 3, 5, 6, 7, 8, 9, 10, 11, 12}));

    positions.hold(u"user/a"_s, 12);
    positions.hold(u"user/b"_s, 3);
    EXPECT_EQ(persist(1000 + server::DevicePositions::kForgetAfterMs + 1), (QList<qint64>{3, 6, 7, 8, 9, 10, 11, 12}));
}

}  // namespace
}  // namespace tarvesk::test
