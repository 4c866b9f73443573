/*
 * Builds one lookup table of phase times and answers queries from it. The constructor sorts stored
 * rows by source, turns each history entry into a learned range through learn and percentile, then
 * lays the three layers over each other, so a later layer replaces an earlier one under the same
 * key. The finished table is constant, and lookups only read it.
 */
#include "base/core/sessions/target_book.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tarvesk {

namespace {

constexpr qsizetype minSamples = 5;
constexpr qsizetype maxSamples = 20;

int roundedMinutes(double minutes) { return static_cast<int>(std::round(minutes)); }

}  // namespace

bool TargetBook::Key::operator<(const Key& other) const {
    if (machineId != other.machineId) return machineId < other.machineId;
    return std::tie(type, phase) < std::tie(other.type, other.phase);
}

TargetBook::TargetBook(const QList<MachineTarget>& stored, const SessionHistory& history) {
    std::map<Key, TargetRange> seed;
    std::map<Key, TargetRange> manual;
    for (const MachineTarget& target : stored) {
        const Key key{target.machineId, target.sessionType, target.phase};
        // The midpoint uses integer division, so 10 and 15 give a typical time of 12.
        const TargetRange range{target.minMinutes, target.maxMinutes, (target.minMinutes + target.maxMinutes) / 2,
                                target.source};
        if (target.source == TargetSource::seed) seed.insert_or_assign(key, range);
        if (target.source == TargetSource::manual) manual.insert_or_assign(key, range);
    }

    std::map<Key, TargetRange> learned;
    for (const SessionHistoryEntry& entry : history) {
        const std::optional<TargetRange> range = learn(entry.minutes);
        // With too few samples no learned range is entered, so a seed range under that key stays
        // in force.
        if (!range) continue;
        // Only the drying phase of normal sessions and the roasting phase of roasting sessions are measured.
        const CookPhase phase = entry.sessionType == SessionType::normal ? CookPhase::drying : CookPhase::roasting;
        learned.insert_or_assign(Key{entry.machineId, entry.sessionType, phase}, *range);
    }

    std::map<Key, TargetRange> ranges = std::move(seed);
    for (const auto& [key, range] : learned) ranges.insert_or_assign(key, range);
    // The range is a copy, so its typical time can be changed here without altering the manual
    // map.
    for (auto [key, range] : manual) {
        const auto found = learned.find(key);
        // A learned typical time refines a manual range only when it lies inside it. For 20 to 30,
        // a learned 24 replaces the midpoint 25, while a learned 35 leaves 25 in place.
        if (found != learned.end() && range.min <= found->second.typical && found->second.typical <= range.max) {
            range.typical = found->second.typical;
        }
        ranges.insert_or_assign(key, range);
    }
    ranges_ = std::make_shared<const std::map<Key, TargetRange>>(std::move(ranges));
}

std::optional<TargetRange> TargetBook::of(const QString& machineId, SessionType type, CookPhase phase) const {
    const auto found = ranges_->find(Key{machineId, type, phase});
    if (found == ranges_->end()) return std::nullopt;
    return found->second;
}

std::optional<TargetRange> TargetBook::learn(const QList<int>& newestFirst) {
    if (newestFirst.size() < minSamples) return std::nullopt;
    // The newest samples must be cut off before sorting, because sorting loses their order in
    // time.
    QList<int> values = newestFirst.first(std::min(newestFirst.size(), maxSamples));
    std::sort(values.begin(), values.end());
    return TargetRange{
        .min = roundedMinutes(percentile(values, 0.1)),
        .max = roundedMinutes(percentile(values, 0.9)),
        .typical = roundedMinutes(percentile(values, 0.5)),
        .source = TargetSource::learned,
    };
}

double TargetBook::percentile(const QList<int>& ascending, double q) {
    if (ascending.isEmpty()) return 0;
    // For 10, 12, 14, 20, 30 and q 0.9, x is 3.6, so the result lies 0.6 of the way from 20 to 30,
    // which is 26.
    const double x = static_cast<double>(ascending.size() - 1) * q;
    const auto lo = static_cast<qsizetype>(std::floor(x));
    const auto hi = static_cast<qsizetype>(std::ceil(x));
    const double low = ascending[lo];
    return low + (ascending[hi] - low) * (x - static_cast<double>(lo));
}

}  // namespace tarvesk
