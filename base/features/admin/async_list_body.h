#pragma once

#include "base/core/errors/friendly_error.h"
#include "base/core/state/async_value.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tarvesk {

// The body of an administration list: a spinner until the first list, the error centred in the error
// colour when loading failed before any list, the empty text centred, or the rows. A list once shown
// stays shown through reloads and through a failure after it.
class ListBodyView : public QWidget {
    Q_OBJECT

public:
    ListBodyView(QString emptyText, QWidget* parent = nullptr);

    void showLoading();
    void showError(const QString& text);
    void showEmpty();
    // Lays out these rows in this order (made under rowsParent()); the rows in gone go once the current
    // event is done. A row kept keeps its place, so the scroll position and the row under the pointer stay.
    void showRows(const QList<QWidget*>& rows, const QList<QWidget*>& gone);
    QWidget* rowsParent() const { return rows_; }
    // A note above the rows, shown with them (made under rowsParent()).
    void setHeader(QWidget* header);
    void setRowSpacing(int spacing);

    // Where the keyboard focus is inside a row (the name of the focused widget and which of that name it
    // is), so that the row made again takes it back instead of passing it to the next row.
    struct FocusInRow {
        QString name;
        qsizetype index = 0;
    };
    static std::optional<FocusInRow> focusIn(const QWidget* row);
    static void giveFocus(QWidget* row, const FocusInRow& focus);

private:
    void showOnly(QWidget* shown);

    QWidget* loading_;
    QLabel* error_;
    QLabel* empty_;
    QWidget* rows_;
    QVBoxLayout* column_;
    QVBoxLayout* rowColumn_;
    QWidget* header_ = nullptr;
};

// How a list's rows are made. A row keeps its widget while its key, its value and its look stay the same,
// so a write remakes only the rows it changed, each in its place.
template <typename Row>
struct ListRows {
    // Who the row is (an id).
    std::function<QString(const Row&)> key;
    // Makes the widget of rows[index] under parent.
    std::function<QWidget*(const QList<Row>& rows, qsizetype index, QWidget* parent)> build;
    // What the row shows besides its own value (another list, a setting, its place); may be empty.
    std::function<QString(const QList<Row>& rows, qsizetype index)> look;
};

// The loading state of a list, shown in the body, and its rows. Keeps the last list it was given so
// that a failed reload leaves it shown.
template <typename Row>
class AsyncListBody {
public:
    AsyncListBody(ListBodyView* view, ListRows<Row> rows)
        : view_(view),
          rows_(std::move(rows)) {}

    void show(const AsyncValue<QList<Row>>& value) {
        if (value.hasValue()) {
            // A reload that brings the same rows leaves the widgets as they are.
            if (shown_ && *shown_ == value.value()) return;
            shown_ = value.valueOrNull();
            update(false);
            return;
        }
        // Reloading, or failed after a list: the list stays.
        if (shown_) return;
        if (value.hasError() && !value.isLoading()) {
            view_->showError(friendlyError(value.error()));
            return;
        }
        view_->showLoading();
    }

    // After something else the rows show has changed: remakes the rows whose look changed.
    void rebuild() { update(false); }
    // Remakes every row in its place, as after a refused write that left a switch off the stored value.
    void remake() { update(true); }

    const std::optional<QList<Row>>& shown() const { return shown_; }

private:
    struct Made {
        Row row;
        QString look;
        QWidget* widget;
    };

    void update(bool all) {
        if (!shown_) return;
        const QList<Row>& rows = *shown_;
        QHash<QString, Made> next;
        QList<QWidget*> order;
        std::optional<ListBodyView::FocusInRow> focus;
        QWidget* focusTo = nullptr;
        order.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QString key = rows_.key(rows.at(i));
            while (next.contains(key)) key += QLatin1Char('+');  // two rows of one key stay two rows
            const QString look = rows_.look ? rows_.look(rows, i) : QString();
            const auto found = made_.constFind(key);
            if (!all && found != made_.cend() && found->row == rows.at(i) && found->look == look) {
                next.insert(key, *found);
                made_.remove(key);
            } else {
                QWidget* made = rows_.build(rows, i, view_->rowsParent());
                if (found != made_.cend() && !focus) {
                    focus = ListBodyView::focusIn(found->widget);
                    if (focus) focusTo = made;
                }
                next.insert(key, Made{rows.at(i), look, made});
            }
            order.append(next.value(key).widget);
        }
        QList<QWidget*> gone;
        for (const Made& made : std::as_const(made_)) gone.append(made.widget);
        made_ = std::move(next);
        view_->showRows(order, gone);
        if (focus) ListBodyView::giveFocus(focusTo, *focus);
        if (rows.isEmpty()) view_->showEmpty();
    }

    ListBodyView* view_;
    ListRows<Row> rows_;
    std::optional<QList<Row>> shown_;
    QHash<QString, Made> made_;
};

}  // namespace tarvesk
