#pragma once

#include "base/core/dashboard/client_account.h"
#include "base/core/state/provider.h"
#include "base/core/trucks/plan_rules.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// The days of the client statements, both ends included. Starts at the current month of the server
// clock and keeps the last range set for the rest of the session.
class AccountRangeNotifier : public Notifier<DayRange> {
public:
    DayRange build(Ref& ref);

    void set(DayRange range);

    // The whole calendar month that lies monthsBack months before the month of day.
    static DayRange month(const QDate& day, int monthsBack = 0);
};

// The client whose statement is shown; none for all clients. A client that leaves the client list
// (deleted) is no longer chosen: its statement would only ever come out empty.
class AccountClientNotifier : public Notifier<std::optional<QString>> {
public:
    std::optional<QString> build(Ref& ref);

    void choose(std::optional<QString> clientId);
};

inline const auto accountRangeProvider = NotifierProvider<AccountRangeNotifier>("accountRange");
inline const auto accountClientProvider = NotifierProvider<AccountClientNotifier>("accountClient");

namespace detail {
QCoro::Task<QList<ClientAccount>> clientAccountsOf(Ref& ref);
}  // namespace detail

// The statements of the range: the chosen client's even when it has no day, else every client's that
// has at least one day, in client order.
inline const auto clientAccountsProvider =
    FutureProvider<QList<ClientAccount>>("clientAccounts", &detail::clientAccountsOf);

}  // namespace tarvesk
