/*
 * Makes one archive of the database tables and the files the modules contribute, and offers it to
 * save. runFullBackup first counts rows and files, asks for confirmation with those figures, then
 * opens the progress dialog and awaits backUp. That reads the tables, collects the files, builds
 * the archive off the main thread and delivers it. The dialog refuses to close until finish() is
 * called, and the outcome is told in the message bar. Screen, dialog and host are held weakly
 * across the waits, as any of them may go away meanwhile.
 */
#include "base/features/export/full_backup.h"

#include "base/core/errors/friendly_error.h"
#include "base/core/state/provider_container.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/data/database/app_database.h"
#include "base/data/database/database_helper.h"
#include "base/data/services/backup/backup_service.h"
#include "base/features/export/export_actions.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/styling.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/session/session_values.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarvesk {

namespace {

// Table names come from the schema; quoted all the same.
QString quoted(const QString& name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// The arguments are references held across a wait, so the caller must await the task at once and
// keep them alive, as runFullBackup does.
QCoro::Task<qint64> rowCount(const AppDatabase& db, const QString& table) {
    const QString sql = QStringLiteral("SELECT COUNT(*) AS c FROM ") + quoted(table);
    const SqlRows rows = co_await db.rawQuery(sql);
    co_return rows.isEmpty() ? 0 : rows.first().value(QStringLiteral("c")).toLongLong();
}

// Every row, soft-deleted ones too, with the columns in the table's order.
QCoro::Task<BackupTable> readTable(const AppDatabase& db, const QString& name) {
    BackupTable table;
    table.name = name;
    // Here the table name is an ordinary value and can be bound. In the SELECT below it is an
    // identifier, which SQL cannot bind, so it is quoted instead.
    const QVariantList args{name};
    const SqlRows columns = co_await db.rawQuery(QStringLiteral("SELECT name FROM pragma_table_info(?)"), args);
    for (const SqlRow& column : columns) table.columns << column.value(QStringLiteral("name")).toString();
    // Shared between the visitor and this coroutine, because the visitor is moved into forEachRow
    // and the rows are needed after it has finished.
    auto rows = std::make_shared<QList<QVariantList>>();
    SqlRowVisitor collect = [rows](const SqlRowView& row) {
        QVariantList values;
        values.reserve(row.columnCount());
        for (int c = 0; c < row.columnCount(); ++c) values << row.value(c);
        rows->append(std::move(values));
    };
    const QString sql = QStringLiteral("SELECT * FROM ") + quoted(name);
    // The rows may be moved out once this wait is over, and not before, since the visitor appends
    // to the same list.
    co_await db.forEachRow(sql, QVariantList(), std::move(collect));
    table.rows = std::move(*rows);
    co_return table;
}

// Each source's files in turn; the progress moves when a file arrives (skips show with the next one).
QCoro::Task<QList<BackupFile>> collectFiles(QList<BackupSource> sources, std::shared_ptr<QStringList> skipped,
                                            qint64 estimated, QPointer<BackupProgressDialog> progress) {
    QList<BackupFile> files;
    qint64 shown = 0;
    for (const BackupSource& source : sources) {
        // Skipped paths of all sources go into one shared list, which the caller reads after the
        // files have been collected.
        BackupSource::OnSkip onSkip = [skipped](QString path) { skipped->append(std::move(path)); };
        QCoro::AsyncGenerator<BackupFile> stream = source.files(std::move(onSkip));
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            files << *it;
            // Files and skips count together towards the estimate: 3 files and 1 skip show as 4.
            // Nothing is redrawn if the sum is unchanged or the dialog is gone.
            const qint64 done = files.size() + skipped->size();
            if (done != shown && progress) progress->setProgress(done, estimated);
            shown = done;
            co_await ++it;
        }
    }
    co_return files;
}

// What the caller needs for its message: where the save ended and how many files are missing from
// the archive.
struct Outcome {
    DeliveryResult result;
    qsizetype skipped = 0;
};

// Reads the tables and files, builds the archive on a worker and offers it to save.
QCoro::Task<Outcome> backUp(AppDatabase db, QStringList names, QList<BackupSource> sources, qint64 estimated,
                            std::optional<AppSession> session, std::shared_ptr<FileDeliveryService> delivery,
                            QPointer<BackupProgressDialog> progress) {
    // Filled step by step and then moved into the build, so everything must be set before that
    // point, including the skipped paths, which are complete once collectFiles has returned.
    BackupContents contents;
    for (const QString& name : names) {
        BackupTable table = co_await readTable(db, name);
        contents.tables.append(std::move(table));
    }
    auto skipped = std::make_shared<QStringList>();
    QList<BackupFile> files = co_await collectFiles(sources, skipped, estimated, progress);
    contents.files = std::move(files);
    // Taken once, so the time stored in the archive and the one used for the file name agree.
    const QDateTime now = QDateTime::currentDateTime();
    contents.flavor = session ? session->flavor : QStringLiteral("admin");
    contents.appVersion = session ? session->appVersion : QString();
    contents.createdAt = now;
    contents.skipped = *skipped;
    // The lambda owns the contents, so the worker does not depend on this function's local
    // variables.
    auto build = [contents = std::move(contents)] { return BackupService::build(contents); };
    const BuiltBackup built = co_await runOffMainThread(std::move(build));
    const QString fileName = BackupService::fileName(now);
    QCoro::Task<DeliveryResult> saving = delivery->deliver(built.zip, fileName);
    const DeliveryResult result = co_await std::move(saving);
    co_return Outcome{result, built.skipped.size()};
}

// The text of the question before the start: the counted lines, the approximate size and, if there
// is at least one file, the advice about downloading photos first.
QString confirmationText(const QStringList& summary, qint64 bytes, qint64 files) {
    QString text = summary.join(u'\n') + QStringLiteral("\n\n") + QStringLiteral(u"الحجم التقريبي: ") +
                   BackupService::sizeLabel(bytes) + QStringLiteral(".\n");
    if (files >= 1) text += QStringLiteral(u"الصور التي ليست على هذا الجهاز ستُحمَّل أولاً، فيُفضَّل الاتصال بشبكة Wi-Fi.\n");
    return text + QStringLiteral(u"الملف نسختك الخاصة، لا يعتمد على أي حساب سحابي.");
}

}  // namespace

BackupProgressDialog::BackupProgressDialog(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("BackupProgressDialog"));
    setWindowTitle(QStringLiteral(u"جارٍ إنشاء النسخة الاحتياطية…"));
    // Together with reject() and closeEvent() this keeps the user from dismissing the dialog while
    // the backup runs. Hiding the close button alone would leave the Escape key and close requests
    // from the window system.
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setModal(true);
    setMinimumWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* title = Styling::label(windowTitle(), TextRole::titleMedium, this);
    column->addWidget(title);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    column->addWidget(bar_);
    text_ = Styling::label(QString(), TextRole::bodyMedium, this);
    text_->setObjectName(QStringLiteral("BackupProgressText"));
    column->addWidget(text_);
    // Starts in the busy state, which lasts while the tables are read; the first file to arrive
    // switches it to counting.
    setProgress(0, 0);
}

// A total of zero means the amount is unknown: the range 0 to 0 makes the bar show movement
// without a value.
void BackupProgressDialog::setProgress(qint64 done, qint64 total) {
    if (total == 0) {
        bar_->setRange(0, 0);
        text_->setText(QStringLiteral(u"قراءة الجداول"));
        return;
    }
    bar_->setRange(0, int(total));
    // The total is an estimate and can be exceeded, so the bar stops at its end. With 12 of 10 it
    // stays full while the text gives the real 12.
    bar_->setValue(int(std::min(done, total)));
    text_->setText(QStringLiteral(u"الملفات: %1 من %2").arg(done).arg(total));
}

void BackupProgressDialog::finish() {
    // Set before done(), so that a close event or reject raised while closing is let through.
    finishing_ = true;
    done(QDialog::Accepted);
}

// Qt calls this for the Escape key, so ignoring it keeps the dialog open until finish().
void BackupProgressDialog::reject() {
    if (finishing_) QDialog::reject();
}

void BackupProgressDialog::closeEvent(QCloseEvent* event) {
    if (finishing_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// The container is used again after waits and must outlive the whole run; the screen may disappear
// at any time.
QCoro::Task<void> runFullBackup(QWidget* screen, ProviderContainer& container) {
    const QPointer<QWidget> guard(screen);
    QList<BackupSource> sources;
    QList<TableDefinition> moduleTables;
    for (const AppModule& module : container.read(appModulesProvider)) {
        sources << module.backupSources;
        // Null entries in a module's table list are skipped.
        for (const auto& table : module.syncTables) {
            if (table) moduleTables << *table;
        }
    }

    // Counting: a failure here reaches the caller, before any dialog.
    const AppDatabase db = co_await container.read(databaseHelperProvider)->database();
    const QStringList names = BackupService::backupTableNames(moduleTables);
    qint64 rows = 0;
    for (const QString& name : names) {
        const qint64 count = co_await rowCount(db, name);
        rows += count;
    }
    qint64 files = 0;
    // A rough figure of 300 bytes a row, so 1,000 rows add 300,000 bytes. The sources' own
    // estimates are added below. The sum is used for the question, not for the progress.
    qint64 bytes = rows * 300;
    QStringList summary{QStringLiteral(u"%1 سجل من %2 جدولاً").arg(rows).arg(names.size())};
    for (const BackupSource& source : sources) {
        const BackupEstimate estimate = co_await source.estimate();
        files += estimate.files;
        bytes += estimate.bytes;
        summary << QStringLiteral(u"%1 من ").arg(estimate.files) + source.label;
    }

    // Counting takes time, so the question is not asked on a screen that was closed or hidden
    // meanwhile. The same test follows the answer.
    if (!guard || !guard->isVisible()) co_return;
    QCoro::Task<bool> asking = confirmAction(guard.data(), confirmationText(summary, bytes, files),
                                             QStringLiteral(u"نسخة احتياطية كاملة"), QStringLiteral(u"ابدأ"));
    const bool start = co_await std::move(asking);
    if (!start || !guard || !guard->isVisible()) co_return;

    const QPointer<MessageBarHost> host = MessageBarHost::of(guard.data());
    const std::shared_ptr<FileDeliveryService> delivery = container.read(fileDeliveryServiceProvider);
    const std::optional<AppSession> session = container.read(appSessionProvider);
    // The parent is the window, not the screen, so the dialog does not vanish if the screen is
    // destroyed during the backup.
    const QPointer<BackupProgressDialog> progress = new BackupProgressDialog(guard->window());
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, unlike exec(), so the coroutine can go on with the work behind the
    // dialog.
    progress->open();

    std::optional<DeliveryResult> result;
    qsizetype skippedCount = 0;
    QString failure;
    // From here a failure is kept as text instead of reaching the caller, so that the dialog is
    // closed in any case before something is reported.
    try {
        QCoro::Task<Outcome> working = backUp(db, names, sources, files, session, delivery, progress);
        const Outcome outcome = co_await std::move(working);
        result = outcome.result;
        skippedCount = outcome.skipped;
    } catch (...) {
        failure = friendlyError(std::current_exception());
    }

    // Runs after success and failure alike. Without it the dialog would stay, as the user cannot
    // close it.
    if (progress) progress->finish();
    if (!host) co_return;
    // The text also serves as the sign of failure: it is filled in the catch block and nowhere
    // else.
    if (!failure.isEmpty()) {
        host->hideCurrent();
        host->showFailure(failure);
    } else if (result && result->saved()) {
        // A cancelled save leaves everything as it was: nothing was saved, so nothing is announced.
        if (skippedCount > 0) {
            // Skipped files do not make the backup fail. The archive is saved, and this message
            // gives the number of missing files in place of the path.
            host->hideCurrent();
            host->showMessage(QStringLiteral(u"تم الحفظ، لكن %1 ملف لم يمكن تحميله.").arg(skippedCount));
        } else {
            reportDelivery(host.data(), result);
        }
    }
}

}  // namespace tarvesk
