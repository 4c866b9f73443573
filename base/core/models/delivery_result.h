#pragma once

#include <QString>

namespace tarvesk {

enum class DeliveryOutcome { saved, cancelled };

// The outcome of a save: a cancelled dialog is an outcome, not a failure.
struct DeliveryResult {
    DeliveryOutcome outcome = DeliveryOutcome::cancelled;
    QString path;  // the written file's full path; only when saved

    bool saved() const { return outcome == DeliveryOutcome::saved; }
    bool operator==(const DeliveryResult&) const = default;
};

}  // namespace tarvesk
