#pragma once

#include "base/features/widgets/app_icons.h"
#include "receipts/features/receipts/scan_progress.h"

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace tarvesk {

class ProviderContainer;

enum class AddReceiptChoice { gallery, manual };
enum class ExtractionMethod { latin, arabic, server, manual };
enum class BatchChoice { server, oneByOne };

// "إضافة إيصال": from picture files or by hand; nothing when dismissed.
QCoro::Task<std::optional<AddReceiptChoice>> showAddReceiptChoice(QWidget* context);

// How to read the picked photo, with the rows the readers on this device allow; nothing when cancelled.
QCoro::Task<std::optional<ExtractionMethod>> showExtractionChoice(QWidget* context, ProviderContainer& container,
                                                                  bool arabicAvailable, bool fastAvailable,
                                                                  QString path);

// What to do with several picked photos; nothing when dismissed.
QCoro::Task<std::optional<BatchChoice>> showBatchChoice(QWidget* context, int count);

// One row of the extraction choice.
struct MethodRowSpec {
    AppIcon icon;
    QString title;
    QString subtitle;
    std::optional<QString> badge;
    bool enabled = true;
    ExtractionMethod result;
};

// The rows of the extraction choice, top to bottom, by which readers are available.
QList<MethodRowSpec> extractionRows(bool fastAvailable, bool arabicAvailable);

// The progress of an on-device reading: a spinner, the message and, when known, a bar; the skip button
// only when a skip action is given. Neither Escape nor a tap outside closes it: its run does.
class ScanProgressDialog : public QDialog {
    Q_OBJECT

public:
    ScanProgressDialog(QWidget* context, const ScanProgress& progress, std::function<void()> skip = {});

    void setProgress(const ScanProgress& progress);
    const ScanProgress& progress() const { return progress_; }

    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ScanProgress progress_;
    QLabel* message_;
    QProgressBar* bar_;
};

}  // namespace tarvesk
