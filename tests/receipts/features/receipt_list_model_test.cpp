#include "receipts/features/receipts/receipt_list_model.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace tarvesk {
namespace {

ExpenseReceipt receipt(const QString& id, double amount = 1) {
    ExpenseReceipt r = ExpenseReceipt::create(amount, "EGP", QDate(2026, 3, 5), "", id, "", "", std::nullopt, "",
                                              ReceiptSource::manual);
    r.id = id;
    // The same receipt made a millisecond later must still be the same record.
    r.createdAt = 1'700'000'000'000;
    return r;
}

QList<ExpenseReceipt> listOf(const QStringList& ids) {
    QList<ExpenseReceipt> list;
    for (const QString& id : ids) list << receipt(id);
    return list;
}

QStringList idsOf(const ReceiptListModel& model) {
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row) ids << *model.record(row).id;
    return ids;
}

// Each case: the list before, the list after; the rows kept must follow their receipts without a reset.
TEST(ReceiptListModelTest, ANewListMovesKeptRowsWithTheirReceiptsAndTellsOnlyWhatChanged) {
    const struct {
        QStringList before;
        QStringList after;
    } cases[] = {
        {{"a", "b", "c"}, {"d", "c", "a"}},       // one gone, one new at the top, two moved
        {{"a", "b", "c", "d"}, {"a", "c"}},       // two gone apart
        {{"a", "b"}, {"a", "b", "c", "d"}},       // added at the end
        {{"a", "b", "c"}, {"c", "b", "a"}},       // reversed
        {{"a", "b"}, {}},                          // all gone
        {{}, {"x", "y"}},                          // first fill
    };
    for (const auto& c : cases) {
        ReceiptListModel model;
        model.setRecords(listOf(c.before));
        QList<QPersistentModelIndex> kept;
        for (int row = 0; row < model.rowCount(); ++row) kept << QPersistentModelIndex(model.index(row));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRecords(listOf(c.after));
        EXPECT_EQ(idsOf(model), c.after) << c.before.join(',').toStdString();
        EXPECT_EQ(resets.count(), 0);
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const QString id = c.before[i];
            if (c.after.contains(id)) {
                ASSERT_TRUE(kept[i].isValid()) << id.toStdString();
                EXPECT_EQ(*model.record(kept[i].row()).id, id);
            } else {
                EXPECT_FALSE(kept[i].isValid()) << id.toStdString();
            }
        }
    }
}

TEST(ReceiptListModelTest, AnEditChangesItsRowAloneAndAScatteredOrUnkeyedListResets) {
    ReceiptListModel model;
    model.setRecords(listOf({"a", "b", "c"}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QList<ExpenseReceipt> edited = listOf({"a", "b", "c"});
    edited[1].amount = 99;
    model.setRecords(edited);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().first().value<QModelIndex>().row(), 1);
    EXPECT_EQ(model.record(1).amount, 99);

    // Every other row of a long list gone: too many separate removals, so one reset.
    QStringList many;
    QStringList everyOther;
    for (int i = 0; i < 2 * (ReceiptListModel::kMaxRemovedRuns + 1); ++i) {
        many << QString::number(i);
        if (i % 2 == 0) everyOther << QString::number(i);
    }
    model.setRecords(listOf(many));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    model.setRecords(listOf(everyOther));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(idsOf(model), everyOther);

    // A receipt without id (or twice) has no row to keep.
    QList<ExpenseReceipt> unkeyed = listOf({"0", "2"});
    unkeyed << ExpenseReceipt::create(5, "EGP", QDate(2026, 3, 5), "", "", "", "", std::nullopt, "", ReceiptSource::manual);
    model.setRecords(unkeyed);
    EXPECT_EQ(resets.count(), 2);
    EXPECT_EQ(model.rowCount(), 3);
}

}  // namespace
}  // namespace tarvesk
