#pragma once

#include "base/core/trucks/plan_progress.h"
#include "base/core/trucks/truck_week.h"
#include "base/core/models/client.h"
#include "base/core/models/delivery.h"
#include "base/core/models/delivery_status.h"
#include "base/features/widgets/keyed_list_model.h"
#include "base/features/widgets/made_row_heights.h"
#include "base/features/widgets/visible_rows_view.h"

#include <QAbstractButton>
#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tarvesk {

class Card;
class ElidedLabel;
class FractionBar;
class LateRing;
class TruckChip;

// What the week views hand back to the trucks screen; they write nothing themselves.
struct WeekActions {
    std::function<void(const Delivery&)> advance;
    std::function<void(const Delivery&)> details;
    std::function<void(const Client&, const QDate&)> add;
    std::function<void(const Client&, const QDate&)> openCell;
    std::function<void(const QDate&)> addOnDay;
};

// Which trucks the views show; empty shows all.
using TruckFilter = std::function<bool(const Delivery&)>;

// "الجمعة 5/12"
QString dayTitle(const QDate& day);
// The key of one cell of the week, a client on a day.
QString cellKey(const QString& clientId, const QDate& day);

// A client's name with the figures of its plans: the week's plans in the table, a day's in a card.
class ClientHeading : public QWidget {
public:
    explicit ClientHeading(QWidget* parent = nullptr);
    void show(const TruckWeek& week, const Client& client, std::optional<QDate> day = std::nullopt);

    // The table's heading row height, from the plan figures (never measured).
    static int headerHeight(const TruckWeek& week);
    // The client's heading progress, then its other plans of the week.
    static QList<PlanProgress> weekPlans(const TruckWeek& week, const QString& clientId);

    // The widgets of one plan's lines.
    struct PlanParts {
        QLabel* planName = nullptr;  // with two or more plans
        QLabel* label = nullptr;
        QColor labelColour;
        ElidedLabel* detail = nullptr;
        FractionBar* bar = nullptr;
    };

private:
    // What the heading was last made from: the same again leaves its widgets as they are.
    struct Shown {
        Client client;
        QList<PlanProgress> plans;
        QDate today;
        QList<QColor> colours;
        bool operator==(const Shown&) const = default;
    };

    QVBoxLayout* column_;
    std::optional<Shown> shown_;
    ElidedLabel* name_ = nullptr;
    QList<PlanParts> parts_;
};

// Two or more trucks of one cell: "×N", a bar per truck (six at most), the weight of the loads.
class ManyChip : public QWidget {
public:
    explicit ManyChip(std::function<void()> onTap, QWidget* parent = nullptr);
    void show(const TruckWeek& week, const TruckCellSummary& cell);
    QAbstractButton* face() const { return face_; }
    LateRing* ring() const { return ring_; }

private:
    struct Shown {
        TruckCellSummary cell;
        QList<QColor> bars;
        bool operator==(const Shown&) const = default;
    };

    std::optional<Shown> shown_;
    QAbstractButton* face_;
    LateRing* ring_;
};

// One cell of the table: an add button when empty, one chip, or the many-trucks chip; nothing when the
// filter hides every truck it has. Updated in place.
class WeekCell : public QWidget {
public:
    WeekCell(const WeekActions& actions, QWidget* parent = nullptr);
    void show(const TruckWeek& week, const Client& client, const QDate& day, const TruckFilter& filter);

    // Each made when the cell first needs it (or when asked for), as most cells show only one of them.
    QToolButton* addButton();
    TruckChip* chip();
    ManyChip* many();
    // Forgets what it showed, for another client's column: its chip then shows its next truck without
    // fading from the last one.
    void forget();

private:
    // What the lone truck's chip was last drawn from.
    struct Lone {
        Delivery truck;
        std::optional<DeliveryStatus> status;
        std::optional<int> number;
        bool late = false;
        bool operator==(const Lone&) const = default;
    };

    const WeekActions& actions_;
    Client client_;
    QDate day_;
    std::optional<Lone> lone_;
    QHBoxLayout* box_;
    QToolButton* add_ = nullptr;
    TruckChip* chip_ = nullptr;
    ManyChip* many_ = nullptr;
};

class DayLabel;
class GridCanvas;

// The wide layout: a row per day, a column per client. Only the client columns in view (and a few
// either side) are made: scrolling makes those that come into view and lets go of those far out of it,
// so a week of many clients costs what is on screen. A new week of the same clients updates the made
// cells in place, so both scroll positions stay.
class WeekTable : public QScrollArea {
public:
    static constexpr int clientColumnWidth = 156;
    static constexpr int dayColumnWidth = 120;
    static constexpr int rowHeight = 70;
    // Client columns made beyond each edge of the view.
    static constexpr int kSpareColumns = 2;
    // Spare columns are made in one turn while it has run less than this.
    static constexpr std::chrono::milliseconds kTurnBudget{12};
    // Columns let go of are kept, hidden, up to this many, to be shown again for other clients.
    static constexpr int kKeptColumns = 16;
    // Columns made ahead, while the first week loads: those a wide window shows, and their spares.
    static constexpr int kMadeAhead = 12;

    WeekTable(WeekActions actions, QWidget* parent = nullptr);
    void setWeek(const TruckWeek& week, const TruckFilter& filter);
    // Makes columns ahead on the next turns, each turn within its budget, until the first week comes.
    void makeAhead();

    // Null for a client whose column is not made (out of view).
    WeekCell* cell(const QString& clientId, const QDate& day) const;
    ClientHeading* heading(const QString& clientId) const;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The heading and the seven cells of one client.
    struct Column {
        ClientHeading* heading = nullptr;
        QList<WeekCell*> cells;  // by day
    };

    void remakeDayLabels(const TruckWeek& week);
    // The canvas size and every widget made in its place.
    void place();
    void placeColumn(const Column& column, int index) const;
    // The x of a column of the grid (0 the day column, then the clients), mirrored right to left.
    int columnX(int gridColumn) const;
    // Makes the client columns in view and lets go of those far out of it.
    void fillColumns();
    // A kept column, else a new one.
    Column takeColumn();
    // A column with its heading and cells hidden; made ahead, its cells hold each kind of content made
    // and everything is polished, so that showing it later costs only its contents.
    Column makeColumn(bool ahead) const;
    void showColumn(Column& column, const Client& client) const;
    void dropColumn(const Column& column);
    static void deleteColumn(const Column& column);
    void makeSomeAhead();

    WeekActions actions_;
    GridCanvas* canvas_;
    std::optional<TruckWeek> week_;
    TruckFilter filter_;
    QStringList clientIds_;
    QHash<QString, int> indexOf_;  // client id -> its place in clientIds_
    QList<QDate> days_;
    int headingHeight_ = 60;
    QHash<QString, Column> columns_;  // the made ones, by client id
    QWidget* corner_ = nullptr;
    QList<DayLabel*> dayLabels_;  // by day
    QDate labelsToday_;
    // Makes the spare columns left over from a turn whose time ran out.
    QTimer moreColumns_;
    // Columns let go of (or made ahead), hidden: filling a made column costs a fraction of making and
    // polishing one, so scrolling far and the first week shown reuse these.
    QList<Column> kept_;
    QTimer aheadTimer_;
};

// What a truck's chip on a day card shows.
struct DayChipLook {
    Delivery truck;
    std::optional<DeliveryStatus> status;
    std::optional<int> number;
    bool late = false;
    bool operator==(const DayChipLook&) const = default;
};

// One row of the day cards: the top of a day's card, one client's section of it (its heading and its
// chips), or the line that the day has no trucks. A day's card is the run of its rows, drawn piece by piece.
struct DayRow {
    enum class Kind { head, section, empty };

    Kind kind = Kind::head;
    QString key;  // "d:" and the day, "s:" and the cell's key, or "e:" and the day
    QDate day;
    QDate today;
    qsizetype dayCount = 0;
    Client client;
    QList<PlanProgress> plans;
    QList<DayChipLook> chips;
    bool listStart = false;
    bool cardEnd = false;  // the last row of its card
    bool listEnd = false;

    bool operator==(const DayRow&) const = default;

    // The rows of the week's cards, in the order the cards stand.
    static QList<DayRow> of(const TruckWeek& week, const TruckFilter& filter);
};

// The narrow layout: a card per day, today's first, then the days after it, then those before. Only
// the rows in view are made; a new week keeps the rows that did not change and the place in the list.
class DayCards : public VisibleRowsView {
public:
    DayCards(WeekActions actions, QWidget* parent = nullptr);
    void setWeek(const TruckWeek& week, const TruckFilter& filter);

    // The days in the order their cards stand.
    static QList<QDate> cardOrder(const TruckWeek& week);
    // The top of the day's card; null when its row is not made (out of view).
    Card* card(const QDate& day) const;
    const KeyedListModel<DayRow>& rows() const { return *model_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* make(int row);
    int heightOf(int row, int width) const;

    WeekActions actions_;
    std::optional<TruckWeek> week_;
    KeyedListModel<DayRow>* model_;
    MadeRowHeights heights_{this};
};

}  // namespace tarvesk
