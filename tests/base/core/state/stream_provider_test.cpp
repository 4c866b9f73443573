/*
 * Checks StreamProvider, whose builder receives a sink and pushes events into it. The state is
 * loading until the first event, then holds the latest data or error. The fixture turns QObject
 * name changes into events and counts connections and disconnections, which shows whether each
 * build's source is released. A new build gets a new sink, and the old one stops having any
 * effect.
 */
#include "base/core/state/provider.h"

#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvesk {
namespace {

// Stands in for a database that announces table changes: one QObject per table, whose name change is
// the signal.
struct Tables {
    QHash<QString, std::shared_ptr<QObject>> byName;
    // Creates the table's object on first use, so connecting and changing may come in either order
    // and still meet at the same object.
    QObject& table(const QString& name) {
        auto& object = byName[name];
        if (!object) object = std::make_shared<QObject>();
        return *object;
    }
    // Qt emits objectNameChanged only when the name differs, so a repeated revision for the same
    // table sends no event.
    void change(const QString& name, int revision) { table(name).setObjectName(QString::number(revision)); }
};

class TableRevisionTest : public ::testing::Test {
protected:
    Tables tables;
    int connections = 0;
    int disconnections = 0;
    // Connects one build to one table. The sink is copied into the slot, and the dispose callback
    // undoes the connection.
    void follow(Ref& ref, const StreamSink<int>& sink, const QString& name) {
        ++connections;
        const auto connection = QObject::connect(&tables.table(name), &QObject::objectNameChanged,
                                                 [sink](const QString& revision) { sink.add(revision.toInt()); });
        ref.onDispose([this, connection] {
            ++disconnections;
            // The table objects belong to the fixture and outlive the container, so without this
            // an old build would keep receiving changes.
            QObject::disconnect(connection);
        });
    }

    const ProviderFamily<StreamProvider<int>, QString> tableRevision = StreamProvider<int>::family<QString>(
        "tableRevision", [this](Ref& ref, StreamSink<int> sink, const QString& name) { follow(ref, sink, name); });
};

TEST_F(TableRevisionTest, IsLoadingUntilTheFirstEventThenFollowsTheSource) {
    ProviderContainer container;
    std::vector<AsyncValue<int>> seen;
    // Fires immediately, so the loading state is recorded as the first entry, ahead of the events.
    const auto subscription = container.listen(
        tableRevision(QStringLiteral("machines")), [&](const AsyncValue<int>& next) { seen.push_back(next); }, true);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_TRUE(seen[0].isLoading());

    tables.change("machines", 1);
    tables.change("machines", 2);
    tables.change("trucks", 9);  // another member
    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[1], AsyncValue<int>::data(1));
    EXPECT_EQ(seen[2], AsyncValue<int>::data(2));
}

TEST_F(TableRevisionTest, AWatcherRebuildsOnEveryEventOfItsMemberOnly) {
    int builds = 0;
    const auto machineCount = FutureProvider<int>("machineCount", [&](Ref& ref) -> QCoro::Task<int> {
        ++builds;
        // The watched value is ignored; the call is there for the dependency, so each new revision
        // runs the query again.
        ref.watch(tableRevision(QStringLiteral("machines")));
        co_return builds;
    });
    ProviderContainer container;
    const auto subscription = container.listen(machineCount, [](const AsyncValue<int>&) {});
    EXPECT_EQ(builds, 1);
    tables.change("machines", 1);
    EXPECT_EQ(builds, 2);
    tables.change("trucks", 1);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(container.read(machineCount).value(), 2);
}

TEST_F(TableRevisionTest, ARebuildTearsTheOldSourceDownAndDisposalEndsIt) {
    // Held in an optional so that the test can end the container early and then change the table
    // once more.
    std::optional<ProviderContainer> container(std::in_place);
    int calls = 0;
    const auto subscription =
        container->listen(tableRevision(QStringLiteral("machines")), [&](const AsyncValue<int>&) { ++calls; });
    // The listened provider reconnects at once: two connections, one of them released. Loading
    // follows loading, so calls stays 0 until the event below.
    container->invalidate(tableRevision(QStringLiteral("machines")));
    EXPECT_EQ(connections, 2);
    EXPECT_EQ(disconnections, 1);

    tables.change("machines", 1);
    EXPECT_EQ(calls, 1);  // one live source, one event
    container.reset();
    EXPECT_EQ(disconnections, 2);
    tables.change("machines", 2);
    EXPECT_EQ(calls, 1);
}

TEST(StreamProviderTest, AnErrorEventBecomesTheStateAndASinkOutlivingItsBuildIsInert) {
    std::optional<StreamSink<int>> kept;
    // Each build overwrites kept with its own sink, so the copy taken below remains tied to the
    // first build.
    const auto feed = StreamProvider<int>("feed", [&](Ref&, StreamSink<int> sink) { kept = sink; });
    ProviderContainer container;
    const auto subscription = container.listen(feed, [](const AsyncValue<int>&) {});
    const StreamSink<int> first = *kept;

    first.add(1);
    first.addError(std::make_exception_ptr(std::runtime_error("stream broke")));
    EXPECT_TRUE(container.read(feed).hasError());
    EXPECT_EQ(container.read(feed).errorMessage(), "stream broke");

    container.invalidate(feed);
    EXPECT_FALSE(first.isActive());
    first.add(5);  // from the previous build: dropped
    // The dropped 5 leaves the new build without an event, and the earlier error has not been
    // carried over.
    EXPECT_TRUE(container.read(feed).isLoading());
    kept->add(6);
    EXPECT_EQ(container.read(feed).value(), 6);
}

TEST(StreamProviderTest, AnOverrideValueIsOneEventAtOnce) {
    // The builder never sends anything, so the value 3 can only come from the override.
    const auto feed = StreamProvider<int>("feed", [](Ref&, StreamSink<int>) {});
    ProviderContainer container({feed.overrideWithValue(3)});
    EXPECT_EQ(container.read(feed), AsyncValue<int>::data(3));
    EXPECT_EQ(test::await(container.future(feed)), 3);
}

}  // namespace
}  // namespace tarvesk
