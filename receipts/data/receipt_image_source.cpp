/*
 * Hands each request for photos to the platform's picker and gives back its answer as it came, so
 * a cancelled pick reaches the caller as none or an empty list.
 */
#include "receipts/data/receipt_image_source.h"

#include <utility>

namespace tarvesk {

QCoro::Task<std::optional<QString>> NoImagePicker::takePhoto() { co_return std::nullopt; }

QCoro::Task<QStringList> NoImagePicker::pickImages() { co_return QStringList{}; }

// The picker must not be null: both pick methods call it without a check.
PickerReceiptImageSource::PickerReceiptImageSource(std::shared_ptr<ImagePicker> picker)
    : picker_(std::move(picker)) {}

QCoro::Task<std::optional<QString>> PickerReceiptImageSource::fromCamera() {
    co_return co_await picker_->takePhoto();
}

QCoro::Task<QStringList> PickerReceiptImageSource::fromGalleryMany() {
    co_return co_await picker_->pickImages();
}

QCoro::Task<std::optional<QString>> PickerReceiptImageSource::retrieveLost() { co_return std::nullopt; }

void PickerReceiptImageSource::release(const QString&) {}

}  // namespace tarvesk
