#include "base/features/admin/async_list_body.h"

#include "base/features/widgets/styling.h"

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

QVBoxLayout* ListBodyView::freshRows() {
    if (rows_) {
        rows_->hide();
        rows_->deleteLater();
    }
    rows_ = new QWidget(this);
    rows_->setObjectName(QStringLiteral("Rows"));
    auto* rows = new QVBoxLayout(rows_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    column_->addWidget(rows_);
    showOnly(rows_);
    return rows;
}

}  // namespace tarvesk
