/*
 * Ties each row type to a name string and to the ReferenceDao member that yields its rows, and
 * leaves all other behaviour to the ReferenceList base. Each class only fills in those two
 * constructor arguments, and a provider constant below makes it reachable for the rest of the
 * program. A further list needs both parts: the subclass and its provider.
 */
#pragma once

#include "base/providers/reference/reference_list.h"

namespace tarvesk {

// The seven reference lists. Screens and state holders watch these instead of reading the tables, and
// write through `change` of the matching notifier.

class ClientsNotifier : public ReferenceList<Client> {
public:
    // The DAO member is passed by address and not called, so this constructor body itself reads no
    // rows.
    ClientsNotifier()
        : ReferenceList(QStringLiteral("clients"), &ReferenceDao::clients) {}
};

class ClientPlansNotifier : public ReferenceList<ClientPlan> {
public:
    ClientPlansNotifier()
        : ReferenceList(QStringLiteral("client_plans"), &ReferenceDao::clientPlans) {}
};

class MachinesNotifier : public ReferenceList<Machine> {
public:
    MachinesNotifier()
        : ReferenceList(QStringLiteral("machines"), &ReferenceDao::machines) {}
};

class MachineTargetsNotifier : public ReferenceList<MachineTarget> {
public:
    MachineTargetsNotifier()
        : ReferenceList(QStringLiteral("machine_targets"), &ReferenceDao::machineTargets) {}
};

class DeliveryStatusesNotifier : public ReferenceList<DeliveryStatus> {
public:
    DeliveryStatusesNotifier()
        : ReferenceList(QStringLiteral("delivery_statuses"), &ReferenceDao::deliveryStatuses) {}
};

class RolesNotifier : public ReferenceList<Role> {
public:
    RolesNotifier()
        : ReferenceList(QStringLiteral("roles"), &ReferenceDao::roles) {}
};

class ProfilesNotifier : public ReferenceList<UserProfile> {
public:
    ProfilesNotifier()
        : ReferenceList(QStringLiteral("profiles"), &ReferenceDao::profiles) {}
};

// As inline constants these are one object each across all translation units, so everyone who
// includes the header refers to the same provider. The provider names are in camel case, unlike
// the snake case names given to the lists.
inline const auto clientsProvider = AsyncNotifierProvider<ClientsNotifier>("clients");
inline const auto clientPlansProvider = AsyncNotifierProvider<ClientPlansNotifier>("clientPlans");
inline const auto machinesProvider = AsyncNotifierProvider<MachinesNotifier>("machines");
inline const auto machineTargetsProvider = AsyncNotifierProvider<MachineTargetsNotifier>("machineTargets");
inline const auto deliveryStatusesProvider = AsyncNotifierProvider<DeliveryStatusesNotifier>("deliveryStatuses");
inline const auto rolesProvider = AsyncNotifierProvider<RolesNotifier>("roles");
inline const auto profilesProvider = AsyncNotifierProvider<ProfilesNotifier>("profiles");

}  // namespace tarvesk
