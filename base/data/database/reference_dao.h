#pragma once

#include "base/data/database/app_database.h"
#include "base/core/models/app_settings.h"
#include "base/core/models/client.h"
#include "base/core/models/client_plan.h"
#include "base/core/models/delivery_status.h"
#include "base/core/models/machine.h"
#include "base/core/models/machine_target.h"
#include "base/core/models/role.h"
#include "base/core/models/row_values.h"
#include "base/core/models/session_enums.h"
#include "base/core/models/user_profile.h"

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tarvesk {

// Every read and write of the reference tables (clients, client plans, machines, machine targets,
// delivery statuses, roles, profiles, public profiles) and of the plant settings. Reads of the synced
// reference tables see live rows only (roles and profiles have no soft delete); soft deletes are stamped
// with the device clock. Multi-statement writes run in one transaction, so nothing half-written remains.
class ReferenceDao {
public:
    using DatabaseSource = std::function<QCoro::Task<AppDatabase>()>;
    using Clock = std::function<qint64()>;  // device clock, ms since the epoch
    // Role flag columns ("can_...") in the order they are written.
    using RoleFlags = QList<std::pair<QString, bool>>;

    explicit ReferenceDao(DatabaseSource database, Clock clock = deviceClock());

    // --- reads ---
    QCoro::Task<QList<Client>> clients() const;                   // by sort order, then Arabic name
    QCoro::Task<QList<ClientPlan>> clientPlans() const;           // newest start first
    QCoro::Task<QList<DeliveryStatus>> deliveryStatuses() const;  // by sort order, then Arabic name
    QCoro::Task<QList<Machine>> machines() const;                 // by sort order, then code
    QCoro::Task<QList<MachineTarget>> machineTargets() const;
    QCoro::Task<QList<Role>> roles() const;            // by name
    QCoro::Task<QList<UserProfile>> profiles() const;  // by user name
    QCoro::Task<std::optional<UserProfile>> profile(QString userId) const;
    // User id -> display name ("" where it is null).
    QCoro::Task<QHash<QString, QString>> displayNames() const;
    // Of the live rows; where one key has several live rows the last by id counts.
    QCoro::Task<AppSettings> settings() const;

    // --- writes ---
    QCoro::Task<QString> addClient(QString nameAr, int sortOrder) const;
    // The clients in one transaction, all or none, with sort orders from firstSortOrder on; their ids in order.
    QCoro::Task<QStringList> addClients(QStringList namesAr, int firstSortOrder) const;
    QCoro::Task<void> updateClient(Client client) const;
    QCoro::Task<QString> addClientPlan(ClientPlan plan) const;
    // The plan must have an id; its client is not changed.
    QCoro::Task<void> updateClientPlan(ClientPlan plan) const;
    QCoro::Task<void> removeClientPlan(QString planId) const;
    QCoro::Task<QString> addMachine(QString code, QString nameAr, int sortOrder) const;
    QCoro::Task<void> updateMachine(Machine machine) const;
    // Keeps one live manual target per machine, session type and phase: updates it or adds it.
    QCoro::Task<void> setManualTarget(QString machineId, SessionType sessionType, CookPhase phase, int minMinutes,
                                      int maxMinutes) const;
    // Soft-deletes the manual target; seed and learned targets are never touched.
    QCoro::Task<void> clearManualTarget(QString machineId, CookPhase phase, SessionType sessionType) const;
    // Inserts the statuses without an id and updates the others; statuses left out are not touched. The
    // caller checks the list with DeliveryStatus::validate first.
    QCoro::Task<void> saveDeliveryStatuses(QList<DeliveryStatus> statuses) const;
    // Nothing is written when neither a display name nor a flag is given.
    QCoro::Task<void> updateRole(QString roleId, std::optional<QString> displayName = std::nullopt,
                                 RoleFlags flags = {}) const;
    QCoro::Task<void> renameUser(QString userId, QString displayName) const;
    // valueJson is the value as JSON text. Updates the live row the readers see, or inserts one.
    QCoro::Task<void> setSetting(QString key, QString valueJson) const;

    static Clock deviceClock();

private:
    QCoro::Task<SqlRows> live(QString table, QString orderBy) const;

    DatabaseSource database_;
    Clock clock_;
};

}  // namespace tarvesk
