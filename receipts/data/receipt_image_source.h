#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvesk {

// The platform's picture picker, as the image source sees it. The desktop's is the window's open-files
// dialog (receipts/features); tests answer for it.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    // One photo from the camera; none when cancelled or when there is no camera.
    virtual QCoro::Task<std::optional<QString>> takePhoto() = 0;
    // Pictures from the library in the order chosen; empty when cancelled.
    virtual QCoro::Task<QStringList> pickImages() = 0;
};

// A picker with neither camera nor library: every pick is cancelled. The value of a container that was
// not given the window's picker.
class NoImagePicker final : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> takePhoto() override;
    QCoro::Task<QStringList> pickImages() override;
};

// Where the receipts screens get photo files from. The paths stay the caller's until it releases them,
// saved or abandoned.
class ReceiptImageSource {
public:
    virtual ~ReceiptImageSource() = default;
    virtual QCoro::Task<std::optional<QString>> fromCamera() = 0;
    virtual QCoro::Task<QStringList> fromGalleryMany() = 0;
    // A photo the platform handed back after the application was stopped mid-pick.
    virtual QCoro::Task<std::optional<QString>> retrieveLost() = 0;
    virtual void release(const QString& path) = 0;
};

// The image source over the platform's picker. The picked files are the picker's own: nothing is copied
// here, so release has nothing to do, and no pick can be lost on this platform.
class PickerReceiptImageSource final : public ReceiptImageSource {
public:
    explicit PickerReceiptImageSource(std::shared_ptr<ImagePicker> picker);

    QCoro::Task<std::optional<QString>> fromCamera() override;
    QCoro::Task<QStringList> fromGalleryMany() override;
    QCoro::Task<std::optional<QString>> retrieveLost() override;
    void release(const QString& path) override;

private:
    std::shared_ptr<ImagePicker> picker_;
};

}  // namespace tarvesk
