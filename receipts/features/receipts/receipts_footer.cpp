/*
 * Fills a band with receipt totals: footerTexts supplies one text per item, and show splits each
 * at its colon into two labels that sit in one widget, so a wrap never parts words from figure.
 */
#include "receipts/features/receipts/receipts_footer.h"

#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/styling.h"
#include "receipts/features/receipts/receipt_visuals.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tarvesk {

ReceiptsFooter::ReceiptsFooter(QWidget* parent)
    : QFrame(parent),
      flow_(new FlowLayout(this, 20, 6)) {
    setObjectName(QStringLiteral("ReceiptsFooter"));
    flow_->setContentsMargins(16, 10, 16, 10);
}

// Hides QWidget::show(), so a caller holding a ReceiptsFooter uses setVisible(true) for plain
// visibility.
void ReceiptsFooter::show(const QList<ExpenseReceipt>& receipts) {
    Styling::clearLayout(flow_);
    for (const QString& text : footerTexts(receipts)) {
        // "إجمالي ج.م: 1,250.00": the words in the body style, the figure after the colon emphasised.
        const qsizetype colon = text.indexOf(u':');
        auto* item = new QWidget(this);
        auto* row = new QHBoxLayout(item);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // Without a colon the index is -1: this label stays empty and the whole text becomes the
        // figure.
        row->addWidget(Styling::label(text.left(colon + 1), TextRole::bodyMedium, item));
        QLabel* figure = Styling::label(text.mid(colon + 1).trimmed(), TextRole::titleSmall, item);
        figure->setObjectName(QStringLiteral("FooterFigure"));
        figure->setLayoutDirection(Qt::LeftToRight);
        row->addWidget(figure);
        flow_->addWidget(item);
    }
}

}  // namespace tarvesk
