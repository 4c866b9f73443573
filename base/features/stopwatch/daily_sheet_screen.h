#pragma once

#include "base/core/sessions/session_alerts.h"
#include "base/core/state/async_value.h"
#include "base/core/state/provider_scope.h"
#include "base/core/state/subscription.h"
#include "base/core/models/cook_session.h"
#include "base/core/models/export_table.h"
#include "base/core/models/machine.h"
#include "base/features/stopwatch/session_tile_list.h"
#include "base/features/stopwatch/sheet_notes_list.h"
#include "base/features/stopwatch/sheet_table.h"
#include "base/features/widgets/live_now.h"
#include "base/features/widgets/user_names.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace tarvesk {

class ExportMenuButton;

// The running sheet of the cookers for one production day, with every session of that day below it;
// reached from the operations tab. With "export" the day goes out as a workbook or a picture. The
// parts are made once and updated in place, so a tick keeps the scroll positions and the rows; the
// grid's machines, the notes and the tiles are made only for what the page shows.
class DailySheetScreen : public QWidget {
    Q_OBJECT

public:
    explicit DailySheetScreen(ProviderContainer& container, QWidget* parent = nullptr);

    // The sheet as shown; none before the day's sessions load.
    const std::optional<ExportTable>& sheet() const { return sheet_; }

private:
    void watchDay(const QDate& day);
    void refresh();
    void showDay(ExportTable sheet, const QList<int>& columnWidths, const QList<SessionTileLook>& tiles,
                 const QList<CookSession>& sessions, qint64 now);
    void showBody(const QList<SessionTileLook>& tiles, const QList<int>& columnWidths);
    void showState();
    void showTiles(const QList<SessionTileLook>& tiles);
    // The workbook's second sheet: every session of the day, with the names of who started and ended it.
    ExportTable sessionsList(const QDate& day, const QList<CookSession>& sessions, qint64 now) const;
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
    // Counts the refreshes: a day built on a worker is shown only while no newer refresh has begun.
    quint64 refreshes_ = 0;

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
    SheetNotesList* notes_ = nullptr;
    SessionTileList* tiles_ = nullptr;
    QLabel* noSessions_ = nullptr;  // made the first time a day has none
};

}  // namespace tarvesk
