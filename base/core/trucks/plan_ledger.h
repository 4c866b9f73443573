#pragma once

#include "base/core/trucks/plan_progress.h"
#include "base/core/trucks/plan_slot.h"
#include "base/core/trucks/status_book.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <vector>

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
    struct SlotKey {
        qsizetype plan;  // the first plan with that id, or the plan itself when it has none
        qint64 start;    // Julian day of the period's start
        bool operator==(const SlotKey&) const = default;
        friend size_t qHash(const SlotKey& key, size_t seed = 0) { return qHashMulti(seed, key.plan, key.start); }
    };

    // What the ledger reads of a loaded truck, gathered in one pass in the given order so that the
    // walk in truck order touches no text.
    struct Facts {
        std::optional<double> weightTons;
        qint64 day = 0;    // Julian day
        int client = -1;   // index into plansByClient_; -1 when the client has no plan
        int status = 0;    // index into statusIds_
        int slot = -1;     // index into slots_
        int number = 0;    // 1-based place in the slot
    };

    // A covering period of one plan: a stored slot, or a fresh one that has no trucks yet.
    struct Candidate {
        qsizetype plan;
        Period period;
        qsizetype slot;  // index into slots_, or -1 when fresh
    };

    class PeriodCache;

    SlotKey keyOf(qsizetype plan, const Period& period) const;
    bool isFull(const Candidate& candidate) const;
    // Of the periods covering the day for that client, the oldest that is not full, else the newest;
    // none when nothing covers. `cache`, while building, remembers each plan's last period.
    std::optional<Candidate> pick(int client, const QDate& day, PeriodCache* cache = nullptr) const;
    int clientIndex(const QString& clientId) const;
    PlanSlot slotFor(const Candidate& candidate) const;
    QList<PlanSlot> slotsBetween(const QString& clientId, const QDate& from, const QDate& to, const QDate& day) const;
    QString keyText(const Candidate& candidate) const;
    const Facts* factsOf(const QString& truckId) const;

    QList<ClientPlan> plans_;
    double defaultTons_ = 0;
    QList<Delivery> trucks_;  // the loaded trucks, shared with the caller's list
    QList<Facts> facts_;  // one for each of trucks_; shared between copies, as the week is copied often
    QStringList statusIds_;     // the trucks' distinct status ids
    QHash<QString, int> clientIndex_;
    QList<QList<qsizetype>> plansByClient_;
    QList<qsizetype> planIdentity_;  // plan index -> index of the first plan with the same id
    QList<PlanSlot> slots_;
    QHash<SlotKey, qsizetype> slotIndex_;
    QList<QList<qsizetype>> slotsByClient_;  // in the order of first assignment
    // Truck id -> place in trucks_ of the truck a slot holds; the views point into trucks_.
    QHash<QStringView, qsizetype> byId_;
};

}  // namespace tarvesk
