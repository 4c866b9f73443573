#pragma once

#include "base/core/errors/friendly_error.h"
#include "base/core/state/async_value.h"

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
    // A fresh, empty column for the rows; the former rows go once the current event is done.
    QVBoxLayout* freshRows();

private:
    void showOnly(QWidget* shown);

    QWidget* loading_;
    QLabel* error_;
    QLabel* empty_;
    QWidget* rows_ = nullptr;
    QVBoxLayout* column_;
};

// The loading state of a list, shown in the body; the builder fills the rows' column for a non-empty
// list. Keeps the last list it was given so that a failed reload leaves it shown.
template <typename Row>
class AsyncListBody {
public:
    using Builder = std::function<void(const QList<Row>& rows, QVBoxLayout* column)>;

    AsyncListBody(ListBodyView* view, Builder builder)
        : view_(view),
          builder_(std::move(builder)) {}

    void show(const AsyncValue<QList<Row>>& value) {
        if (value.hasValue()) {
            // A reload that brings the same rows leaves the widgets as they are.
            if (shown_ && *shown_ == value.value()) return;
            shown_ = value.valueOrNull();
            rebuild();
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

    // Builds the rows again from the last list (after something else they show has changed).
    void rebuild() {
        if (!shown_) return;
        if (shown_->isEmpty()) {
            view_->showEmpty();
            return;
        }
        builder_(*shown_, view_->freshRows());
    }

    const std::optional<QList<Row>>& shown() const { return shown_; }

private:
    ListBodyView* view_;
    Builder builder_;
    std::optional<QList<Row>> shown_;
};

}  // namespace tarvesk
