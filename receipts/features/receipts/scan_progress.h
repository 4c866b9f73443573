#pragma once

#include <QString>

#include <optional>

namespace tarvesk {

struct OcrProgress;

// What the scan progress dialog shows: a message (may hold a line break) and, when known, how far along.
struct ScanProgress {
    QString message;
    std::optional<double> fraction;  // 0..1; none: indeterminate

    // The prefix, a line break and the line of the on-device reader's stage.
    static ScanProgress ofReader(const OcrProgress& progress, const QString& prefix);

    bool operator==(const ScanProgress&) const = default;
};

}  // namespace tarvesk
