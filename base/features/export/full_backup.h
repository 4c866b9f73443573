#pragma once

#include <qcoro/qcorotask.h>
#include <QDialog>

class QLabel;
class QProgressBar;

namespace tarvesk {

class ProviderContainer;

// The user's full backup: counts what will be saved, asks with a size estimate, reads every backed-up
// table and module file behind a progress dialog, builds the archive on a worker, offers it to save and
// reports once. A failure while counting reaches the caller; from the confirmation on none escapes. A
// cancelled save says nothing.
QCoro::Task<void> runFullBackup(QWidget* screen, ProviderContainer& container);

// The backup's progress: "الملفات: done من total", or "قراءة الجداول" without a known end. It cannot be
// dismissed; the flow closes it.
class BackupProgressDialog : public QDialog {
    Q_OBJECT

public:
    explicit BackupProgressDialog(QWidget* parent);

    void setProgress(qint64 done, qint64 total);
    void finish();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* text_;
    QProgressBar* bar_;
    bool finishing_ = false;
};

}  // namespace tarvesk
