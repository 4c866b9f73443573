#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include <functional>

namespace tarvesk {

// The step of a reading under way, in the order a reading goes through them.
enum class OcrStage { loading, findingText, reading, checkingNumbers };

struct OcrProgress {
    OcrStage stage = OcrStage::loading;
    double fraction = 0;  // overall progress, 0 to 1
    int done = 0;         // text boxes read so far (reading stage), else 0
    int total = 0;        // text boxes to read (reading stage), else 0

    friend bool operator==(const OcrProgress&, const OcrProgress&) = default;
};

using OcrProgressCallback = std::function<void(const OcrProgress&)>;

// Reads the text of a photo: the lines in reading order joined by "\n", empty when nothing was found.
class TextOcrService {
public:
    virtual ~TextOcrService() = default;

    virtual QCoro::Task<QString> recognize(QString path, OcrProgressCallback onProgress = {}) = 0;
    // Completes when whatever the first reading needs is ready.
    virtual QCoro::Task<void> warmUp() = 0;
    virtual bool isAvailable() const = 0;
};

// A reader holding native resources, released by close.
class ClosableOcr {
public:
    virtual ~ClosableOcr() = default;
    virtual QCoro::Task<void> close() = 0;
};

}  // namespace tarvesk
