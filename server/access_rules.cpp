/*
 * Derives what a user may reach from the stored profile and role rows and writes the result back
 * as grant rows and a public profile. refreshUser does the work for one user, and refreshRole
 * repeats it for each holder of a role. Both read stored rows, so a changed profile or role must
 * be written before they are called. resources reads only the grants, so it shows the state of the
 * last refresh.
 */
#include "server/access_rules.h"

#include "server/sql_database.h"

#include <QUuid>

#include <utility>

namespace tarvesk::server {

using namespace Qt::Literals::StringLiterals;

namespace {

// Role flag to resource, in the order resources are listed.
const QList<std::pair<QString, QString>>& flagResources() {
    static const QList<std::pair<QString, QString>> map = {
        {u"can_view_dashboard"_s, u"dashboard"_s},     {u"can_view_trucks"_s, u"trucks"_s},
        {u"can_view_stopwatch"_s, u"operations"_s},    {u"can_export"_s, u"export"_s},
        {u"can_review_conflicts"_s, u"review"_s},      {u"can_manage"_s, u"manage"_s},
        {u"can_view_receipts"_s, u"module_finance"_s},
    };
    return map;
}

QStringList resourceOrder() {
    QStringList order{u"core"_s};
    for (const auto& [flag, resource] : flagResources()) order.append(resource);
    return order;
}

// A grant's id follows from its user and resource, so a grant taken away and given back keeps its id.
QString grantId(const QString& userId, const QString& resource) {
    // The same namespace and text give the same version 5 UUID. Changing this value or the
    // separator would make refreshUser's put miss the rows already stored.
    static const QUuid kNamespace(u"d525f030-c3d7-422c-a661-25876067982d"_s);
    return QUuid::createUuidV5(kNamespace, userId + u'|' + resource).toString(QUuid::WithoutBraces);
}

// Null, the text "1" and a boolean true do not count as set; only a 64-bit integer 1 does.
bool isOne(const QVariant& value) { return value.typeId() == QMetaType::LongLong && value.toLongLong() == 1; }

}  // namespace

// The role's flags count even for an inactive profile: active 0 with can_manage 1 gives just
// "manage". Code that needs a usable account must therefore test "core" as well.
QStringList AccessRules::resourcesFor(const std::optional<RowValues>& profile, const std::optional<RowValues>& role) {
    QStringList resources;
    if (!profile) return resources;
    if (isOne(profile->value(u"active"_s))) resources.append(u"core"_s);
    if (!role) return resources;
    for (const auto& [flag, resource] : flagResources())
        if (isOne(role->value(flag))) resources.append(resource);
    return resources;
}

void AccessRules::refreshUser(const QString& userId) {
    // The four lookups are dereferenced unchecked, so the schema must hold these tables.
    const TableDefinition& profiles = *schema_.table(u"profiles"_s);
    const TableDefinition& roles = *schema_.table(u"roles"_s);
    const TableDefinition& grants = *schema_.table(u"access_grants"_s);
    const TableDefinition& publicProfiles = *schema_.table(u"public_profiles"_s);

    const std::optional<RowValues> profile = rows_.find(profiles, userId);
    std::optional<RowValues> role;
    if (profile && !profile->value(u"role_id"_s).isNull())
        role = rows_.find(roles, profile->value(u"role_id"_s).toString());
    // Without a profile this list is empty, so the loop below removes all of the user's grants.
    const QStringList wanted = resourcesFor(profile, role);

    for (const SqlRow& grant :
         rows_.db().query(u"SELECT id, resource FROM access_grants WHERE user_id = ?"_s, {userId})) {
        if (!wanted.contains(grant.value(1).toString())) rows_.remove(grants, grant.value(0).toString());
    }
    for (const QString& resource : wanted)
        rows_.put(grants, grantId(userId, resource), {{u"user_id"_s, userId}, {u"resource"_s, resource}});

    if (profile)
        rows_.put(publicProfiles, userId, {{u"display_name"_s, profile->value(u"display_name"_s)}});
    else
        rows_.remove(publicProfiles, userId);
}

void AccessRules::refreshRole(const QString& roleId) {
    for (const SqlRow& profile : rows_.db().query(u"SELECT id FROM profiles WHERE role_id = ?"_s, {roleId}))
        refreshUser(profile.value(0).toString());
}

QStringList AccessRules::resources(const QString& userId) const {
    QStringList granted;
    for (const SqlRow& row : rows_.db().query(u"SELECT resource FROM access_grants WHERE user_id = ?"_s, {userId}))
        granted.append(row.value(0).toString());
    QStringList ordered;
    // Going through the fixed order sorts the result, names a resource once even if two rows grant
    // it, and drops a resource the order does not know.
    for (const QString& resource : resourceOrder())
        if (granted.contains(resource)) ordered.append(resource);
    return ordered;
}

}  // namespace tarvesk::server
