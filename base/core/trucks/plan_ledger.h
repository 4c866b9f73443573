#pragma once

#include "base/core/trucks/plan_progress.h"
#include "base/core/trucks/plan_slot.h"
#include "base/core/trucks/status_book.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery.h"

#include <QDate>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarvesk {

// The slots of one client for a span of days: the one to show first, and the rest.
struct PlanHeadline {
    PlanSlot main;
    QList<PlanSlot> others;
};

// Which plan period each truck counts against, worked out afresh from the loaded trucks: truck by
// truck in truck order, the oldest covering period that is not yet at its target takes it; when all
// are at target, the newest takes the overflow. A batch plan closes on the day it fills.
class PlanLedger {
public:
    PlanLedger() = default;

    static PlanLedger build(const QList<Delivery>& trucks, const QList<ClientPlan>& plans, const StatusBook& book,
                            double defaultTons);

    const QList<ClientPlan>& plans() const { return plans_; }
    double defaultTons() const { return defaultTons_; }
    // Every slot that received a truck, in the order of first assignment.
    const QList<PlanSlot>& planSlots() const { return slots_; }

    // The slot a new truck of that client on that day would join, or none.
    std::optional<PlanSlot> choose(const QString& clientId, const QDate& day) const;
    // The client's slots with trucks from `from` to `to`, with the slot a new truck on `day` would join.
    std::optional<PlanHeadline> headline(const QString& clientId, const QDate& from, const QDate& to,
                                         const QDate& day) const;
    // The slots of that plan that received trucks, oldest first.
    QList<PlanSlot> slotsOf(const ClientPlan& plan) const;
    // The truck's 1-based place in its slot; none for a truck no slot holds.
    std::optional<int> number(const QString& truckId) const;
    PlanProgress progressOf(const PlanSlot& slot, const StatusBook& book) const;
    // None for a cancelled truck and a truck no plan covers.
    std::optional<PlanSlot> slotOf(const Delivery& truck) const { return slotOf(truck.id); }
    std::optional<PlanSlot> slotOf(const QString& truckId) const;

private:
    // A covering period of one plan: a stored slot, or a fresh one that has no trucks yet.
    struct Candidate {
        qsizetype plan;
        Period period;
        qsizetype slot;  // index into slots_, or -1 when fresh
    };

    class PeriodCache;
    // What the queries read besides the slots: built once, shared between copies (the week is
    // copied often) and never changed after the build.
    struct Index;

    // Of the periods covering the day for that client, the oldest that is not full, else the newest;
    // none when nothing covers. `cache`, while building, remembers each plan's last period.
    std::optional<Candidate> pick(const Index& index, int client, const QDate& day, PeriodCache* cache = nullptr) const;
    int clientIndex(const QString& clientId) const;
    PlanSlot slotFor(const Candidate& candidate) const;
    // The place in slots_ of the stored slot that one with trucks of this ledger is a copy of, or -1.
    qsizetype storedPlace(const PlanSlot& slot) const;
    QString keyText(const Candidate& candidate) const;
    // The place in trucks_ of the truck a slot holds under that id, or -1.
    qsizetype placeOf(const QString& truckId) const;

    QList<ClientPlan> plans_;
    double defaultTons_ = 0;
    QList<Delivery> trucks_;  // the loaded trucks, shared with the caller's list
    QList<PlanSlot> slots_;
    std::shared_ptr<const Index> index_;
};

}  // namespace tarvesk
