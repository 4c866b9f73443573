/*
 * Answers who may write a synced table from a fixed list that is built at the first lookup and
 * then shared, with server-only as the answer for any name not on the list.
 */
#include "server/table_policy.h"

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// Each table needs the resource of the screens that write it.
QHash<QString, TablePolicy> buildPolicies() {
    using Rule = TablePolicy::Rule;
    // The values follow the order of the fields: rule, resource, then the columns that need a
    // resource of their own.
    const TablePolicy manage{Rule::Resource, u"manage"_s, {}};
    const TablePolicy operations{Rule::Resource, u"operations"_s, {}};
    const TablePolicy finance{Rule::Resource, u"module_finance"_s, {}};
    // Review decisions on sessions belong to reviewers, whatever else an operator may change.
    const TablePolicy sessions{Rule::Resource,
                               u"operations"_s,
                               {{u"conflict_status"_s, u"review"_s},
                                {u"conflict_reason"_s, u"review"_s},
                                {u"conflict_with"_s, u"review"_s},
                                {u"resolution"_s, u"review"_s},
                                {u"resolved_by"_s, u"review"_s}}};
    // An empty TablePolicy carries the default rule, ServerOnly, so the entries that use it get
    // the same answer as a table left out of the list.
    return {
        {u"access_grants"_s, TablePolicy{}},
        {u"public_profiles"_s, TablePolicy{}},
        {u"delivery_events"_s, TablePolicy{}},
        {u"app_settings"_s, manage},
        {u"device_status"_s, TablePolicy{Rule::OwnRow, {}, {}}},
        {u"profiles"_s, TablePolicy{Rule::DisplayNameOnly, u"manage"_s, {}}},
        {u"machines"_s, manage},
        {u"machine_targets"_s, manage},
        {u"machine_sessions"_s, sessions},
        {u"machine_phases"_s, operations},
        {u"phase_pauses"_s, operations},
        {u"clients"_s, manage},
        {u"client_plans"_s, manage},
        {u"delivery_statuses"_s, manage},
        {u"deliveries"_s, TablePolicy{Rule::Resource, u"trucks"_s, {}}},
        {u"delivery_prices"_s, finance},
        {u"plan_prices"_s, finance},
        {u"roles"_s, manage},
        {u"expenses_receipts"_s, finance},
        {u"receipt_images"_s, finance},
    };
}

}  // namespace

const TablePolicy& TablePolicy::of(const QString& table) {
    // Initialised once, even when several threads arrive together, and kept until the program
    // ends, so the returned reference stays valid.
    static const QHash<QString, TablePolicy> policies = buildPolicies();
    static const TablePolicy serverOnly;
    const auto found = policies.constFind(table);
    // A table added to the schema but not to the list is answered as server-only until it gets an
    // entry.
    return found == policies.constEnd() ? serverOnly : *found;
}

}  // namespace tarvesk::server
