#include "base/core/errors/app_errors.h"
#include "base/core/trucks/truck_import_rules.h"
#include "base/providers/session/session_values.h"
#include "base/providers/trucks/truck_import_seams.h"
#include "base/providers/trucks/truck_week_notifier.h"
#include "tests/base/providers/trucks/trucks_session.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

ImportedTruck row(const QString& client, const QDate& date, ImportedKind kind = ImportedKind::open,
                  std::optional<QString> statusName = std::nullopt) {
    ImportedTruck truck;
    truck.clientName = client;
    truck.date = date;
    truck.kind = kind;
    truck.statusName = std::move(statusName);
    truck.notes = QStringLiteral("n");
    truck.plate = QStringLiteral("p");
    return truck;
}

QCoro::Task<TruckImport> give(TruckImport table) { co_return table; }

// A reader of the tests' own: whatever file it is given, the rows it was made with.
TruckImportReader readerOf(const TruckImport& table) {
    return [table](PickedImportFile, ImportStatusNames) { return give(table); };
}

class TruckImportTest : public test::TrucksSession {
protected:
    void SetUp() override {
        TrucksSession::SetUp();
        plantStatuses();
        ahmed_ = client(QString::fromUtf8("أحمد"), 3);
    }

    std::shared_ptr<TruckWeekNotifier> week() { return container().read(truckWeekProvider.notifier()); }

    // Through the seam, as the trucks screen reads a file.
    TruckImport read(const TruckImport& table) {
        open({truckImportReaderProvider.overrideWithValue(readerOf(table))});
        const ImportStatusNames names = test::await(week()->statusNames());
        return test::await(container().read(truckImportReaderProvider)(PickedImportFile{"week.xlsx", {}}, names));
    }

    QString ahmed_;
};

TEST_F(TruckImportTest, TenRowsThreeRecordedAndOneNewClientThenASecondRunAddsNothing) {
    for (int n = 0; n < 3; ++n) truck(ahmed_, "2026-03-07", "s-new");
    TruckImport table;
    for (int n = 0; n < 5; ++n) table.trucks.append(row(QString::fromUtf8("أحمد"), QDate(2026, 3, 7)));
    table.trucks.append(row(QString::fromUtf8("  أحمد "), QDate(2026, 3, 8), ImportedKind::done));
    table.trucks.append(row(QString::fromUtf8("أحمد"), QDate(2026, 3, 8), ImportedKind::cancelled));
    for (int n = 0; n < 3; ++n) table.trucks.append(row(QString::fromUtf8("كريم  علي"), QDate(2026, 3, 9)));
    table.trucks[9].clientName = QString::fromUtf8("كريم علي ");  // one client, however it is spaced

    const TruckImport read = this->read(table);
    EXPECT_EQ(test::await(week()->unknownClients(read)), QStringList{QString::fromUtf8("كريم  علي")});
    const ImportOutcome first = test::await(week()->importTrucks(read, true));
    EXPECT_EQ(first.message(), QString::fromUtf8("تم استيراد 7 عربية · 3 كانت مسجلة · عملاء جدد: 1"));
    EXPECT_EQ(liveTrucks(), 10);
    EXPECT_EQ(count("SELECT count(*) FROM deliveries WHERE scheduled_date = '2026-03-08' AND status_id = 's-done'"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM deliveries WHERE scheduled_date = '2026-03-08' AND status_id = 's-cancel'"),
              1);
    EXPECT_EQ(count("SELECT sort_order FROM clients WHERE name_ar = ?", {QString::fromUtf8("كريم  علي")}), 4);

    const ImportOutcome second = test::await(week()->importTrucks(read, true));
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.alreadyThere, 10);
    EXPECT_TRUE(second.createdClients.isEmpty());
    EXPECT_EQ(liveTrucks(), 10);
}

// The database refuses a truck late in a long import, after 500 were counted in: none of its trucks is
// written, the counts heard stop short of the whole, the new client (a write of its own before the trucks) stays, and the
// same import goes through whole once the refusal is gone.
TEST_F(TruckImportTest, ATruckRefusedLateInALongImportLeavesNoneOfItsTrucks) {
    truck(ahmed_, "2026-03-07", "s-new");
    exec("CREATE TRIGGER refuse_truck BEFORE INSERT ON ps_data__deliveries "
         "WHEN json_extract(NEW.data, '$.truck_plate') = 'refused' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    TruckImport table;
    for (int n = 0; n < 600; ++n) {
        table.trucks.append(row(QString::fromUtf8(n % 2 ? "أحمد" : "كريم"), QDate(2026, 3, 8).addDays(n % 5)));
        table.trucks.last().plate = n == 599 ? QStringLiteral("refused") : QStringLiteral("p%1").arg(n);
    }
    open();
    QList<std::pair<qsizetype, qsizetype>> heard;
    const WriteCount counting = [&heard](qsizetype done, qsizetype total) { heard.append({done, total}); };
    EXPECT_THROW(test::await(week()->importTrucks(table, true, counting)), std::exception);
    EXPECT_EQ(liveTrucks(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM ps_crud WHERE data LIKE '%\"deliveries\"%'"), 1);
    ASSERT_FALSE(heard.isEmpty());
    test::spin(20);  // any count still on its way from the database's thread
    EXPECT_EQ(heard.first(), (std::pair<qsizetype, qsizetype>{0, 600}));
    for (const auto& [done, total] : heard) EXPECT_LT(done, total);
    EXPECT_EQ(count("SELECT count(*) FROM clients WHERE name_ar = ?", {QString::fromUtf8("كريم")}), 1);

    exec("DROP TRIGGER refuse_truck");
    heard.clear();
    const ImportOutcome outcome = test::await(week()->importTrucks(table, true, counting));
    EXPECT_EQ(outcome.added, 600);
    EXPECT_TRUE(outcome.createdClients.isEmpty());
    EXPECT_EQ(liveTrucks(), 601);
    EXPECT_EQ(heard.last(), (std::pair<qsizetype, qsizetype>{600, 600}));
    EXPECT_TRUE(heard.contains(std::pair<qsizetype, qsizetype>{250, 600}));
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
}

TEST_F(TruckImportTest, RowsWithoutAUsableStatusAreCountedAndReported) {
    exec("UPDATE delivery_statuses SET active = 0 WHERE id = 's-done'");
    TruckImport table;
    table.trucks = {row(QString::fromUtf8("أحمد"), QDate(2026, 3, 7), ImportedKind::done),
                    row(QString::fromUtf8("أحمد"), QDate(2026, 3, 7), ImportedKind::done,
                        QString::fromUtf8("جاري التحميل")),  // its own word wins over its kind
                    row(QString::fromUtf8("أحمد"), QDate(2026, 3, 8), ImportedKind::open, QString::fromUtf8("تم"))};
    const TruckImport read = this->read(table);
    EXPECT_EQ(test::await(week()->missingStatusKinds(read)), QList<ImportedKind>{ImportedKind::done});

    const ImportOutcome outcome = test::await(week()->importTrucks(read, false));
    EXPECT_EQ(outcome.added, 2);
    EXPECT_EQ(outcome.withoutStatus, 1);
    EXPECT_EQ(outcome.message(), QString::fromUtf8("تم استيراد 2 عربية · لم تُستورد 1 عربية بلا حالة مناسبة"));
    EXPECT_EQ(count("SELECT count(*) FROM deliveries WHERE status_id = 's-loading'"), 1);
    // The inactive final status's word fell back to the row's kind: open.
    EXPECT_EQ(count("SELECT count(*) FROM deliveries WHERE scheduled_date = '2026-03-08' AND status_id = 's-new'"), 1);
}

TEST_F(TruckImportTest, WithoutManageUnknownClientsAreSkippedByName) {
    TruckImport table;
    table.trucks = {row("Ahmed", QDate(2026, 3, 7)), row("ahmed ", QDate(2026, 3, 7)), row("Mona", QDate(2026, 3, 8))};
    const TruckImport read = this->read(table);
    const QStringList unknown = test::await(week()->unknownClients(read));
    EXPECT_EQ(unknown, (QStringList{"Ahmed", "Mona"}));
    // Two written forms of one unknown key: still nothing to import.
    EXPECT_FALSE(TruckImportRules::canImport(read, unknown, false));
    EXPECT_TRUE(TruckImportRules::canImport(read, unknown, true));

    const ImportOutcome outcome = test::await(week()->importTrucks(read, false));
    EXPECT_EQ(outcome.added, 0);
    EXPECT_EQ(outcome.skippedClients, (QStringList{"Ahmed", "Mona"}));
    EXPECT_EQ(count("SELECT count(*) FROM clients"), 1);
    EXPECT_EQ(liveTrucks(), 0);
}

TEST_F(TruckImportTest, AnEmptyImportReadsNothingAndTheEntryIsOffWithoutAFileDialog) {
    open();
    EXPECT_FALSE(container().read(truckImportAvailableProvider));
    EXPECT_EQ(test::await(week()->importTrucks(TruckImport{}, true)), ImportOutcome{});
}

// Trucks of days the device does not hold are invisible to the duplicate check: importing them would
// report success, drop them from the device after the upload and double them on a second import.
TEST_F(TruckImportTest, RowsBeforeTheDevicesWindowWaitForTheOlderData) {
    const QDate today(2026, 3, 11);  // the session's clock
    const QDate start = TruckImportRules::windowStart(today);
    EXPECT_EQ(start, today.addDays(-178));
    TruckImport table;
    table.trucks = {row(QString::fromUtf8("أحمد"), start.addDays(-1)), row(QString::fromUtf8("أحمد"), start),
                    row(QString::fromUtf8("عميل جديد"), today)};

    bool older = false;
    SessionControls controls;
    controls.loadOlderData = [&older] { return older; };
    open({sessionControlsProvider.overrideWithValue(std::optional<SessionControls>(controls))});
    EXPECT_EQ(test::await(week()->rowsBeforeWindow(table)), (RowsBeforeWindow{1, start}));
    try {
        test::await(week()->importTrucks(table, true));
        ADD_FAILURE() << "imported rows the device cannot check";
    } catch (const UserMessage& refusal) {
        EXPECT_EQ(refusal.message(), TruckWeekNotifier::olderRowsText());
    }
    EXPECT_EQ(liveTrucks(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM clients"), 1);  // no client created either

    // With the older data on, the old trucks are on the device and the check holds for them.
    older = true;
    EXPECT_EQ(test::await(week()->rowsBeforeWindow(table)).count, 0);
    EXPECT_EQ(test::await(week()->importTrucks(table, true)).added, 3);
    const ImportOutcome again = test::await(week()->importTrucks(table, true));
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.alreadyThere, 3);
    EXPECT_EQ(liveTrucks(), 3);
}

}  // namespace
}  // namespace tarvesk
