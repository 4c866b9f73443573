/*
 * Turns the on-device reader's stage and counts into the Arabic message and the fraction a scan
 * dialog shows. ofReader puts the caller's prefix on the first line and stageLine's text on the
 * second.
 */
#include "receipts/features/receipts/scan_progress.h"

#include "base/core/ocr/text_ocr_service.h"

namespace tarvesk {

namespace {

QString stageLine(const OcrProgress& progress) {
    switch (progress.stage) {
    case OcrStage::loading: return QStringLiteral(u"جاري تجهيز القارئ العربي…");
    case OcrStage::findingText: return QStringLiteral(u"جاري البحث عن النص في الصورة…");
    case OcrStage::reading:
        // A total of 0 would read as "0 of 0", so the counts are left out; with done 3 and total
        // 12 both appear.
        if (progress.total == 0) return QStringLiteral(u"جاري قراءة السطور…");
        return QStringLiteral(u"جاري قراءة السطور (") + QString::number(progress.done) + QStringLiteral(u" من ") +
               QString::number(progress.total) + QStringLiteral(u")…");
    case OcrStage::checkingNumbers: return QStringLiteral(u"جاري تدقيق الأرقام…");
    }
    // Reached just for a value outside the listed stages; the message then ends after the line
    // break.
    return {};
}

}  // namespace

ScanProgress ScanProgress::ofReader(const OcrProgress& progress, const QString& prefix) {
    ScanProgress result{prefix + u'\n' + stageLine(progress), std::nullopt};
    // Loading has no measure of its own yet.
    if (progress.stage != OcrStage::loading) result.fraction = progress.fraction;
    return result;
}

}  // namespace tarvesk
