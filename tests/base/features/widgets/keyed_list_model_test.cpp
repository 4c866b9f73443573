#include "base/features/widgets/keyed_list_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace tarvesk {
namespace {

struct Item {
    QString key;
    int value = 0;
    bool operator==(const Item&) const = default;
};

// What a new list told the views: rows changed, and whether it came as a reset or as rows that went or came.
struct Told {
    QList<int> changed;
    int resets = 0;
    int removed = 0;
    int inserted = 0;
    int moved = 0;
};

Told setAndTell(KeyedListModel<Item>& model, const QList<Item>& next) {
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&model, &QAbstractItemModel::layoutChanged);
    model.setRecords(next);
    Told told{{}, int(resets.size()), int(removed.size()), int(inserted.size()), int(moved.size())};
    for (const QList<QVariant>& signal : changed) told.changed << signal.at(0).toModelIndex().row();
    return told;
}

// A list of the same keys in the same order tells only the rows whose records changed; one whose keys do
// not tell the rows apart is still a reset, and a reordered one still moves its rows.
TEST(KeyedListModelTest, TheSameKeysInTheSameOrderTellOnlyTheChangedRows) {
    struct Case {
        const char* what;
        QList<Item> first;
        QList<Item> next;
        QList<int> changed;
        int resets;
        int moved;
    };
    const QList<Case> cases = {
        {"one record changed in place", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 20}, {"c", 3}}, {1}, 0, 0},
        {"nothing changed", {{"a", 1}, {"b", 2}}, {{"a", 1}, {"b", 2}}, {}, 0, 0},
        {"a repeated key", {{"a", 1}, {"a", 2}}, {{"a", 1}, {"a", 3}}, {}, 1, 0},
        {"an empty key", {{"", 1}, {"b", 2}}, {{"", 5}, {"b", 2}}, {}, 1, 0},
        {"the same keys reordered", {{"a", 1}, {"b", 2}, {"c", 3}}, {{"c", 3}, {"a", 1}, {"b", 2}}, {}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyedListModel<Item> model([](const Item& item) { return item.key; },
                                   [](const Item& item) { return QString::number(item.value); });
        model.setRecords(c.first);
        const Told told = setAndTell(model, c.next);
        EXPECT_EQ(told.changed, c.changed);
        EXPECT_EQ(told.resets, c.resets);
        EXPECT_EQ(told.moved, c.moved);
        EXPECT_EQ(told.removed, 0);
        EXPECT_EQ(told.inserted, 0);
        EXPECT_EQ(model.records(), c.next);
    }
}

}  // namespace
}  // namespace tarvesk
