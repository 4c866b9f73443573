#pragma once

#include "base/core/ocr/text_ocr_service.h"
#include "base/core/state/provider.h"
#include "receipts/data/local_receipt_files.h"
#include "receipts/data/receipt_file_reader.h"
#include "receipts/data/receipt_image_source.h"
#include "receipts/data/receipt_images.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace tarvesk {

namespace detail {
std::shared_ptr<TextOcrService> latinOcrOf(Ref& ref);
std::shared_ptr<TextOcrService> arabicOcrOf(Ref& ref);
std::shared_ptr<ReceiptPhotos> receiptPhotosOf(Ref& ref);
std::shared_ptr<LocalReceiptFiles> receiptFilesOf(Ref& ref);
QCoro::Task<QSet<QString>> loadLocalReceiptFileIds(Ref& ref);
std::shared_ptr<ReceiptImageSource> receiptImageSourceOf(Ref& ref);
}  // namespace detail

// Reads a picked receipt file into drafts; the import flow takes it from here so tests can stand in.
using ReceiptFileReading = std::function<QCoro::Task<ReceiptImport>(PickedImportFile)>;

// The fast printed-text reader the entry point registered, else the fallback.
inline const auto latinOcrProvider = Provider<std::shared_ptr<TextOcrService>>("latinOcr", &detail::latinOcrOf);
// A new on-device Arabic reader per container (closed with it), else the fallback.
inline const auto arabicOcrProvider = Provider<std::shared_ptr<TextOcrService>>("arabicOcr", &detail::arabicOcrOf);
// The photo queue of the open session; outside one, reading it fails with a StateError.
inline const auto receiptPhotosProvider =
    Provider<std::shared_ptr<ReceiptPhotos>>("receiptPhotos", &detail::receiptPhotosOf);
// The platform's picture picker: the session's container is given the window's open-files dialog
// (imagePickerOverride, receipts/features); without it every pick is cancelled.
inline const auto imagePickerProvider = Provider<std::shared_ptr<ImagePicker>>(
    "imagePicker", [](Ref&) -> std::shared_ptr<ImagePicker> { return std::make_shared<NoImagePicker>(); });
inline const auto receiptImageSourceProvider =
    Provider<std::shared_ptr<ReceiptImageSource>>("receiptImageSource", &detail::receiptImageSourceOf);
inline const auto receiptFilesProvider =
    Provider<std::shared_ptr<LocalReceiptFiles>>("receiptFiles", &detail::receiptFilesOf);
// The receipts whose PDF file is kept on this computer.
inline const auto localReceiptFileIdsProvider =
    FutureProvider<QSet<QString>>("localReceiptFileIds", &detail::loadLocalReceiptFileIds);
inline const auto receiptFileReaderProvider =
    Provider<ReceiptFileReading>("receiptFileReader", [](Ref&) -> ReceiptFileReading { return &ReceiptFileReader::read; });

}  // namespace tarvesk
