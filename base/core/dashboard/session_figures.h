#pragma once

#include "base/core/models/cook_session.h"
#include "base/core/models/machine.h"
#include "base/core/sessions/target_book.h"
#include "base/core/trucks/plan_rules.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarvesk {

// The net drying time of one ended normal run that counts in statistics: what the machines' usual
// drying times (the findings' medians) are taken from.
struct DryingTime {
    QString machineId{};
    qint64 netMs = 0;

    bool operator==(const DryingTime&) const = default;
};

// What the cooker statistics and the cooker findings both read off the sessions of a span.
namespace SessionFigures {

// The sessions that count in statistics and whose production date lies in the span, in list order: into
// the list, which must outlive the result (a large plant's month is too many sessions to copy).
QList<const CookSession*> counted(const QList<CookSession>& sessions, const DayRange& span);
// The sessions of one machine, earliest start first (equal starts keep list order).
QList<CookSession> runsOf(const QList<CookSession>& sessions, const QString& machineId);
// Every machine's sessions as runsOf gives them, in one pass over the list: a large plant's month is
// too many sessions to walk once per machine.
QHash<QString, QList<const CookSession*>> runsByMachine(const QList<const CookSession*>& sessions);
// Between each two consecutive runs of one production day where the earlier has ended: later start
// minus earlier end, in ms, possibly 0 or negative. Runs must be in start order.
QList<qint64> gapsMs(const QList<const CookSession*>& runs);

// The last drying phase's net time at the session's end, for an ended normal run that counts; none
// for any other session.
std::optional<DryingTime> dryingTime(const CookSession& session);
// The drying times of the sessions that have one, in list order.
QList<DryingTime> dryingTimes(const QList<CookSession>& sessions);

// Milliseconds to whole minutes, halves away from zero.
qint64 roundedMinutes(qint64 ms);
// From the pause's start to its resumption, or to now while it lasts, in rounded minutes.
qint64 pauseMinutes(const PhasePause& pause, qint64 now);

// The book's range, unless its maximum is 0 or less: such a range measures nothing, and a typical
// time of 0 would make every run look over time.
std::optional<TargetRange> usualTime(const TargetBook& targets, const QString& machineId, SessionType type,
                                     CookPhase phase);

// The last phase of that kind, searching from the end; null when there is none.
const SessionPhase* lastPhase(const CookSession& session, CookPhase kind);
// The measured phase: drying for a normal session, roasting for a roasting one.
CookPhase finalPhaseKind(SessionType type);

// Null when no machine of the list has that id.
const Machine* machineById(const QList<Machine>& machines, const QString& id);
// The machines of the list by id, the first of each id, for many lookups.
QHash<QString, const Machine*> machinesById(const QList<Machine>& machines);
// The Arabic name, else the code; the empty text for a machine that is not listed.
QString machineLabel(const Machine* machine);

}  // namespace SessionFigures

}  // namespace tarvesk
