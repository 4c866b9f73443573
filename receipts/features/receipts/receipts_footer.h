#pragma once

#include "base/core/models/expense_receipt.h"

#include <QFrame>
#include <QList>

namespace tarvesk {

class FlowLayout;

// The band under the receipts table: the count and the total of each currency, wrapping when narrow.
class ReceiptsFooter : public QFrame {
public:
    explicit ReceiptsFooter(QWidget* parent = nullptr);

    void show(const QList<ExpenseReceipt>& receipts);

private:
    FlowLayout* flow_;
};

}  // namespace tarvesk
