/*
 * Shows a spinner, an error, an empty text or a list in the same area, one at a time. The maker
 * given with the model supplies the widget, key, shape and shown value of a row; a Slot wraps that
 * widget and is refilled when the key or shown value differs, or when a full remake is asked for.
 * Heights measured on made rows are kept by key and by shape, and the latter serve as estimates
 * for rows not yet made. Work that must wait for layout or for a batch of rows is queued once on
 * the event loop, with ordering_ and measuring_ blocking duplicates.
 */
#include "base/features/admin/async_list_body.h"

#include "base/features/widgets/row_height.h"
#include "base/features/widgets/spinner.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/visible_rows_view.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {
namespace {

QLabel* centred(const QString& text, const QString& name, QWidget* parent) {
    QLabel* label = Styling::label(text, TextRole::bodyMedium, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setContentsMargins(16, 48, 16, 48);
    label->hide();
    return label;
}

}  // namespace

// The widget of one row in the list: the row's own widget (and the note above the first row) inside the
// room the list leaves around its rows. It stays while its row is in view; what it holds is made again
// when the row shows something else.
class ListBodyView::Slot : public QWidget {
public:
    explicit Slot(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {}

    QVBoxLayout* column() const { return column_; }

    // Null except in the slot that shows the first row; place() adds and removes it as the slot
    // moves between rows.
    QWidget* header = nullptr;
    QWidget* content = nullptr;
    // The key finds the row's own measured height, while the shape is shared by rows expected to
    // be about equally high. The shown value is what the maker compares to tell whether the
    // content is out of date.
    QString key;
    QString shape;
    std::any shown;

private:
    QVBoxLayout* column_;
};

ListBodyView::ListBodyView(QString emptyText, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ListBody"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    states_ = new QWidget(this);
    auto* states = new QVBoxLayout(states_);
    states->setContentsMargins(kSides, kSides, kSides, kSides);
    states->setSpacing(0);
    loading_ = new QWidget(states_);
    loading_->setObjectName(QStringLiteral("Loading"));
    auto* spinnerBox = new QVBoxLayout(loading_);
    spinnerBox->setContentsMargins(0, 48, 0, 48);
    spinnerBox->addWidget(new Spinner(loading_), 0, Qt::AlignCenter);
    states->addWidget(loading_);
    error_ = centred(QString(), QStringLiteral("LoadError"), states_);
    Styling::setStyleProperty(error_, "tone", QStringLiteral("danger"));
    states->addWidget(error_);
    empty_ = centred(emptyText, QStringLiteral("EmptyText"), states_);
    Styling::setStyleProperty(empty_, "tone", QStringLiteral("muted"));
    states->addWidget(empty_);
    states->addStretch(1);
    column->addWidget(states_, 1);

    list_ = new VisibleRowsView([this](int row) { return make(row); },
                                [this](QWidget* widget, int row) { return update(widget, row); },
                                [this](int row, int width) { return heightOf(row, width); }, this);
    list_->setObjectName(QStringLiteral("Rows"));
    list_->hide();
    column->addWidget(list_, 1);
}

// The error and empty labels share the container with the spinner, so that container is hidden
// only when the list itself is chosen.
void ListBodyView::showOnly(QWidget* shown) {
    states_->setVisible(shown != list_);
    for (QWidget* view : {loading_, static_cast<QWidget*>(error_), static_cast<QWidget*>(empty_)}) {
        view->setVisible(view == shown);
    }
    list_->setVisible(shown == list_);
}

void ListBodyView::showLoading() { showOnly(loading_); }

void ListBodyView::showError(const QString& text) {
    error_->setText(text);
    showOnly(error_);
}

void ListBodyView::setModel(QAbstractItemModel* model, RowMaker maker) {
    model_ = model;
    // The maker is stored before the view gets the model, because the view's callbacks use it as
    // soon as rows are asked for.
    maker_ = std::move(maker);
    list_->setModel(model);
}

void ListBodyView::showRows(bool empty) {
    if (empty) {
        showOnly(empty_);
        return;
    }
    showOnly(list_);
    // What a row shows beside its record (and its room, first or last) may have changed with the list.
    list_->updateMadeRows();
    orderMade();
}

// Rows are made in whatever order they come into view. Raising a widget moves it to the end of its
// parent's children, so raising the made ones from first to last puts the children in row order.
void ListBodyView::orderMade() {
    ordering_ = false;
    if (!model_) return;
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (QWidget* made = list_->rowWidget(row)) made->raise();
    }
}

void ListBodyView::remakeRows() {
    // The flag is read by update() and holds only during this call; left set, it would rebuild
    // each row at every later update.
    remakeAll_ = true;
    list_->updateMadeRows();
    remakeAll_ = false;
}

void ListBodyView::setHeader(std::function<QWidget*(QWidget* parent)> header) { header_ = std::move(header); }

void ListBodyView::setRowSpacing(int spacing) { spacing_ = spacing; }

// Only stored here: rows already laid out keep their margins until they are placed again.
void ListBodyView::setSpaceAfter(int space) { spaceAfter_ = space; }

int ListBodyView::innerWidth() const { return std::max(1, list_->viewport()->width() - 2 * kSides); }

// Half the spacing goes above a row and the rest below, so an odd value loses nothing: 5 gives 2
// above and 3 below, and two neighbours stand 3 + 2 = 5 apart. A single row is both first and last
// and gets both outer margins. A model must be set.
QMargins ListBodyView::marginsOf(int row) const {
    const int top = row == 0 ? kSides : spacing_ / 2;
    const int bottom = row == model_->rowCount() - 1 ? kSides + spaceAfter_ : spacing_ - spacing_ / 2;
    return {kSides, top, kSides, bottom};
}

QWidget* ListBodyView::make(int row) {
    auto* slot = new Slot(list_->viewport());
    slot->column()->setSpacing(spacing_);
    place(slot, row);
    refill(slot, row);
    // Measured only once the header and content are in the slot; a height that differs from the
    // known one makes the list lay out again.
    if (measure(slot)) list_->heightsChanged();
    if (!ordering_) {
        // One queued pass serves all rows made before the event loop runs again.
        ordering_ = true;
        QTimer::singleShot(0, this, [this] { orderMade(); });
    }
    return slot;
}

bool ListBodyView::update(QWidget* widget, int row) {
    auto* slot = static_cast<Slot*>(widget);
    place(slot, row);
    if (remakeAll_ || slot->key != maker_.key(row) || !maker_.same(slot->shown, row)) refill(slot, row);
    if (measure(slot)) list_->heightsChanged();
    return true;
}

void ListBodyView::place(Slot* slot, int row) {
    slot->column()->setContentsMargins(marginsOf(row));
    const bool wantsHeader = row == 0 && header_;
    // Nothing to do when the slot already has a header and needs one, or has none and needs none;
    // an existing header is kept, not rebuilt.
    if (wantsHeader == (slot->header != nullptr)) return;
    if (wantsHeader) {
        slot->header = header_(slot);
        slot->column()->insertWidget(0, slot->header);
        slot->header->show();
    } else {
        slot->header->hide();
        slot->header->deleteLater();
        slot->header = nullptr;
    }
}

void ListBodyView::refill(Slot* slot, int row) {
    QWidget* former = slot->content;
    // Made first and given the focus the former held, which, hidden first, would hand it to the next row.
    slot->content = maker_.build(row, slot);
    slot->key = maker_.key(row);
    slot->shape = maker_.shape(row);
    slot->shown = maker_.shown(row);
    slot->column()->addWidget(slot->content);
    slot->content->show();
    if (former) {
        if (const std::optional<FocusInRow> focus = focusIn(former)) giveFocus(slot->content, *focus);
        former->hide();
        // Deleted later, so a handler of the former content that is still running can finish.
        former->deleteLater();
    }
}

// Stores the current heights and tells whether the header's or the row's own differs from before;
// a first measurement counts as a change. The last height measured also becomes the estimate for
// shapes not seen yet.
bool ListBodyView::measure(Slot* slot) {
    const int width = innerWidth();
    bool changed = false;
    if (slot->header) {
        const int header = rowHeightAt(slot->header, width);
        changed = headerHeight_ != header;
        headerHeight_ = header;
    }
    if (!slot->content) return changed;
    const int height = rowHeightAt(slot->content, width);
    const auto found = heights_.constFind(slot->key);
    changed = changed || found == heights_.cend() || *found != height;
    heights_.insert(slot->key, height);
    shapeHeights_.insert(slot->shape, height);
    typical_ = height;
    return changed;
}

void ListBodyView::measureMade() {
    measuring_ = false;
    bool changed = false;
    // measure() stands first in the condition on purpose: the other way round, one change would
    // stop the remaining rows from being measured.
    for (QWidget* made : list_->madeWidgets()) changed = measure(static_cast<Slot*>(made)) || changed;
    if (changed) list_->heightsChanged();
}

int ListBodyView::heightOf(int row, int width) {
    // A new width wraps the made rows' text anew: they are measured again once laid out at it.
    if (width != width_) {
        width_ = width;
        if (!measuring_) {
            measuring_ = true;
            QTimer::singleShot(0, this, [this] { measureMade(); });
        }
    }
    const QMargins margins = marginsOf(row);
    const auto own = heights_.constFind(maker_.key(row));
    // Uses the row's own height if known, then the last height of its shape, then that of any row.
    int height = own != heights_.cend() ? *own : shapeHeights_.value(maker_.shape(row), typical_);
    // The header adds its height and one gap: 30 for the header, a spacing of 8 and content of 50
    // make 88 before the margins.
    if (row == 0 && header_) height += headerHeight_.value_or(kFirstGuess) + spacing_;
    return margins.top() + height + margins.bottom();
}

// Remembers the focused widget by its object name and its position among those of that name in the
// row; the third of them has index 2. The content is about to be replaced, so a pointer would not
// do.
std::optional<ListBodyView::FocusInRow> ListBodyView::focusIn(const QWidget* row) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !row->isAncestorOf(focused)) return std::nullopt;
    const QList<QWidget*> named = row->findChildren<QWidget*>(focused->objectName());
    return FocusInRow{focused->objectName(), named.indexOf(focused)};
}

void ListBodyView::giveFocus(QWidget* row, const FocusInRow& focus) {
    const QList<QWidget*> named = row->findChildren<QWidget*>(focus.name);
    // The new content may hold fewer widgets of that name; then the focus is not set here.
    if (focus.index >= 0 && focus.index < named.size()) named.at(focus.index)->setFocus(Qt::OtherFocusReason);
}

}  // namespace tarvesk
