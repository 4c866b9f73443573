#pragma once

#include "base/core/errors/friendly_error.h"
#include "base/core/state/async_value.h"
#include "base/features/widgets/keyed_list_model.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <any>
#include <functional>
#include <optional>
#include <utility>

class QAbstractItemModel;
class QLabel;

namespace tarvesk {

class VisibleRowsView;

// The body of an administration list: a spinner until the first list, the error centred in the error
// colour when loading failed before any list, the empty text centred, or the rows. A list once shown
// stays shown through reloads and through a failure after it. Only the rows in view are made; a row keeps
// its widget while it shows the same, and one that changed is made again in its place.
class ListBodyView : public QWidget {
    Q_OBJECT

public:
    // The room around the rows, and the height guessed for a row before any row was made.
    static constexpr int kSides = 16;
    static constexpr int kFirstGuess = 64;

    // How the model's rows are made.
    struct RowMaker {
        // Makes the widget of that row under parent.
        std::function<QWidget*(int row, QWidget* parent)> build;
        // Who the row is: its measured height stays with it.
        std::function<QString(int row)> key;
        // What a widget made for that row shows, and whether a row shows the same now.
        std::function<std::any(int row)> shown;
        std::function<bool(const std::any& shown, int row)> same;
        // Rows of one shape have about one height: the guess for a row not made yet.
        std::function<QString(int row)> shape;
    };

    ListBodyView(QString emptyText, QWidget* parent = nullptr);

    void showLoading();
    void showError(const QString& text);
    void setModel(QAbstractItemModel* model, RowMaker maker);
    // After the model's rows or what they show changed: the rows, or the empty text for none.
    void showRows(bool empty);
    // Every made row made again, as after a refused write that left a switch off the stored value.
    void remakeRows();
    VisibleRowsView* rows() const { return list_; }
    // A note above the first row, made with it.
    void setHeader(std::function<QWidget*(QWidget* parent)> header);
    void setRowSpacing(int spacing);
    // Room under the last row, for a button floating over the list's end.
    void setSpaceAfter(int space);

    // Where the keyboard focus is inside a row (the name of the focused widget and which of that name it
    // is), so that the row made again takes it back instead of passing it to the next row.
    struct FocusInRow {
        QString name;
        qsizetype index = 0;
    };
    static std::optional<FocusInRow> focusIn(const QWidget* row);
    static void giveFocus(QWidget* row, const FocusInRow& focus);

private:
    class Slot;

    void showOnly(QWidget* shown);
    QWidget* make(int row);
    bool update(QWidget* widget, int row);
    void place(Slot* slot, int row);
    void refill(Slot* slot, int row);
    // Notes the heights the slot's parts take; true when they differ from what was noted before.
    bool measure(Slot* slot);
    void measureMade();
    // The made rows' order among the list's children follows the rows' (for whoever walks the children),
    // once a row made later or moved has broken it.
    void orderMade();
    int heightOf(int row, int width);
    QMargins marginsOf(int row) const;
    int innerWidth() const;

    QWidget* states_;
    QWidget* loading_;
    QLabel* error_;
    QLabel* empty_;
    VisibleRowsView* list_;
    QAbstractItemModel* model_ = nullptr;
    RowMaker maker_;
    std::function<QWidget*(QWidget* parent)> header_;
    int spacing_ = 12;
    int spaceAfter_ = 0;
    bool remakeAll_ = false;
    bool measuring_ = false;
    bool ordering_ = false;
    int width_ = 0;
    // Content heights measured: by row key, by shape, the last one, and the header's.
    QHash<QString, int> heights_;
    QHash<QString, int> shapeHeights_;
    int typical_ = kFirstGuess;
    std::optional<int> headerHeight_;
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
    // What the row's height depends on (how many lines it shows); may be empty when all rows are alike.
    std::function<QString(const QList<Row>& rows, qsizetype index)> shape = {};
};

// The loading state of a list, shown in the body, and its rows, kept by key in a model the body shows.
// Keeps the last list it was given so that a failed reload leaves it shown.
template <typename Row>
class AsyncListBody {
public:
    AsyncListBody(ListBodyView* view, ListRows<Row> rows)
        : view_(view),
          rows_(std::move(rows)),
          model_(new KeyedListModel<Row>(rows_.key, rows_.key, view)) {
        view_->setModel(
            model_,
            {.build = [this](int row, QWidget* parent) { return rows_.build(model_->records(), row, parent); },
             .key = [this](int row) { return rows_.key(model_->record(row)); },
             .shown = [this](int row) { return std::any(Shown{model_->record(row), lookOf(row)}); },
             .same =
                 [this](const std::any& shown, int row) {
                     const auto* was = std::any_cast<Shown>(&shown);
                     return was && was->row == model_->record(row) && was->look == lookOf(row);
                 },
             .shape = [this](int row) { return rows_.shape ? rows_.shape(model_->records(), row) : QString(); }});
    }
    AsyncListBody(const AsyncListBody&) = delete;
    AsyncListBody& operator=(const AsyncListBody&) = delete;

    void show(const AsyncValue<QList<Row>>& value) {
        if (value.hasValue()) {
            // A reload that brings the same rows leaves the widgets as they are.
            if (shown_ && *shown_ == value.value()) return;
            shown_ = value.valueOrNull();
            model_->setRecords(*shown_);
            view_->showRows(shown_->isEmpty());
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
    void rebuild() {
        if (shown_) view_->showRows(shown_->isEmpty());
    }
    // Remakes every row in its place, as after a refused write that left a switch off the stored value.
    void remake() {
        if (shown_) view_->remakeRows();
    }

    const std::optional<QList<Row>>& shown() const { return shown_; }

private:
    struct Shown {
        Row row;
        QString look;
    };

    QString lookOf(int row) const { return rows_.look ? rows_.look(model_->records(), row) : QString(); }

    ListBodyView* view_;
    ListRows<Row> rows_;
    KeyedListModel<Row>* model_;
    std::optional<QList<Row>> shown_;
};

}  // namespace tarvesk
