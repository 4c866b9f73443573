#include "base/features/admin/async_list_body.h"

#include "base/features/widgets/styling.h"

#include <QApplication>
#include <QLabel>
#include "base/features/widgets/spinner.h"
#include <QVBoxLayout>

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

ListBodyView::ListBodyView(QString emptyText, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ListBody"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("Loading"));
    auto* spinnerBox = new QVBoxLayout(loading_);
    spinnerBox->setContentsMargins(0, 48, 0, 48);
    spinnerBox->addWidget(new Spinner(loading_), 0, Qt::AlignCenter);
    column_->addWidget(loading_);

    error_ = centred(QString(), QStringLiteral("LoadError"), this);
    Styling::setStyleProperty(error_, "tone", QStringLiteral("danger"));
    column_->addWidget(error_);
    empty_ = centred(emptyText, QStringLiteral("EmptyText"), this);
    Styling::setStyleProperty(empty_, "tone", QStringLiteral("muted"));
    column_->addWidget(empty_);

    rows_ = new QWidget(this);
    rows_->setObjectName(QStringLiteral("Rows"));
    rowColumn_ = new QVBoxLayout(rows_);
    rowColumn_->setContentsMargins(0, 0, 0, 0);
    rowColumn_->setSpacing(12);
    rows_->hide();
    column_->addWidget(rows_);
}

void ListBodyView::showOnly(QWidget* shown) {
    for (QWidget* view : {loading_, static_cast<QWidget*>(error_), static_cast<QWidget*>(empty_), rows_}) {
        if (view) view->setVisible(view == shown);
    }
}

void ListBodyView::showLoading() { showOnly(loading_); }

void ListBodyView::showError(const QString& text) {
    error_->setText(text);
    showOnly(error_);
}

void ListBodyView::showEmpty() { showOnly(empty_); }

void ListBodyView::showRows(const QList<QWidget*>& rows, const QList<QWidget*>& gone) {
    for (QWidget* row : gone) {
        row->hide();
        row->deleteLater();
    }
    // Taken out and put back in the new order; the rows stay where they were until the layout runs.
    while (rowColumn_->count() > (header_ ? 1 : 0)) delete rowColumn_->takeAt(rowColumn_->count() - 1);
    // Showing a row lays out every visible parent at once: with the column off, the many rows remade after
    // a change cost one layout of the list, not one each.
    rowColumn_->setEnabled(false);
    for (QWidget* row : rows) {
        rowColumn_->addWidget(row);
        // Shown now, not after the event: the list never lays out without it, so it never shrinks.
        if (row->isHidden()) row->show();
    }
    rowColumn_->setEnabled(true);
    rowColumn_->invalidate();
    // The rows' order among the children follows the layout's too (for keyboard focus order and for
    // whoever walks the children), once a row made again or moved has broken it.
    QList<QWidget*> children;
    for (QObject* child : rows_->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget != header_ && !gone.contains(widget)) children.append(widget);
    }
    if (children != rows) {
        for (QWidget* row : rows) row->raise();
    }
    showOnly(rows_);
}

void ListBodyView::setHeader(QWidget* header) {
    header_ = header;
    rowColumn_->insertWidget(0, header_);
}

void ListBodyView::setRowSpacing(int spacing) { rowColumn_->setSpacing(spacing); }

std::optional<ListBodyView::FocusInRow> ListBodyView::focusIn(const QWidget* row) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !row->isAncestorOf(focused)) return std::nullopt;
    const QList<QWidget*> named = row->findChildren<QWidget*>(focused->objectName());
    return FocusInRow{focused->objectName(), named.indexOf(focused)};
}

void ListBodyView::giveFocus(QWidget* row, const FocusInRow& focus) {
    const QList<QWidget*> named = row->findChildren<QWidget*>(focus.name);
    if (focus.index >= 0 && focus.index < named.size()) named.at(focus.index)->setFocus(Qt::OtherFocusReason);
}

}  // namespace tarvesk
