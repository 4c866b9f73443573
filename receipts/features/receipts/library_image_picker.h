#pragma once

#include "base/core/state/provider_container.h"
#include "receipts/data/receipt_image_source.h"

#include <QPointer>
#include <QWidget>

namespace tarvesk {

// The desktop's picture picker: the open-files dialog of the window for the library, several files at
// once, in the pictures folder at first. There is no camera here.
class LibraryImagePicker final : public ImagePicker {
public:
    explicit LibraryImagePicker(QWidget* parent)
        : parent_(parent) {}

    QCoro::Task<std::optional<QString>> takePhoto() override;
    QCoro::Task<QStringList> pickImages() override;

    static QString filter();

private:
    QPointer<QWidget> parent_;
};

// Gives a session's container the window's picture picker.
Override imagePickerOverride(QWidget* parent);

}  // namespace tarvesk
