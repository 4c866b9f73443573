/*
 * Builds the text readers, the photo queue, the local receipt files and the image source that the
 * providers hand out. The text readers come from factories in OcrRegistry, with one shared NoOcr
 * when none is registered. An Arabic reader that can be closed is tied to the container's dispose.
 */
#include "receipts/providers/receipt_reader_providers.h"

#include "base/core/errors/app_errors.h"
#include "base/core/ocr/fallback_ocr.h"
#include "base/core/utils/run_detached.h"

namespace tarvesk {

namespace {

// Created on first use and shared by both readers, so callers never have to test for null.
std::shared_ptr<TextOcrService> fallback() {
    static const std::shared_ptr<TextOcrService> none = std::make_shared<NoOcr>();
    return none;
}

}  // namespace

namespace detail {

std::shared_ptr<TextOcrService> latinOcrOf(Ref&) {
    const OcrRegistry::Factory& make = OcrRegistry::latin();
    return make ? make() : fallback();
}

std::shared_ptr<TextOcrService> arabicOcrOf(Ref& ref) {
    const OcrRegistry::Factory& make = OcrRegistry::arabic();
    if (!make) return fallback();
    std::shared_ptr<TextOcrService> reader = make();
    // A reader without a close of its own needs no dispose hook.
    if (std::dynamic_pointer_cast<ClosableOcr>(reader)) {
        // Its model sessions are released with the container; the close runs on after the dispose.
        ref.onDispose([reader] {
            // The lambdas hold their own pointer to the reader, so it outlives the provider's
            // value until the close has been started.
            runDetached([reader] { return std::dynamic_pointer_cast<ClosableOcr>(reader)->close(); },
                        "Closing the receipt reader");
        });
    }
    return reader;
}

std::shared_ptr<ReceiptPhotos> receiptPhotosOf(Ref&) {
    // Null without an open session; throwing here spares the users of the queue a null check.
    std::shared_ptr<ReceiptImages> queue = ReceiptImages::current();
    if (!queue) throw StateError(QStringLiteral(u"الصور متاحة بعد تسجيل الدخول فقط."));
    return queue;
}

std::shared_ptr<LocalReceiptFiles> receiptFilesOf(Ref&) {
    return std::make_shared<LocalReceiptFiles>(&LocalReceiptFiles::applicationSupport);
}

QCoro::Task<QSet<QString>> loadLocalReceiptFileIds(Ref& ref) {
    const std::shared_ptr<LocalReceiptFiles> files = ref.watch(receiptFilesProvider);
    // Nothing is awaited, so the ids are collected on the calling thread before the task
    // completes.
    co_return files->ids();
}

std::shared_ptr<ReceiptImageSource> receiptImageSourceOf(Ref& ref) {
    return std::make_shared<PickerReceiptImageSource>(ref.watch(imagePickerProvider));
}

}  // namespace detail

}  // namespace tarvesk
