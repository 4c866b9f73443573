#include "base/features/export/platform_file_delivery_service.h"

#include "base/core/errors/app_errors.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/providers/trucks/truck_import_seams.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <qcoro/qcorosignal.h>

namespace tarvesk {

namespace {

// A picked file's name: the path's last part, also after a backslash.
QString fileName(const QString& path) { return QFileInfo(path).fileName().section(u'\\', -1); }

// A coroutine of its own, so the service and the parent live in its frame while the dialog is open.
QCoro::Task<std::optional<PickedImportFile>> pickOver(QPointer<QWidget> parent) {
    PlatformFileDeliveryService service(parent.data());
    co_return co_await service.pickImportFile();
}

QList<PickedImportFile> readAll(const QStringList& paths) {
    QList<PickedImportFile> files;
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) throw AppError(file.errorString());
        files.append(PickedImportFile{fileName(path), file.readAll()});
    }
    return files;
}

}  // namespace

QString PlatformFileDeliveryService::importFilter() { return QStringLiteral("Excel / PDF (*.xlsx *.pdf)"); }

QCoro::Task<QStringList> PlatformFileDeliveryService::pickPaths(bool several) {
    // Not the blocking static dialog: the event loop keeps running while the user chooses. The parent
    // owns the dialog when there is one (and may delete it meanwhile); the guard deletes it otherwise.
    QPointer<QFileDialog> dialog = new QFileDialog(parent_.data());
    const auto cleanup = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog->setNameFilters({importFilter()});
    dialog->setWindowModality(parent_ ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted) co_return QStringList{};
    co_return dialog->selectedFiles();
}

QCoro::Task<std::optional<PickedImportFile>> PlatformFileDeliveryService::pickImportFile() {
    const QStringList paths = co_await pickPaths(false);
    if (paths.isEmpty()) co_return std::nullopt;
    auto read = [paths] { return readAll(paths.mid(0, 1)); };
    const QList<PickedImportFile> files = co_await runOffMainThread(std::move(read));
    co_return files.value(0);
}

QCoro::Task<QList<PickedImportFile>> PlatformFileDeliveryService::pickImportFiles() {
    const QStringList paths = co_await pickPaths(true);
    if (paths.isEmpty()) co_return QList<PickedImportFile>{};
    auto read = [paths] { return readAll(paths); };
    co_return co_await runOffMainThread(std::move(read));
}

Override importFilePickerOverride(QWidget* parent) {
    return importFilePickerProvider.overrideWithValue(
        ImportFilePicker([parent = QPointer<QWidget>(parent)] { return pickOver(parent); }));
}

}  // namespace tarvesk
