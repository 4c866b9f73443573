#include "receipts/features/receipts/drafts_review_dialog.h"

#include "base/core/state/provider_container.h"
#include "base/core/utils/fmt.h"
#include "base/features/widgets/app_icons.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/styling.h"
#include "receipts/features/receipts/receipt_form_dialog.h"
#include "receipts/features/receipts/receipt_visuals.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvesk {
namespace {

constexpr int kReviewWidth = 480;

bool hasAmount(const ReceiptDraft& draft) { return draft.amount && *draft.amount > 0; }

QString detailsLine(const ReceiptDraft& draft) {
    QStringList parts{draft.date ? Fmt::date(*draft.date) : QStringLiteral(u"بدون تاريخ (سيُسجل اليوم)")};
    if (!draft.category.isEmpty()) parts << draft.category;
    if (!draft.referenceNo.isEmpty()) parts << draft.referenceNo;
    return parts.join(QStringLiteral(u" · "));
}

class DraftsReviewDialog : public BottomSheet {
public:
    DraftsReviewDialog(QWidget* context, ProviderContainer& container, QList<ReceiptDraft> drafts)
        : BottomSheet(context, SheetOptions{.title = QStringLiteral(u"تم العثور على ") +
                                                     QString::number(drafts.size()) + QStringLiteral(u" بنود"),
                                            .maxHeight = 1.0,
                                            .dialogContentWidth = kReviewWidth,
                                            .sheetWhenNarrow = false}),
          container_(container),
          drafts_(std::move(drafts)) {
        setObjectName(QStringLiteral("DraftsReviewDialog"));
        for (qsizetype i = 0; i < drafts_.size(); ++i) {
            if (hasAmount(drafts_[i])) ticked_.insert(i);
        }
        setContent(buildContent());

        addCancelButton()->setAutoDefault(false);
        save_ = Styling::button(QString(), QStringLiteral("filled"), this);
        save_->setObjectName(QStringLiteral("SaveButton"));
        save_->setAutoDefault(false);
        connect(save_, &QPushButton::clicked, this, [this] { save(); });
        addButton(save_);
        for (qsizetype i = 0; i < rows_.size(); ++i) showRow(i);
        showSave();
    }

    const std::optional<QList<ExpenseReceipt>>& result() const { return result_; }

private:
    struct RowViews {
        QCheckBox* tick;
        QLabel* amount;
        QLabel* details;
    };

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
        for (qsizetype i = 0; i < drafts_.size(); ++i) {
            if (i > 0) column->addWidget(Styling::divider(Qt::Horizontal, body));
            column->addWidget(row(i, body));
        }
        column->addStretch(1);
        return body;
    }

    QWidget* row(qsizetype index, QWidget* body) {
        auto* row = new QWidget(body);
        row->setObjectName(QStringLiteral("DraftRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(8);
        auto* tick = new QCheckBox(row);
        tick->setObjectName(QStringLiteral("DraftTick"));
        connect(tick, &QCheckBox::clicked, this, [this, index](bool on) {
            if (on) {
                ticked_.insert(index);
            } else {
                ticked_.remove(index);
            }
            showSave();
        });
        line->addWidget(tick);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel* amount = Styling::label(QString(), TextRole::titleSmall, row);
        amount->setObjectName(QStringLiteral("DraftAmount"));
        QLabel* details = Styling::label(QString(), TextRole::bodySmall, row);
        details->setObjectName(QStringLiteral("DraftDetails"));
        details->setWordWrap(true);
        Styling::setStyleProperty(details, "tone", QStringLiteral("muted"));
        texts->addWidget(amount);
        texts->addWidget(details);
        line->addLayout(texts, 1);
        auto* edit = new QToolButton(row);
        edit->setObjectName(QStringLiteral("EditDraftButton"));
        edit->setAutoRaise(true);
        edit->setIcon(AppIcons::icon(AppIcon::edit, Styling::theme(this).scheme().primary));
        edit->setIconSize(QSize(20, 20));
        edit->setToolTip(QStringLiteral(u"تعديل"));
        edit->setAccessibleName(QStringLiteral(u"تعديل"));
        connect(edit, &QToolButton::clicked, this, [this, index] { editRow(index); });
        line->addWidget(edit);
        rows_.append({tick, amount, details});
        return row;
    }

    void showRow(qsizetype index) {
        const ReceiptDraft& draft = drafts_[index];
        const RowViews& views = rows_[index];
        const bool readable = hasAmount(draft);
        views.tick->setEnabled(readable);
        views.tick->setChecked(ticked_.contains(index));
        views.amount->setText(readable ? moneyLabel(*draft.amount, draft.currency)
                                       : QStringLiteral(u"المبلغ غير مقروء"));
        Styling::setStyleProperty(views.amount, "tone", readable ? QString() : QStringLiteral("danger"));
        views.details->setText(detailsLine(draft));
    }

    void showSave() {
        save_->setText(QStringLiteral(u"حفظ المحدد (") + QString::number(ticked_.size()) + u')');
        save_->setEnabled(!ticked_.isEmpty());
    }

    QCoro::Task<void> editRow(qsizetype index) {
        const QPointer<DraftsReviewDialog> self(this);
        const std::optional<ReceiptDraft> draft = drafts_[index];
        const std::optional<ExpenseReceipt> none;
        const std::optional<ExpenseReceipt> edited = co_await showReceiptForm(this, container_, draft, none, false);
        if (!edited || !self || !isVisible()) co_return;
        drafts_[index] = ReceiptDraft::fromReceipt(*edited);
        ticked_.insert(index);
        showRow(index);
        showSave();
    }

    void save() {
        QList<qsizetype> positions(ticked_.begin(), ticked_.end());
        std::sort(positions.begin(), positions.end());
        QList<ExpenseReceipt> receipts;
        for (const qsizetype i : positions) receipts << drafts_[i].toReceipt();
        result_ = receipts;
        accept();
    }

    ProviderContainer& container_;
    QList<ReceiptDraft> drafts_;  // an edit replaces its entry; the order never changes
    QSet<qsizetype> ticked_;
    QList<RowViews> rows_;
    QPushButton* save_ = nullptr;
    std::optional<QList<ExpenseReceipt>> result_;
};

}  // namespace

QCoro::Task<std::optional<QList<ExpenseReceipt>>> showDraftsReview(QWidget* context, ProviderContainer& container,
                                                                   QList<ReceiptDraft> drafts) {
    QPointer<DraftsReviewDialog> dialog = new DraftsReviewDialog(context, container, std::move(drafts));
    dialog->open();
    co_return co_await acceptedResult(dialog);
}

}  // namespace tarvesk
