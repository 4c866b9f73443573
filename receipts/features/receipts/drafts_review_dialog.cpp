#include "receipts/features/receipts/drafts_review_dialog.h"

#include "base/core/state/provider_container.h"
#include "base/core/utils/fmt.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/dialog_fit.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/visible_rows_view.h"
#include "receipts/features/receipts/drafts_review_model.h"
#include "receipts/features/receipts/receipt_form_dialog.h"
#include "receipts/features/receipts/receipt_visuals.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace tarvesk {
namespace {

constexpr int kReviewWidth = 480;
// The list keeps at least this much of the dialog, so a few rows show in a short window.
constexpr int kMinListHeight = 120;
constexpr int kRowSpacing = 8;

bool hasAmount(const ReceiptDraft& draft) { return draft.amount && *draft.amount > 0; }

QString detailsLine(const ReceiptDraft& draft) {
    QStringList parts{draft.date ? Fmt::date(*draft.date) : QStringLiteral(u"بدون تاريخ (سيُسجل اليوم)")};
    if (!draft.category.isEmpty()) parts << draft.category;
    if (!draft.referenceNo.isEmpty()) parts << draft.referenceNo;
    return parts.join(QStringLiteral(u" · "));
}

// One draft of the review: its check box, amount, details and edit button, under a divider unless it is
// the first. Shown again in place when its draft or tick changes.
class DraftRow : public QWidget {
public:
    DraftRow(std::function<void(qsizetype, bool)> ticked, std::function<void(qsizetype)> edit, QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("DraftRow"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        divider_ = Styling::divider(Qt::Horizontal, this);
        column->addWidget(divider_);
        auto* line = new QHBoxLayout();
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(kRowSpacing);
        tick_ = new QCheckBox(this);
        tick_->setObjectName(QStringLiteral("DraftTick"));
        connect(tick_, &QCheckBox::clicked, this, [this, ticked](bool on) { ticked(place_, on); });
        line->addWidget(tick_);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        amount_ = Styling::label(QString(), TextRole::titleSmall, this);
        amount_->setObjectName(QStringLiteral("DraftAmount"));
        details_ = Styling::label(QString(), TextRole::bodySmall, this);
        details_->setObjectName(QStringLiteral("DraftDetails"));
        details_->setWordWrap(true);
        Styling::setStyleProperty(details_, "tone", QStringLiteral("muted"));
        texts->addWidget(amount_);
        texts->addWidget(details_);
        line->addLayout(texts, 1);
        edit_ = new QToolButton(this);
        edit_->setObjectName(QStringLiteral("EditDraftButton"));
        edit_->setAutoRaise(true);
        edit_->setIcon(AppIcons::icon(AppIcon::edit, Styling::theme(this).scheme().primary));
        edit_->setIconSize(QSize(20, 20));
        edit_->setToolTip(QStringLiteral(u"تعديل"));
        edit_->setAccessibleName(QStringLiteral(u"تعديل"));
        connect(edit_, &QToolButton::clicked, this, [this, edit] { edit(place_); });
        line->addWidget(edit_);
        column->addLayout(line);
    }

    qsizetype place() const { return place_; }

    void display(const ReviewedDraft& row, bool ticked) {
        place_ = row.place;
        const ReceiptDraft& draft = row.draft;
        const bool readable = hasAmount(draft);
        divider_->setVisible(row.place > 0);
        tick_->setEnabled(readable);
        tick_->setChecked(ticked);
        amount_->setText(readable ? moneyLabel(*draft.amount, draft.currency) : QStringLiteral(u"المبلغ غير مقروء"));
        Styling::setStyleProperty(amount_, "tone", readable ? QString() : QStringLiteral("danger"));
        details_->setText(detailsLine(draft));
    }

    // What Tab moves through, in order.
    QList<QWidget*> focusables() const {
        QList<QWidget*> all;
        for (QWidget* widget : {static_cast<QWidget*>(tick_), static_cast<QWidget*>(edit_)}) {
            if (widget->isEnabled() && widget->isVisibleTo(this)) all << widget;
        }
        return all;
    }

    // The room the details line has in a row of this width.
    int detailsWidth(int width) const {
        return width - tick_->sizeHint().width() - edit_->sizeHint().width() - 2 * kRowSpacing;
    }
    const QLabel* details() const { return details_; }

private:
    qsizetype place_ = 0;
    QWidget* divider_;
    QCheckBox* tick_;
    QLabel* amount_;
    QLabel* details_;
    QToolButton* edit_;
};

// The rows in view, as tall as they are up to the dialog's room, scrolling within it. Tab goes through
// the rows in their order, making the next one as it comes into view.
class DraftsList : public VisibleRowsView {
public:
    using VisibleRowsView::VisibleRowsView;

    void setWantedHeight(int height) {
        if (height == wanted_) return;
        wanted_ = height;
        updateGeometry();
    }
    QSize sizeHint() const override { return {VisibleRowsView::sizeHint().width(), wanted_ + 2 * frameWidth()}; }
    QSize minimumSizeHint() const override {
        return {VisibleRowsView::minimumSizeHint().width(), std::min(wanted_, kMinListHeight) + 2 * frameWidth()};
    }

protected:
    bool focusNextPrevChild(bool next) override {
        const std::optional<std::pair<int, int>> at = focusedAt();
        if (!at) return VisibleRowsView::focusNextPrevChild(next);
        const auto [row, part] = *at;
        const int within = part + (next ? 1 : -1);
        if (within >= 0 && focusInRow(row, within, next)) return true;
        for (int other = row + (next ? 1 : -1); other >= 0 && other < model()->rowCount(); other += next ? 1 : -1) {
            if (focusInRow(other, next ? 0 : -1, next)) return true;
        }
        return VisibleRowsView::focusNextPrevChild(next);
    }

private:
    // The row that holds the focus, and which of its parts.
    std::optional<std::pair<int, int>> focusedAt() const {
        QWidget* focus = QApplication::focusWidget();
        for (QWidget* widget = focus; widget != nullptr; widget = widget->parentWidget()) {
            if (auto* row = dynamic_cast<DraftRow*>(widget); row && widget->parentWidget() == viewport()) {
                return std::pair{int(row->place()), int(row->focusables().indexOf(focus))};
            }
        }
        return std::nullopt;
    }

    // Focuses a part of the row (-1: its last), brought into view and made first; false when it has none.
    bool focusInRow(int row, int part, bool next) {
        scrollTo(model()->index(row, 0));
        auto* shown = dynamic_cast<DraftRow*>(rowWidget(row));
        if (shown == nullptr) return false;
        const QList<QWidget*> parts = shown->focusables();
        const int at = part < 0 ? int(parts.size()) + part : part;
        if (at < 0 || at >= parts.size()) return false;
        parts[at]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }

    int wanted_ = 0;
};

// The rows' heights at the list's width. A row whose details fit on one line has the height all such
// rows share; a longer one is measured on its own. Telling which is which takes a text layout per row,
// too much for thousands at once: a row not yet measured counts as one line, and the rows are measured
// a slice at a time in later turns of the event loop, those in view first; `changed` hears of a slice
// that changed any height.
class DraftHeights {
public:
    DraftHeights(const DraftsReviewModel& model, std::function<QList<int>()> inView, std::function<void()> changed,
                 QObject* owner)
        : model_(model),
          inView_(std::move(inView)),
          changed_(std::move(changed)),
          ruler_(std::make_unique<DraftRow>([](qsizetype, bool) {}, [](qsizetype) {}, nullptr)) {
        ruler_->ensurePolished();
        pass_.setSingleShot(true);
        pass_.setInterval(0);
        QObject::connect(&pass_, &QTimer::timeout, owner, [this] { measureSlice(); });
    }

    int of(int row, int width) {
        if (width != width_ || heights_.size() != model_.rowCount()) restart(width);
        const int known = heights_[row];
        if (known >= 0) return known;
        if (!pass_.isActive()) pass_.start();
        return oneLine(row == 0);
    }

    // The row's draft changed: measured again.
    void forget(int row) {
        if (row < heights_.size()) heights_[row] = -1;
        if (!pass_.isActive()) pass_.start();
    }

private:
    static constexpr qint64 kSliceNs = 6'000'000;

    void restart(int width) {
        // The rows' heights all change with the width: told at the next slice, whatever it measures.
        widthChanged_ = width_ >= 0;
        width_ = width;
        heights_.fill(-1, model_.rowCount());
        oneLine_.fill(-1, 2);
        next_ = 0;
    }

    int oneLine(bool first) {
        int& height = oneLine_[first];
        if (height < 0) {
            ReviewedDraft sample;
            sample.place = first ? 0 : 1;
            height = measured(sample);
        }
        return height;
    }

    int measured(const ReviewedDraft& row) {
        ruler_->display(row, false);
        ruler_->layout()->activate();
        return ruler_->hasHeightForWidth() ? ruler_->heightForWidth(width_) : ruler_->sizeHint().height();
    }

    int exact(int row) {
        const ReviewedDraft& shown = model_.record(row);
        const QString details = detailsLine(shown.draft);
        // A few pixels short of the room: a label wraps a little before its full width.
        const int room = ruler_->detailsWidth(width_) - 4;
        if (ruler_->details()->fontMetrics().horizontalAdvance(details) < room) return oneLine(row == 0);
        return measured(shown);
    }

    void measureSlice() {
        if (heights_.size() != model_.rowCount()) return;
        QElapsedTimer took;
        took.start();
        bool changed = false;
        const auto measure = [&](int row) {
            if (heights_[row] >= 0) return;
            heights_[row] = exact(row);
            changed = changed || heights_[row] != oneLine(row == 0);
        };
        for (const int row : inView_()) {
            if (row >= 0 && row < heights_.size()) measure(row);
        }
        while (next_ < heights_.size() && took.nsecsElapsed() < kSliceNs) measure(int(next_++));
        if (changed || widthChanged_) changed_();
        widthChanged_ = false;
        // A row forgotten behind the pass is measured in a pass of its own.
        if (next_ >= heights_.size() && heights_.contains(-1)) next_ = 0;
        if (next_ < heights_.size()) pass_.start();
    }

    const DraftsReviewModel& model_;
    std::function<QList<int>()> inView_;
    std::function<void()> changed_;
    // Never shown, and no child of the dialog, so that the dialog holds only the rows' widgets.
    std::unique_ptr<DraftRow> ruler_;
    QTimer pass_;
    int width_ = -1;
    QList<int> heights_;  // -1: not measured yet
    QList<int> oneLine_;  // the height of a row whose details fit on one line: not first, first
    qsizetype next_ = 0;
    bool widthChanged_ = false;
};

class DraftsReviewDialog : public BottomSheet {
public:
    DraftsReviewDialog(QWidget* context, ProviderContainer& container, const QList<ReceiptDraft>& drafts)
        : BottomSheet(context, SheetOptions{.title = QStringLiteral(u"تم العثور على ") +
                                                     QString::number(drafts.size()) + QStringLiteral(u" بنود"),
                                            .maxHeight = 1.0,
                                            .dialogContentWidth = kReviewWidth,
                                            .sheetWhenNarrow = false}),
          container_(container),
          model_(new DraftsReviewModel(this)),
          heights_(*model_, [this] { return rowsInView(); }, [this] { fitList(); }, this) {
        setObjectName(QStringLiteral("DraftsReviewDialog"));
        QList<ReviewedDraft> rows;
        rows.reserve(drafts.size());
        for (qsizetype i = 0; i < drafts.size(); ++i) {
            rows.append(ReviewedDraft{i, drafts[i]});
            if (hasAmount(drafts[i])) ticked_.insert(i);
        }
        model_->setRecords(rows);
        setContent(buildContent());

        addCancelButton()->setAutoDefault(false);
        save_ = Styling::button(QString(), QStringLiteral("filled"), this);
        save_->setObjectName(QStringLiteral("SaveButton"));
        save_->setAutoDefault(false);
        connect(save_, &QPushButton::clicked, this, [this] { save(); });
        addButton(save_);
        showSave();
        fitList();  // once every part of the dialog is in it: the list's room is what they leave
    }

    const std::optional<QList<ExpenseReceipt>>& result() const { return result_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        BottomSheet::resizeEvent(event);
        fitList();
    }

private:
    QWidget* buildContent() {
        auto* body = new QWidget();
        body->setObjectName(QStringLiteral("DraftsReview"));
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QLabel* intro =
            Styling::label(QStringLiteral(u"راجع كل بند قبل الحفظ — القراءة الآلية قد تخطئ. اضغط على القلم للتعديل."),
                           TextRole::bodySmall, body);
        intro->setObjectName(QStringLiteral("ReviewIntro"));
        intro->setWordWrap(true);
        column->addWidget(intro);
        column->addSpacing(8);
        list_ = new DraftsList([this](int row) { return makeRow(row); },
                               [this](QWidget* widget, int row) { return showRow(widget, row); },
                               [this](int row, int width) { return heights_.of(row, width); }, body);
        list_->setObjectName(QStringLiteral("DraftsList"));
        list_->setModel(model_);
        column->addWidget(list_);
        column->addStretch(1);
        return body;
    }

    QWidget* makeRow(int row) {
        auto* widget = new DraftRow([this](qsizetype place, bool on) { tick(place, on); },
                                    [this](qsizetype place) { editRow(place); }, list_->viewport());
        showRow(widget, row);
        return widget;
    }

    bool showRow(QWidget* widget, int row) {
        const ReviewedDraft& shown = model_->record(row);
        static_cast<DraftRow*>(widget)->display(shown, ticked_.contains(shown.place));
        return true;
    }

    // The list asks for its rows' height, up to what the dialog at its tallest over this window leaves it
    // beside the title, the intro and the buttons: so the list alone scrolls, and makes no rows that the
    // dialog's fit would then let go of.
    void fitList() {
        if (list_ == nullptr) return;
        const int count = model_->rowCount();
        const int width = std::max(1, list_->viewport()->width());
        // The scroll area passes its content's new size on only when told: without it the dialog's hint
        // would still hold the list's earlier height.
        scrollArea()->updateGeometry();
        const int dialogWidth = sizeHint().width();
        const int dialogHeight = hasHeightForWidth() ? heightForWidth(dialogWidth) : sizeHint().height();
        const int beside = dialogHeight - list_->sizeHint().height();
        const int most = std::max(kMinListHeight, DialogFit::room(parentWidget()).height() - beside);
        int height = 0;
        for (int row = 0; row < count && height < most; ++row) height += heights_.of(row, width);
        list_->setWantedHeight(std::min(height, most));
        list_->heightsChanged();
    }

    QList<int> rowsInView() const {
        QList<int> rows;
        if (list_ == nullptr) return rows;
        for (const QWidget* widget : list_->madeWidgets()) rows << int(static_cast<const DraftRow*>(widget)->place());
        return rows;
    }

    void tick(qsizetype place, bool on) {
        if (on) {
            ticked_.insert(place);
        } else {
            ticked_.remove(place);
        }
        showSave();
    }

    void showSave() {
        save_->setText(QStringLiteral(u"حفظ المحدد (") + QString::number(ticked_.size()) + u')');
        save_->setEnabled(!ticked_.isEmpty());
    }

    QCoro::Task<void> editRow(qsizetype place) {
        // One form at a time: a fast double click on a pen would open a second over the first.
        if (editing_) co_return;
        editing_ = true;
        const QPointer<DraftsReviewDialog> self(this);
        const std::optional<ReceiptDraft> draft = model_->record(int(place)).draft;
        const std::optional<ExpenseReceipt> none;
        const std::optional<ExpenseReceipt> edited = co_await showReceiptForm(this, container_, draft, none, false);
        if (!self) co_return;
        editing_ = false;
        if (!edited || !isVisible()) co_return;
        ticked_.insert(place);
        QList<ReviewedDraft> rows = model_->records();
        rows[place].draft = ReceiptDraft::fromReceipt(*edited);
        heights_.forget(int(place));  // its details may wrap differently
        model_->setRecords(rows);
        fitList();
        showSave();
    }

    void save() {
        QList<qsizetype> positions(ticked_.begin(), ticked_.end());
        std::sort(positions.begin(), positions.end());
        QList<ExpenseReceipt> receipts;
        receipts.reserve(positions.size());
        for (const qsizetype i : positions) receipts << model_->record(int(i)).draft.toReceipt();
        result_ = receipts;
        accept();
    }

    ProviderContainer& container_;
    DraftsReviewModel* model_;  // the working copy: an edit replaces its draft; the order never changes
    QSet<qsizetype> ticked_;
    bool editing_ = false;  // a row's form is open
    DraftsList* list_ = nullptr;
    DraftHeights heights_;
    QPushButton* save_ = nullptr;
    std::optional<QList<ExpenseReceipt>> result_;
};

}  // namespace

QCoro::Task<std::optional<QList<ExpenseReceipt>>> showDraftsReview(QWidget* context, ProviderContainer& container,
                                                                   QList<ReceiptDraft> drafts) {
    QPointer<DraftsReviewDialog> dialog = new DraftsReviewDialog(context, container, drafts);
    dialog->open();
    co_return co_await acceptedResult(dialog);
}

}  // namespace tarvesk
