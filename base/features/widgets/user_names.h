#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace tarvesk {

class ProviderScope;

// The display names of users as a screen sees them; "—" for no user, an unknown one, or while the
// names load. Callers compare with noName() to tell that no name is known.
class UserNames {
public:
    // Watches the display names; onChange runs on every change after the first.
    UserNames(ProviderScope& scope, std::function<void()> onChange);

    static QString noName();
    QString of(const std::optional<QString>& userId) const;

private:
    QHash<QString, QString> names_;
};

}  // namespace tarvesk
