#include "base/core/ocr/fallback_ocr.h"

namespace tarvesk {

QCoro::Task<QString> NoOcr::recognize(QString, OcrProgressCallback) {
    throw UnsupportedOperation(QStringLiteral(u"القراءة على الجهاز غير متاحة هنا."));
    co_return QString();
}

QCoro::Task<void> NoOcr::warmUp() { co_return; }

QCoro::Task<QString> MlKitTextOcrService::recognize(QString, OcrProgressCallback) {
    throw UnsupportedOperation(QStringLiteral(u"قراءة النص المطبوع متاحة على الموبايل فقط."));
    co_return QString();
}

QCoro::Task<void> MlKitTextOcrService::warmUp() { co_return; }

namespace OcrRegistry {

namespace {

// The two hooks: set by the entry point before anything reads them, never changed afterwards.
Factory& latinHook() {
    static Factory hook;
    return hook;
}

Factory& arabicHook() {
    static Factory hook;
    return hook;
}

}  // namespace

void registerReaders(Factory latin, Factory arabic) {
    latinHook() = std::move(latin);
    arabicHook() = std::move(arabic);
}

const Factory& latin() { return latinHook(); }
const Factory& arabic() { return arabicHook(); }

}  // namespace OcrRegistry

}  // namespace tarvesk
