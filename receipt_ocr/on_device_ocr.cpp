/*
 * Hands the OCR registry its two reader factories and the text parsing its receipt parser.
 */
#include "receipt_ocr/on_device_ocr.h"

#include "base/core/ocr/fallback_ocr.h"
#include "base/core/ocr/receipt_text_parsing.h"
#include "receipt_ocr/paddle_ocr_service.h"
#include "receipt_ocr/receipt_parser.h"

#include <memory>

namespace tarvesk {

void registerOnDeviceOcr() {
    // The first factory returns this one shared reader; the second builds a new PaddleOcrService,
    // with its own models and queue, each time.
    static const std::shared_ptr<TextOcrService> printed = std::make_shared<MlKitTextOcrService>();
    OcrRegistry::registerReaders(
        [] { return printed; },
        []() -> std::shared_ptr<TextOcrService> { return std::make_shared<PaddleOcrService>(); });
    ReceiptTextParsing::registerParser(
        [](const QString& text, const std::optional<QString>& imagePath) { return ReceiptParser::parse(text, imagePath); });
}

}  // namespace tarvesk
