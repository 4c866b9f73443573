#include "receipts/features/receipts/library_image_picker.h"

#include "receipts/providers/receipt_reader_providers.h"

#include <qcoro/qcorosignal.h>
#include <QFileDialog>
#include <QScopeGuard>
#include <QStandardPaths>

namespace tarvesk {

QCoro::Task<std::optional<QString>> LibraryImagePicker::takePhoto() { co_return std::nullopt; }

QString LibraryImagePicker::filter() {
    return QStringLiteral(u"صور (*.jpg *.jpeg *.png *.webp *.bmp *.JPG *.JPEG *.PNG)");
}

QCoro::Task<QStringList> LibraryImagePicker::pickImages() {
    // Not the blocking static dialog: the event loop keeps running while the user chooses. The parent
    // owns the dialog when there is one (and may delete it meanwhile); the guard deletes it otherwise.
    QPointer<QFileDialog> dialog = new QFileDialog(parent_.data());
    const auto cleanup = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->setObjectName(QStringLiteral("ImagePickerDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters({filter()});
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    dialog->setWindowModality(parent_ ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog || result != QDialog::Accepted) co_return QStringList{};
    co_return dialog->selectedFiles();
}

Override imagePickerOverride(QWidget* parent) {
    return imagePickerProvider.overrideWithValue(std::shared_ptr<ImagePicker>(std::make_shared<LibraryImagePicker>(parent)));
}

}  // namespace tarvesk
