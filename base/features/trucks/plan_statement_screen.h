#pragma once

#include "base/core/state/async_value.h"
#include "base/core/state/provider_scope.h"
#include "base/core/trucks/plan_statement.h"
#include "base/core/models/client.h"
#include "base/core/models/client_plan.h"
#include "base/providers/trucks/truck_providers.h"

#include <QList>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace tarvesk {

class ExportMenuButton;
class PlanStatementList;

// The statement of one client plan: a card per period with trucks, newest first, with its figures and a
// row per truck, made only for the rows in view; money only for users who may see prices.
class PlanStatementScreen : public QWidget {
public:
    PlanStatementScreen(Client client, ClientPlan plan, QWidget* parent);

    // Newest period first; without prices, no plan price and no truck prices.
    static QList<PlanStatement> statements(const PlanBook& book, const ClientPlan& plan, bool canSeePrices);
    // "كشف " + the client's name + " " + the ISO day the statement's period starts.
    static QString baseName(const Client& client, const PlanStatement& statement);
    // The sheet of the statement at that position: "كشف الخطة" alone, else "الفترة " + its number counted
    // from the oldest.
    static QString sheetName(int position, int count);

    // What the screen shows now (for the exports).
    const QList<PlanStatement>& shown() const { return shown_; }
    ExportMenuButton* exportMenu() const { return exportMenu_; }

private:
    // What a refresh shows, worked out on a worker: the statements and their rows.
    struct Body;

    void refresh();
    // Works out the book's statements on a worker, for the latest refresh.
    void work();
    // Shows statements worked out on a worker, with their rows.
    void showBody(Body body, const StatusBook& statuses, bool canSeePrices);
    void refreshExportMenu(const StatusBook& statuses);
    // Shows the text in place of the list (or the list again, for none).
    void showInstead(QWidget* content, int stretch, Qt::Alignment alignment = {});

    ProviderScope scope_;
    Client client_;
    ClientPlan plan_;
    QVBoxLayout* body_;
    ExportMenuButton* exportMenu_;
    PlanStatementList* list_;
    QWidget* content_ = nullptr;  // the loading, error or empty view shown in place of the list
    QList<PlanStatement> shown_;
    QList<DeliveryStatus> statusesShown_;
    bool pricesShown_ = false;
    // Counts the refreshes: statements worked out on a worker are shown only while no newer refresh began.
    quint64 refreshes_ = 0;
    bool workSoon_ = false;  // a work() is due on the next turn
};

}  // namespace tarvesk
