#pragma once

#include "base/core/models/machine_target.h"
#include "base/core/models/reference_enums.h"
#include "base/core/models/session_enums.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace tarvesk {

// A usual-time range of one phase, in whole minutes.
struct TargetRange {
    int min = 0;
    int max = 0;
    int typical = 0;
    TargetSource source = TargetSource::seed;

    bool operator==(const TargetRange&) const = default;
};

// Net minutes of the measured phase of finished sessions of one machine and session type, newest first.
struct SessionHistoryEntry {
    QString machineId{};
    SessionType sessionType = SessionType::normal;
    QList<int> minutes{};

    bool operator==(const SessionHistoryEntry&) const = default;
};

// One entry per (machine, session type), in the order their newest sample was met.
using SessionHistory = QList<SessionHistoryEntry>;

// The usual phase times of every machine, session type and phase: manual ranges over ranges learned
// from the plant's own history over seed ranges. Built once, never changed, so its copies share one
// table: every machine's card and every statistic holds the book.
class TargetBook {
public:
    // Stored rows whose source is learned are ignored: learned ranges always come from the history.
    explicit TargetBook(const QList<MachineTarget>& stored = {}, const SessionHistory& history = {});

    std::optional<TargetRange> of(const QString& machineId, SessionType type, CookPhase phase) const;

    // Needs 5 samples; takes the 20 newest and gives the 10th, 90th and 50th percentiles as min, max and
    // typical, rounded half away from zero.
    static std::optional<TargetRange> learn(const QList<int>& newestFirst);
    // Linear interpolation between the two nearest ranks of ascending values, q from 0 to 1; 0 for none.
    static double percentile(const QList<int>& ascending, double q);

private:
    struct Key {
        QString machineId;
        SessionType type;
        CookPhase phase;

        bool operator<(const Key& other) const;
    };

    std::shared_ptr<const std::map<Key, TargetRange>> ranges_;
};

}  // namespace tarvesk
