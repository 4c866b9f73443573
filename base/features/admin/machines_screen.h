#pragma once

#include "base/core/models/machine.h"
#include "base/core/models/machine_target.h"
#include "base/core/sessions/target_book.h"
#include "base/core/state/provider_scope.h"
#include "base/features/admin/admin_page.h"
#include "base/features/admin/async_list_body.h"

#include <qcoro/qcorotask.h>
#include <QList>

#include <optional>

namespace tarvesk {

class ProviderContainer;

// The plant's machines: add and edit them, switch them on and off for the operations screen, and set
// by hand the usual drying and roasting times, which then win over the learned and seed ranges.
class MachinesScreen : public AdminPage {
    Q_OBJECT

public:
    MachinesScreen(ProviderContainer& container, QWidget* parent);

    // "اكتبه ساعات:دقائق، مثل 5:30" for a time Fmt::parseHm cannot read.
    // Typed hours:minutes in any digits ("٥:٣٠"), in minutes.
    static std::optional<int> minutesOf(const QString& text);
    static std::optional<QString> hmRule(const QString& text);

private:
    // What a machine's card shows besides the machine: its targets.
    QString look(const Machine& machine) const;
    QWidget* card(const Machine& machine, QWidget* parent);
    bool hasManual(const QString& machineId, SessionType type, CookPhase phase) const;
    int nextSortOrder() const;
    QCoro::Task<void> setActive(Machine machine, bool on);
    QCoro::Task<void> edit(std::optional<Machine> machine);
    QCoro::Task<void> setTarget(Machine machine, SessionType type, CookPhase phase);
    QCoro::Task<void> clearTarget(Machine machine, SessionType type, CookPhase phase);

    ProviderScope scope_;
    AsyncListBody<Machine> list_;
    QList<MachineTarget> targets_;
    TargetBook book_;
};

}  // namespace tarvesk
