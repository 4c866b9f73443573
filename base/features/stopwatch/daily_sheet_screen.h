#pragma once

#include "base/core/sessions/session_alerts.h"
#include "base/core/state/async_value.h"
#include "base/core/state/provider_scope.h"
#include "base/core/state/subscription.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/export_table.h"
#include "base/core/models/machine.h"
#include "base/features/stopwatch/session_tile_list.h"
#include "base/features/widgets/live_now.h"
#include "base/features/widgets/user_names.h"

#include <QDate>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tarvesk {

class ExportMenuButton;

// Any exported table as an on-screen grid: bordered cells as wide as their widest text, the header row
// bold on the primary container colour, a running cell on the tertiary container colour. The first
// column stands still at the start side while the others scroll sideways when wider than the room.
class SheetTable : public QFrame {
    Q_OBJECT

public:
    explicit SheetTable(const ExportTable& table, QWidget* parent = nullptr);

    // Shows another table: a table of the same size updates its cells in place, keeping the scroll.
    void setTable(const ExportTable& table);

    // The shown text of a cell (row 0 is the header row); empty past a short row.
    QString cellText(int row, int column) const;
    int rowCount() const { return rows_; }
    int columnCount() const { return columns_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    void build();
    void fill(const ExportTable& table);
    void fitSideways();

    int rows_ = 0;
    int columns_ = 0;
    QFrame* fixed_;
    QGridLayout* fixedGrid_;
    QScrollArea* sideways_;
    QFrame* moving_ = nullptr;
    QGridLayout* movingGrid_ = nullptr;
    QList<QLabel*> cells_;  // row by row, the header row first
};

// The running sheet of the cookers for one production day, with every session of that day below it;
// reached from the operations tab. With "export" the day goes out as a workbook or a picture. The
// parts are made once and updated in place, so a tick keeps the scroll positions and the rows.
class DailySheetScreen : public QWidget {
    Q_OBJECT

public:
    explicit DailySheetScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The sheet as shown; none before the day's sessions load.
    const std::optional<ExportTable>& sheet() const { return sheet_; }

private:
    void watchDay(const QDate& day);
    void refresh();
    void showBody(const QList<CookSession>& sessions, qint64 now);
    void showState();
    void showNotes(const QStringList& notes);
    void showTiles(const QList<CookSession>& sessions, qint64 now);
    SessionTileLook look(const CookSession& session, qint64 now) const;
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

    QWidget* stateView_ = nullptr;  // loading or the failure, centred
    QLabel* state_ = nullptr;
    QWidget* dataView_ = nullptr;   // the sheet and the list
    QLabel* intro_ = nullptr;
    SheetTable* table_ = nullptr;
    QVBoxLayout* notes_ = nullptr;
    QList<QLabel*> noteLines_;
    SessionTileList* tiles_ = nullptr;
    QLabel* noSessions_ = nullptr;  // made the first time a day has none
};

}  // namespace tarvesk
