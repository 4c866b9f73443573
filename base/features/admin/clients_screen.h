#pragma once

#include "base/core/models/client.h"
#include "base/core/models/client_plan.h"
#include "base/core/state/provider_scope.h"
#include "base/features/admin/admin_page.h"
#include "base/features/admin/async_list_body.h"
#include "base/providers/trucks/truck_providers.h"

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>

#include <optional>

namespace tarvesk {

class ProviderContainer;

// The plant's clients and their delivery plans: add and edit clients, switch them off for the trucks
// screen, and add, edit and remove plans with their price per ton where prices are visible. Each plan
// row shows its latest period's progress and opens the plan's statement.
class ClientsScreen : public AdminPage {
    Q_OBJECT

public:
    ClientsScreen(ProviderContainer& container, QWidget* parent);

    static QString planSummary(const ClientPlan& plan);
    // None while the plan book is not loaded.
    static std::optional<QString> planState(const ClientPlan& plan, const std::optional<PlanBook>& book,
                                            bool canSeePrices);

private:
    // What a client's card shows besides the client: its plans and their progress.
    QString look(const Client& client) const;
    // What the height of a client's card depends on.
    QString shape(const Client& client) const;
    QWidget* card(const Client& client, QWidget* parent);
    QCoro::Task<void> setActive(Client client, bool on);
    QCoro::Task<void> edit(std::optional<Client> client);
    QCoro::Task<void> editPlan(Client client, std::optional<ClientPlan> plan);
    QCoro::Task<void> removePlan(Client client, ClientPlan plan);
    void openStatement(const Client& client, const ClientPlan& plan);

    ProviderScope scope_;
    AsyncListBody<Client> list_;
    QList<ClientPlan> plans_;
    QHash<QString, QList<ClientPlan>> plansOf_;
    std::optional<PlanBook> book_;
    bool canSeePrices_ = false;
    double tonsPerTruck_ = 8.5;
};

}  // namespace tarvesk
