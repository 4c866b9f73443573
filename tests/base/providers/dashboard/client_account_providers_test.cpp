/*
 * Checks the providers behind the client accounts: the date range, the chosen client and the list
 * of accounts built from both. Each test starts from the same clients, trucks and single priced
 * plan in the database, then changes a provider or a row and waits for the accounts to follow.
 * Updates arrive some time after the change, so the tests wait for the expected state before they
 * look at details.
 */
#include "base/providers/dashboard/client_account_providers.h"

#include "base/providers/reference/reference_lists.h"
#include "tests/base/providers/trucks/trucks_session.h"

#include <gtest/gtest.h>

namespace tarvesk {
namespace {

// Takes yyyy-MM-dd; other text gives an invalid date rather than an error.
QDate day(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// "Now" is Wednesday 2026-03-11 on the server clock.
class ClientAccountProvidersTest : public test::TrucksSession {
protected:
    // All starting rows are written before open(), so the first read of the providers already
    // finds them.
    void SetUp() override {
        TrucksSession::SetUp();
        plantStatuses();
        mill_ = client(QString::fromUtf8("مطحن النور"), 1);
        bakery_ = client(QString::fromUtf8("مخبز الأمل"), 2);
        idle_ = client(QString::fromUtf8("عميل بلا عربيات"), 3);
        const QString plan = this->plan(mill_, "tons", 100, "2026-01-01");
        // Only the mill gets a plan and a price; the bakery's trucks stay without one, which the
        // unpriced count relies on.
        exec("INSERT INTO plan_prices (id, price_per_ton, created_at) VALUES (?, 300, 1)", {plan});
        truck(mill_, "2026-03-02", "s-done", 10.0, 1);
        truck(mill_, "2026-03-03", "s-cancel", 10.0, 2);
        truck(mill_, "2026-03-04", "s-new", 10.0, 3);
        truck(mill_, "2026-04-01", "s-done", 10.0, 4);  // in a plan period that touches March, but after it
        // Its id is kept so that a test can move this truck to the final status later.
        waiting_ = truck(bakery_, "2026-03-05", "s-loading", 6.0, 5);
        truck(bakery_, "2026-03-09", "s-done", 4.0, 6);
        open();
    }

    QList<ClientAccount> accounts() { return test::await(container().future(clientAccountsProvider)); }
    // The accounts once they have settled on what the test expects.
    bool accountsAre(const QStringList& clientIds) {
        return test::spinUntil([&] {
            const AsyncValue<QList<ClientAccount>> value = container().read(clientAccountsProvider);
            // A reload may still carry the earlier value while it is loading, so a value counts
            // only once loading is over.
            if (!value.hasValue() || value.isLoading()) return false;
            QStringList ids;
            for (const ClientAccount& a : value.value()) ids << a.client().id;
            // Compares the order as well as the ids.
            return ids == clientIds;
        });
    }
    // nullopt chooses no client, which brings back the accounts of all clients with loaded trucks.
    void choose(const std::optional<QString>& id) { container().read(accountClientProvider.notifier())->choose(id); }

    QString mill_;
    QString bakery_;
    QString idle_;
    QString waiting_;
};

// One month back from January 2025 crosses into December 2024. One back from 31 March 2024 must
// land in February, which has no 31st and ends on the 29th in a leap year. Fourteen back from
// March 2026 is a year to March 2025 and two more months to January.
TEST(AccountRangeMonthTest, AWholeCalendarMonthCountedBack) {
    const struct {
        const char* today;
        int back;
        const char* first;
        const char* last;
    } cases[] = {
        {"2025-01-10", 0, "2025-01-01", "2025-01-31"},
        {"2025-01-10", 1, "2024-12-01", "2024-12-31"},
        {"2024-03-31", 1, "2024-02-01", "2024-02-29"},
        {"2026-03-11", 14, "2025-01-01", "2025-01-31"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccountRangeNotifier::month(day(c.today), c.back), (DayRange{day(c.first), day(c.last)}))
            << c.today << " back " << c.back;
    }
}

TEST_F(ClientAccountProvidersTest, TheRangeStartsAtTheServerMonthAndKeepsWhatIsSet) {
    EXPECT_EQ(container().read(accountRangeProvider), (DayRange{day("2026-03-01"), day("2026-03-31")}));
    EXPECT_EQ(container().read(accountClientProvider), std::nullopt);
    container().read(accountRangeProvider.notifier())->set(DayRange{day("2026-03-09"), day("2026-04-02")});
    EXPECT_EQ(container().read(accountRangeProvider), (DayRange{day("2026-03-09"), day("2026-04-02")}));
    // This range starts after the mill's truck of 2 March and takes in the one of 1 April, while
    // the bakery's truck of 9 March falls on its first day. Both clients therefore still have an
    // account, but the mill's holds another day than in March.
    ASSERT_TRUE(accountsAre({mill_, bakery_}));
    const QList<ClientAccount> list = accounts();
    ASSERT_EQ(list[0].days().size(), 1);
    EXPECT_EQ(list[0].days()[0].date, day("2026-04-01"));
    EXPECT_EQ(list[1].days()[0].date, day("2026-03-09"));
}

TEST_F(ClientAccountProvidersTest, AllClientsWithLoadedTrucksOrTheChosenOneEvenEmpty) {
    QList<ClientAccount> list = accounts();
    ASSERT_EQ(list.size(), 2);  // the idle client has no account
    EXPECT_EQ(list[0].client().id, mill_);
    ASSERT_EQ(list[0].days().size(), 1);  // neither cancelled, nor waiting, nor April's truck
    EXPECT_EQ(list[0].days()[0].date, day("2026-03-02"));
    EXPECT_DOUBLE_EQ(list[0].value(), 3000);  // 10 t at the plan's 300
    EXPECT_EQ(list[1].client().id, bakery_);
    // The bakery's one loaded truck has no plan price, so it is counted as unpriced.
    EXPECT_EQ(list[1].unpriced(), 1);

    choose(idle_);
    ASSERT_TRUE(accountsAre({idle_}));
    EXPECT_TRUE(accounts()[0].days().isEmpty());
    choose(bakery_);
    ASSERT_TRUE(accountsAre({bakery_}));
    EXPECT_EQ(accounts()[0].trucks(), 1);

    // A truck reaching its final status enters the statement.
    exec("UPDATE deliveries SET status_id = 's-done' WHERE id = ?", {waiting_});
    // value(0) gives a default account when the list is empty, so polling cannot read past its
    // end.
    ASSERT_TRUE(test::spinUntil([&] {
        const AsyncValue<QList<ClientAccount>> value = container().read(clientAccountsProvider);
        return value.hasValue() && !value.isLoading() && value.value().value(0).trucks() == 2;
    }));
    // The 6 tons that were waiting and the 4 already loaded.
    EXPECT_DOUBLE_EQ(accounts()[0].tons(), 10);
}

TEST_F(ClientAccountProvidersTest, AChosenClientThatLeavesTheListIsNoLongerChosen) {
    (void)test::await(container().future(clientsProvider));
    // The client list was loaded first, so the removal below is a change from a list that held the
    // bakery.
    choose(bakery_);
    ASSERT_TRUE(accountsAre({bakery_}));

    exec("UPDATE clients SET deleted_at = 1 WHERE id = ?", {bakery_});
    ASSERT_TRUE(test::spinUntil([&] { return !container().read(accountClientProvider).has_value(); }));
    // With the choice gone the list covers all clients again, and only the mill is left with a
    // loaded truck in March.
    EXPECT_TRUE(accountsAre({mill_}));

    // A change of the list that keeps the chosen client keeps the choice.
    choose(mill_);
    exec("UPDATE clients SET name_ar = ? WHERE id = ?", {QString::fromUtf8("مطحن النور الجديد"), mill_});
    // Waits until the new name is in the list. Checking the choice right after the update could
    // pass before the change had arrived.
    ASSERT_TRUE(test::spinUntil([&] {
        const QList<Client> listed = container().read(clientsProvider).valueOrNull().value_or(QList<Client>());
        return !listed.isEmpty() && listed.first().nameAr.endsWith(QString::fromUtf8("الجديد"));
    }));
    EXPECT_EQ(container().read(accountClientProvider), std::optional<QString>(mill_));
}

}  // namespace
}  // namespace tarvesk
