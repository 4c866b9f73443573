#pragma once

#include "base/core/errors/app_errors.h"
#include "base/core/ocr/text_ocr_service.h"

#include <functional>
#include <memory>

namespace tarvesk {

// A reading this build cannot do.
class UnsupportedOperation : public UserMessage {
public:
    using UserMessage::UserMessage;
};

// The reader of a build without on-device reading.
class NoOcr : public TextOcrService {
public:
    QCoro::Task<QString> recognize(QString path, OcrProgressCallback onProgress = {}) override;
    QCoro::Task<void> warmUp() override;
    bool isAvailable() const override { return false; }
};

// The fast printed-text reader, which this desktop build does not have.
class MlKitTextOcrService : public TextOcrService {
public:
    QCoro::Task<QString> recognize(QString path, OcrProgressCallback onProgress = {}) override;
    QCoro::Task<void> warmUp() override;
    bool isAvailable() const override { return false; }
};

// The readers the entry point chose, set once before start-up; empty in a build without them.
namespace OcrRegistry {

using Factory = std::function<std::shared_ptr<TextOcrService>()>;

void registerReaders(Factory latin, Factory arabic);
const Factory& latin();
const Factory& arabic();

}  // namespace OcrRegistry

}  // namespace tarvesk
