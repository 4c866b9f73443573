#pragma once

#include "base/core/models/expense_receipt.h"
#include "base/core/models/receipt_image_record.h"
#include "base/core/state/async_value.h"
#include "base/core/state/provider_scope.h"
#include "base/features/export/export_menu_button.h"
#include "receipts/features/receipts/receipts_screen_ops.h"
#include "receipts/providers/receipt_providers.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace tarvesk {

class ExportMenuButton;
class FlowLayout;
class PendingReadFlows;
class PendingReads;
class ReceiptCards;
class ReceiptImportFlow;
class ReceiptPhotoFlows;
class ReceiptsTable;

// The receipts page of the accounts tab: the receipts of the chosen range with their count and totals per
// currency, the photos sent for reading, and the receipts as a table (wide) or cards (narrow). Adds
// receipts from photos or by hand, imports receipt files, exports the list, edits, and deletes with an
// undo. It lends its shared operations (form and save, messages, progress) to the adding flows.
class ReceiptsScreen : public QWidget, public ReceiptsScreenOps {
    Q_OBJECT

public:
    // The shell's common entries for the end of the app bar, made under the bar.
    using BarActions = std::function<QList<QWidget*>(QWidget* bar)>;

    static constexpr std::chrono::milliseconds undoDuration{8000};

    // tabBar: the host's tabs, shown under the app bar (may be null).
    ReceiptsScreen(ProviderContainer& container, QWidget* tabBar, BarActions barActions = {},
                   QWidget* parent = nullptr);
    ~ReceiptsScreen() override;

    QWidget* context() override { return this; }
    ProviderContainer& container() override;
    void snack(const QString& text) override;
    QString savedMessage(const QList<ExpenseReceipt>& receipts) const override;
    QCoro::Task<bool> openForm(ReceiptDraft draft, std::optional<QByteArray> sourceFile = std::nullopt) override;
    QCoro::Task<void> keepFile(QList<ExpenseReceipt> saved, QByteArray pdf) override;
    QCoro::Task<ProgressEnd> runProgress(QString message, std::function<QCoro::Task<void>(ProgressReport)> task,
                                         bool skippable) override;

    // The table's and cards' actions.
    QCoro::Task<void> edit(ExpenseReceipt receipt);
    QCoro::Task<void> remove(ExpenseReceipt receipt);

    // "الإيصالات_" and the ISO days of the range's ends.
    static QString baseName(const ReceiptRange& range);

    ExportMenuButton* exportMenu() const { return exportMenu_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshStrip();
    void refreshChips();
    void refreshPending();
    void refreshList();
    void refreshExportMenu();
    // The export entries over the list as it is now.
    ExportMenuActions exportActions();
    void placeFab();
    void reload();
    void startAdd();
    QCoro::Task<void> pickRange();
    QWidget* buildEmptyState(QWidget* parent);

    ProviderScope scope_;
    ReceiptRange range_{};
    AsyncValue<QList<ExpenseReceipt>> receipts_ = AsyncValue<QList<ExpenseReceipt>>::loading();
    CurrencyTotals totals_;
    QList<ReceiptImageRecord> pending_;
    bool ready_ = false;
    bool recovered_ = false;

    std::unique_ptr<ReceiptPhotoFlows> photos_;
    std::unique_ptr<PendingReadFlows> pendingFlows_;
    std::unique_ptr<ReceiptImportFlow> import_;

    ExportMenuButton* exportMenu_;
    QPushButton* rangeButton_;
    QLabel* count_;
    QWidget* chips_;
    FlowLayout* chipsFlow_;
    CurrencyTotals shownTotals_;
    PendingReads* pendingCard_;
    QStackedWidget* views_;
    QLabel* errorText_;
    ReceiptsTable* table_;
    ReceiptCards* cards_;
    QPushButton* fab_;
};

}  // namespace tarvesk
