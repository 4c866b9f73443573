#pragma once

#include "base/features/widgets/keyed_list_model.h"
#include "base/features/widgets/made_row_heights.h"
#include "base/features/widgets/visible_rows_view.h"

#include <QAbstractScrollArea>
#include <QResizeEvent>
#include <QShowEvent>

#include <functional>
#include <utility>

namespace tarvesk {

// One of the supply card's lists, on the list kit in the dashboard's page: a Row widget made only for
// the records in the page's view, each shown in place when its record changes. The made rows tell their
// own heights; a row not made yet takes the last height of its shape.
template <typename Record, typename Row>
class SupplyRows : public VisibleRowsView {
public:
    struct Parts {
        std::function<QString(const Record&)> key;
        std::function<QString(const Record&)> text;   // the row's accessible text
        std::function<QString(const Record&)> shape;  // what its height depends on beside its width
        std::function<Row*(QWidget* parent)> make;
        std::function<void(Row* row, const Record& record)> show;
        std::function<int(const QString& shape)> guessedHeight;  // before a row of the shape was measured
    };

    SupplyRows(const QString& name, Parts parts, QWidget* parent)
        : VisibleRowsView([this](int row) { return make(row); },
                          [this](QWidget* widget, int row) { return update(widget, row); },
                          [this](int row, int width) { return heightOf(row, width); }, parent),
          parts_(std::move(parts)),
          model_(new KeyedListModel<Record>(parts_.key, parts_.text, this)) {
        setObjectName(name);
        setFocusPolicy(Qt::NoFocus);  // its rows take the focus, the list itself has nothing to choose
        setModel(model_);
    }

    void setRecords(const QList<Record>& records) { model_->setRecords(records); }
    const KeyedListModel<Record>& records() const { return *model_; }

    // Lays the rows out now, so that the list's height is its rows' before the page next lays out.
    void layOutNow() { executeDelayedItemsLayout(); }

protected:
    void showEvent(QShowEvent* event) override {
        // Shown, the list sits in its place in the page: the page does its scrolling from then on.
        if (!inPage_) {
            for (QWidget* up = parentWidget(); up != nullptr && !inPage_; up = up->parentWidget()) {
                if (auto* page = qobject_cast<QAbstractScrollArea*>(up)) {
                    scrollWithPage(page);
                    inPage_ = true;
                    scheduleDelayedItemsLayout();  // it was laid out as a list of its own
                }
            }
        }
        VisibleRowsView::showEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        VisibleRowsView::resizeEvent(event);
        if (event->size().width() != event->oldSize().width()) heights_.measureSoon();  // the rows wrap anew
    }

private:
    QWidget* make(int row) {
        const Record& record = model_->record(row);
        Row* made = parts_.make(viewport());
        parts_.show(made, record);
        heights_.made(made, parts_.key(record), parts_.shape(record));
        return made;
    }

    bool update(QWidget* widget, int row) {
        const Record& record = model_->record(row);
        parts_.show(static_cast<Row*>(widget), record);
        heights_.made(widget, parts_.key(record), parts_.shape(record));  // its shape may have changed
        return true;
    }

    int heightOf(int row, int width) const {
        const Record& record = model_->record(row);
        const QString shape = parts_.shape(record);
        return heights_.heightOf(parts_.key(record), shape, width, parts_.guessedHeight(shape));
    }

    Parts parts_;
    KeyedListModel<Record>* model_;
    MadeRowHeights heights_{this};
    bool inPage_ = false;
};

}  // namespace tarvesk
