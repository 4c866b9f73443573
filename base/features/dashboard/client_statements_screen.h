#pragma once

#include "base/core/dashboard/client_account.h"
#include "base/core/models/client.h"
#include "base/core/models/export_table.h"
#include "base/core/state/async_value.h"
#include "base/core/state/provider_scope.h"
#include "base/core/trucks/plan_rules.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tarvesk {

class ClientAccountList;
class ExportMenuButton;
class ProviderContainer;

// The client statements tab of the accounts screen: the range and the client to show, one card per
// client with its debit, plan totals and day-by-day balance (made only for the clients in view), and
// their export as a workbook or, for a single client, a picture. The range and the client live in their
// providers, not here.
class ClientStatementsScreen : public QWidget {
    Q_OBJECT

public:
    // The shell's common entries for the end of the app bar, made under the bar.
    using BarActions = std::function<QList<QWidget*>(QWidget* bar)>;

    // tabBar: the accounts screen's tabs, shown under the app bar (may be null).
    ClientStatementsScreen(ProviderContainer& container, QWidget* tabBar, BarActions barActions,
                           QWidget* parent = nullptr);

    // "كشوف_العملاء_" and the ISO days of the range's ends.
    static QString baseName(const DayRange& range);
    // One sheet per account, named by its position and the client, as the workbook will keep them.
    static QList<ExportTable> workbookTables(const QList<ClientAccount>& accounts);

    ExportMenuButton* exportMenu() const { return exportMenu_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshChooser();
    void refreshAccounts();
    void refreshExportMenu();
    void setMonth(int monthsBack);
    QCoro::Task<void> pickRange();
    QWidget* accountCard(const ClientAccount& account, QWidget* parent) const;
    int columnSpacing() const;

    ProviderScope scope_;
    DayRange range_{};
    std::optional<QString> chosen_;
    QList<Client> clients_;
    AsyncValue<QList<ClientAccount>> accounts_ = AsyncValue<QList<ClientAccount>>::loading();
    bool ready_ = false;

    ExportMenuButton* exportMenu_;
    QPushButton* rangeChip_;
    QComboBox* chooser_;
    QStackedWidget* views_;
    QLabel* errorText_;
    ClientAccountList* cards_;
    QList<Client> chooserClients_;  // what the chooser's entries were made from
    QList<ClientAccount> shownAccounts_;
    bool shownOnce_ = false;
};

}  // namespace tarvesk
