#include "base/features/export/platform_file_delivery_service.h"

#include "base/core/errors/app_errors.h"
#include "base/core/utils/file_names.h"
#include "base/core/utils/run_off_main_thread.h"
#include "base/providers/trucks/truck_import_seams.h"

#include <qcoro/qcorosignal.h>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTreeView>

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

// The folder the dialogs open in is the application's own setting, not Qt's file-dialog history, which
// every Qt program of the user shares.
QSettings appSettings() {
    return QSettings(QSettings::UserScope, QStringLiteral("Tarvesk"), QStringLiteral("tarvesk"));
}
constexpr QLatin1String kLastFolderKey("fileDialogs/lastFolder");

// The folder of the last file chosen in a dialog while it still exists, else the user's documents.
QString startFolder() {
    const QString last = appSettings().value(kLastFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void rememberFolderOf(const QString& chosenPath) {
    appSettings().setValue(kLastFolderKey, QFileInfo(chosenPath).absolutePath());
}

// A file name or path is shown in its own direction (that of its first letter), never reordered by the
// right-to-left dialog around it: "report 2026.xlsx" reads left to right, an Arabic name right to left.
void showInOwnDirection(QLineEdit* edit) {
    auto follow = [edit](const QString& text) {
        edit->setLayoutDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    };
    follow(edit->text());
    QObject::connect(edit, &QLineEdit::textChanged, edit, follow);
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

// The file list's column of type names (name, size, type, date).
constexpr int kTypeColumn = 2;

QCoro::Task<QStringList> PlatformFileDeliveryService::runDialog(std::function<void(QFileDialog&)> configure) {
    // Not the blocking static dialog: the event loop keeps running while the user chooses. The parent
    // owns the dialog when there is one (and may delete it meanwhile); the guard deletes it otherwise.
    // Qt's own dialog rather than the desktop's: it speaks Arabic with the application's translations
    // and shows file names in their own direction.
    QPointer<QFileDialog> dialog = new QFileDialog(parent_.data());
    const auto cleanup = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setDirectory(startFolder());
    configure(*dialog);
    dialog->setWindowModality(parent_ ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) showInOwnDirection(name);
    // Paths begin with "/": always left to right.
    if (auto* folder = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"))) {
        folder->setLayoutDirection(Qt::LeftToRight);
        folder->view()->setLayoutDirection(Qt::LeftToRight);  // its list of parent folders too
    }
    // The type names (Arabic, longer than Qt's own) are read whole.
    if (auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
        files->header()->setSectionResizeMode(kTypeColumn, QHeaderView::ResizeToContents);
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted) co_return QStringList{};
    const QStringList chosen = dialog->selectedFiles();
    if (!chosen.isEmpty()) rememberFolderOf(chosen.front());
    co_return chosen;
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
