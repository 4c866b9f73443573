#pragma once

#include "base/core/dashboard/cooker_insights.h"
#include "base/core/dashboard/cooker_stats.h"
#include "base/core/dashboard/stats_range.h"
#include "base/core/dashboard/truck_stats.h"
#include "base/core/state/provider_scope.h"
#include "base/features/dashboard/card_value.h"
#include "base/features/widgets/keyed_widgets.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;

namespace tarvesk {

class ElidedLabel;
class FractionBar;

// A table of figures whose first column takes 1.6 shares of the width and every other column one; its
// rows are kept and only as many made or taken away as the count changes.
class FiguresTable : public QWidget {
public:
    // makeRow builds the cells of one row under the table.
    using MakeRow = std::function<QList<ElidedLabel*>(QWidget* table)>;
    FiguresTable(const QStringList& headers, MakeRow makeRow, QWidget* parent = nullptr);

    // The rows' cells, count of them.
    QList<QList<ElidedLabel*>> setRowCount(qsizetype count);

private:
    QGridLayout* grid_;
    MakeRow makeRow_;
    QList<QList<ElidedLabel*>> rows_;
};

// The body of the cookers card for the selected range: each machine's runs, runs per day, average net
// drying time against its target and average idle gap, the split of normal and roasting runs, and the
// newest pauses. Updated in place.
class CookersSection : public QWidget {
    Q_OBJECT

public:
    explicit CookersSection(ProviderContainer& container, QWidget* parent = nullptr);

    // 2 as "2", 1.26 as "1.3".
    static QString runsPerDay(double value);

private:
    void refresh();

    ProviderScope scope_;
    CardValue<CookerStats> stats_;
    QWidget* loading_;
    QLabel* noMachines_;
    QWidget* body_;
    FiguresTable* table_;
    QWidget* splitTitle_;
    FractionBar* split_;
    QWidget* pausesTitle_;
    std::optional<KeyedWidgets<ElidedLabel>> pauses_;
};

// The body of the performance card: the plant's and each machine's OEE, and the findings worth review,
// the trucks' after the cookers' for users who see trucks. Updated in place.
class InsightsSection : public QWidget {
    Q_OBJECT

public:
    InsightsSection(ProviderContainer& container, bool includeTrucks, QWidget* parent = nullptr);

private:
    void watchRange(StatsRange range);
    void refresh();

    ProviderScope scope_;
    bool includeTrucks_;
    CardValue<CookerInsights> insights_;
    CardValue<TruckStats> trucks_;
    QHash<QString, QString> clientNames_;
    bool ready_ = false;
    QWidget* loading_;
    QWidget* body_;
    QWidget* oee_;
    QLabel* plantOee_;
    FiguresTable* table_;
    QLabel* noRuns_;
    QWidget* findingsTitle_;
    std::optional<KeyedWidgets<QWidget>> findings_;
    QLabel* moreFindings_;
};

}  // namespace tarvesk
