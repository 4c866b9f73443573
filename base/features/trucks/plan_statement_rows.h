#pragma once

#include "base/core/trucks/plan_statement.h"
#include "base/core/trucks/status_book.h"
#include "base/features/widgets/keyed_list_model.h"
#include "base/features/widgets/made_row_heights.h"
#include "base/features/widgets/visible_rows_view.h"

#include <QColor>
#include <QList>
#include <QString>

namespace tarvesk {

// What the top of a period's card says: its period, figures, counts and warnings.
struct StatementHead {
    QString period;
    QString figures;
    QString loadedCount;
    QString loadedTons;
    QString loadedValue;  // empty without prices
    QString pending;      // empty when every truck is loaded
    QString warning;      // empty without trucks to warn of

    bool operator==(const StatementHead&) const = default;
};

// One row of the statement's list: the top of a period's card, or one of its trucks. A period's card
// is the run of its rows, drawn piece by piece.
struct StatementRow {
    enum class Kind { head, line };

    Kind kind = Kind::head;
    QString key;  // "p:" and the period's first day, or the truck's id
    StatementHead head;
    StatementLine line;
    QString statusName;
    QColor swatch;
    bool prices = false;  // the truck's amount is shown
    bool listStart = false;
    bool cardEnd = false;  // the last row of its card
    bool listEnd = false;

    bool operator==(const StatementRow&) const = default;

    // The rows of the statements, in their order: each period's top, then its trucks.
    static QList<StatementRow> of(const QList<PlanStatement>& statements, const StatusBook& statuses,
                                  bool canSeePrices);
};

// The statement's periods and trucks, made only for the rows in view. Each made row tells its own
// height once laid out; the rows not made yet are guessed from the last of their shape.
class PlanStatementList : public VisibleRowsView {
public:
    explicit PlanStatementList(QWidget* parent = nullptr);

    void setRows(const QList<StatementRow>& rows);
    const KeyedListModel<StatementRow>& rows() const { return *model_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* make(int row);
    int heightOf(int row, int width) const;

    KeyedListModel<StatementRow>* model_;
    MadeRowHeights heights_{this};
};

}  // namespace tarvesk
