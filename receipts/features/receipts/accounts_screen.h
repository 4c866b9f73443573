#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QStackedWidget;

namespace tarvesk {

class ProviderContainer;

// The two tabs of the accounts screen, sharing the width equally: "الإيصالات" and "كشوف العملاء".
// Each page shows its own under its app bar; the screen keeps them on the same tab.
class AccountsTabBar : public QWidget {
    Q_OBJECT

public:
    explicit AccountsTabBar(QWidget* parent = nullptr);

    int current() const;
    void setCurrent(int index);

signals:
    void chosen(int index);

private:
    QButtonGroup* group_;
};

// The receipts module's tab: the receipts page and the client statements page under one tab bar. It
// opens on the receipts and keeps the chosen page while it stays built; only the tab bar changes it.
class AccountsScreen : public QWidget {
    Q_OBJECT

public:
    using BarActions = std::function<QList<QWidget*>(QWidget* bar)>;

    AccountsScreen(ProviderContainer& container, BarActions barActions, QWidget* parent = nullptr);

    int currentPage() const;
    void showPage(int index);

private:
    QStackedWidget* pages_;
    QList<AccountsTabBar*> tabBars_;
};

}  // namespace tarvesk
