#pragma once

#include "base/core/sessions/session_alerts.h"
#include "base/core/state/async_value.h"
#include "base/core/state/provider_scope.h"
#include "base/core/state/subscription.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/export_table.h"
#include "base/core/models/machine.h"
#include "base/features/stopwatch/session_visuals.h"

#include <QDate>
#include <QFrame>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tarvesk {

class ExportMenuButton;

// Any exported table as an on-screen grid: bordered cells as wide as their widest text, the header row
// bold on the primary container colour, a running cell on the tertiary container colour.
class SheetTable : public QFrame {
    Q_OBJECT

public:
    explicit SheetTable(const ExportTable& table, QWidget* parent = nullptr);

    // The shown text of a cell (row 0 is the header row); empty past a short row.
    QString cellText(int row, int column) const;
    int rowCount() const { return rows_; }
    int columnCount() const { return columns_; }

private:
    int rows_ = 0;
    int columns_ = 0;
};

// The running sheet of the cookers for one production day, with every session of that day below it;
// reached from the operations tab. With "export" the day goes out as a workbook or a picture.
class DailySheetScreen : public QWidget {
    Q_OBJECT

public:
    explicit DailySheetScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The sheet as shown; none before the day's sessions load.
    const std::optional<ExportTable>& sheet() const { return sheet_; }

private:
    void watchDay(const QDate& day);
    void refresh();
    void rebuildBody();
    QWidget* sessionTile(const CookSession& session, qint64 now, QWidget* parent);
    QCoro::Task<void> chooseDay();
    QString fileBase() const;
    QDate today() const;

    ProviderScope scope_;
    std::optional<LiveNow> now_;
    std::optional<UserNames> names_;
    Subscription daySubscription_;
    QDate day_;
    AsyncValue<QList<CookSession>> sessions_;
    QList<Machine> machines_;
    MachinesById machinesById_;
    int startHour_ = 7;
    std::optional<ExportTable> sheet_;

    ExportMenuButton* exportMenu_ = nullptr;
    QToolButton* previous_ = nullptr;
    QPushButton* calendar_ = nullptr;
    QPushButton* todayButton_ = nullptr;
    QToolButton* next_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace tarvesk
