/*
 * Keeps a local copy of the display-name table, refreshed by a provider watch, so that of() can
 * answer at once without waiting.
 */
#include "base/features/widgets/user_names.h"

#include "base/core/state/provider_scope.h"
#include "base/providers/reference/display_names_provider.h"

namespace tarvesk {

UserNames::UserNames(ProviderScope& scope, std::function<void()> onChange) {
    // Copied into the mutable callback, which keeps its own flag between calls: the first delivery
    // fills names_ silently, later ones also notify.
    bool first = true;
    scope.watch(displayNamesProvider, [this, first, onChange = std::move(onChange)](
                                          const AsyncValue<QHash<QString, QString>>& names) mutable {
        names_ = names.valueOrNull().value_or(QHash<QString, QString>());
        if (!first && onChange) onChange();
        first = false;
    });
}

QString UserNames::noName() { return QStringLiteral(u"—"); }

QString UserNames::of(const std::optional<QString>& userId) const {
    if (!userId) return noName();
    const QString name = names_.value(*userId);
    return name.isEmpty() ? noName() : name;
}

}  // namespace tarvesk
