#pragma once

#include <QHash>
#include <QString>

namespace tarvesk::server {

// Who may write a synced table through `apply_changes`.
struct TablePolicy {
    enum class Rule {
        ServerOnly,       // written by the server alone
        Resource,         // needs `resource`; the columns of `columnResources` need their own resource
        OwnRow,           // a user's own row (its `user_id` is the caller), for every active user
        DisplayNameOnly,  // only `display_name` may change, with `resource`
    };

    Rule rule = Rule::ServerOnly;
    QString resource;
    QHash<QString, QString> columnResources;

    // The policy of a table; tables it does not know are server-only.
    static const TablePolicy& of(const QString& table);
};

}  // namespace tarvesk::server
