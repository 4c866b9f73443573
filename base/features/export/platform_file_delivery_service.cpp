#include "base/features/export/platform_file_delivery_service.h"

#include "base/core/errors/app_errors.h"
#include "base/core/utils/file_names.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/providers/trucks/truck_import_seams.h"

#include <qcoro/qcorosignal.h>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

namespace tarvesk {

namespace {

// A picked file's name: the path's last part, also after a backslash.
QString fileName(const QString& path) { return lastPathSegment(path); }

// Replaces the file whole or leaves it as it was: the bytes go to a temporary file beside it, flushed
// to disk, and take its place only when all of them are written.
void writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(file.errorString());
}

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

QString PlatformFileDeliveryService::saveFilter(const QString& extension) {
    return extension.isEmpty() ? QString() : extension.toUpper() + QStringLiteral(" (*.") + extension + u')';
}

QCoro::Task<QStringList> PlatformFileDeliveryService::runDialog(std::function<void(QFileDialog&)> configure) {
    // Not the blocking static dialog: the event loop keeps running while the user chooses. The parent
    // owns the dialog when there is one (and may delete it meanwhile); the guard deletes it otherwise.
    QPointer<QFileDialog> dialog = new QFileDialog(parent_.data());
    const auto cleanup = qScopeGuard([&dialog] { delete dialog.data(); });
    configure(*dialog);
    dialog->setWindowModality(parent_ ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted) co_return QStringList{};
    co_return dialog->selectedFiles();
}

QCoro::Task<QStringList> PlatformFileDeliveryService::pickPaths(bool several) {
    auto configure = [several](QFileDialog& dialog) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.setNameFilters({importFilter()});
    };
    co_return co_await runDialog(std::move(configure));
}

QCoro::Task<DeliveryResult> PlatformFileDeliveryService::deliver(QByteArray bytes, QString suggestedName) {
    // A suggested name never chooses a folder.
    const QString name = lastPathSegment(suggestedName);
    const QString extension = QFileInfo(name).suffix();
    auto configure = [name, extension](QFileDialog& dialog) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!extension.isEmpty()) dialog.setNameFilters({saveFilter(extension)});
        // Added by the dialog itself, so its overwrite question is about the path that is written.
        dialog.setDefaultSuffix(extension);
        dialog.selectFile(name);
    };
    const QStringList chosen = co_await runDialog(std::move(configure));
    if (chosen.isEmpty() || chosen.front().isEmpty()) co_return DeliveryResult{};
    QString path = chosen.front();
    if (!extension.isEmpty() && QFileInfo(lastPathSegment(path)).suffix().isEmpty()) path += u'.' + extension;
    auto write = [path, bytes] { writeFile(path, bytes); };
    co_await runOffMainThread(std::move(write));
    co_return DeliveryResult{DeliveryOutcome::saved, path};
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
