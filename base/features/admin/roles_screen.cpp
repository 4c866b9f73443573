/*
 * Shows the roles as cards and turns each switch or name edit into a write through the roles
 * notifier. Two watches feed the screen: the own profile sets ownRoleId_, which decides the marked
 * card and the locked manage switches, and the roles list fills list_, which calls card() for its
 * rows. setFlag() and rename() run their writes through runGuarded and don't touch the role data
 * held here. New values come back through the rolesProvider watch.
 */
#include "base/features/admin/roles_screen.h"

#include "base/core/state/provider_container.h"
#include "base/features/admin/fields_dialog.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/switch_row.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/reference/own_profile_provider.h"
#include "base/providers/reference/reference_lists.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

// Shared by permissions() and card(), so the switch that gets locked is surely the one that
// carries this column.
const QString kManage = QStringLiteral("can_manage");

}  // namespace

RolesScreen::RolesScreen(ProviderContainer& container, QWidget* parent)
    : AdminPage(QStringLiteral(u"الأدوار والصلاحيات"),
                QStringLiteral(u"لم تصل الأدوار بعد. انتظر اكتمال المزامنة الأولى."), parent),
      scope_(container, this),
      flags_(permissions(container)),
      list_(body(), {.key = [](const Role& role) { return role.id; },
                     .build = [this](const QList<Role>& roles, qsizetype index,
                                     QWidget* parent) { return card(roles.at(index), parent); },
                     .look = [this](const QList<Role>& roles, qsizetype index) {
                         // Comparing the inner optional with a plain id is false when the user has
                         // no role, so no card is marked then.
                         const bool own = ownRoleId_ && *ownRoleId_ == roles.at(index).id;
                         // Sums up what card() takes from ownRoleId_: "00" while the own role is
                         // unknown, "10" for another role's card, "11" for the own one. If card()
                         // comes to depend on more screen state, it belongs in this string too.
                         return QString::number(ownRoleId_.has_value()) + QString::number(own);
                     }}) {
    setObjectName(QStringLiteral("RolesScreen"));
    body()->setHeader([](QWidget* parent) {
        return adminNote(QStringLiteral(u"تغيير صلاحيات دور يسري على كل من يحمله عند المزامنة التالية."), parent);
    });
    scope_.watch(ownProfileProvider, [this](const AsyncValue<std::optional<UserProfile>>& profile) {
        std::optional<std::optional<QString>> known;
        if (profile.hasValue()) {
            const std::optional<UserProfile>& own = profile.value();
            // Assigning an optional<QString> engages the outer optional even when the inner one is
            // empty. A loaded but absent profile thus counts as "known, no role" and unlocks the
            // manage switches, while an unset outer value means "not known yet" and keeps them
            // locked.
            known = own ? std::optional(own->roleId) : std::nullopt;
        } else if (ownRoleId_) {
            known = ownRoleId_;  // a reload keeps what was known
        }
        // Spares the cards a rebuild when a profile update leaves the role as it was.
        if (known == ownRoleId_) return;
        ownRoleId_ = known;
        list_.rebuild();
    });
    scope_.watch(rolesProvider, [this](const AsyncValue<QList<Role>>& roles) { list_.show(roles); });
}

QList<RoleFlag> RolesScreen::permissions(ProviderContainer& container) {
    QList<RoleFlag> flags{
        {QStringLiteral("can_view_dashboard"), QStringLiteral(u"لوحة المتابعة")},
        {QStringLiteral("can_view_trucks"), QStringLiteral(u"التوريد")},
        {QStringLiteral("can_view_stopwatch"), QStringLiteral(u"التشغيل")},
        {QStringLiteral("can_export"), QStringLiteral(u"التصدير والاستيراد")},
        {QStringLiteral("can_review_conflicts"), QStringLiteral(u"مراجعة تعارضات التشغيل")},
        {kManage, QStringLiteral(u"إدارة المستخدمين والإعدادات")},
    };
    // Read once while the screen is constructed; flags_ is const, so the set of switches stays
    // fixed for the screen's life.
    for (const AppModule& module : container.read(appModulesProvider)) flags.append(module.roleFlags);
    return flags;
}

QWidget* RolesScreen::card(const Role& role, QWidget* parent) {
    const bool own = ownRoleId_ && *ownRoleId_ == role.id;
    auto* card = new Card(parent, 8);
    card->setObjectName(QStringLiteral("RoleCard"));
    card->setProperty("roleId", role.id);
    auto* heading = new ListRow(
        {.title = role.displayNameAr, .subtitle = own ? QStringLiteral(u"دورك الحالي") : QString()}, card);
    heading->setObjectName(QStringLiteral("RoleHeading"));
    QToolButton* edit =
        barAction(AppIcon::edit, QStringLiteral(u"تغيير الاسم"), QStringLiteral("RenameButton"), card);
    // Captures a copy of the role, since the reference passed to card() need not live until the
    // click.
    connect(edit, &QToolButton::clicked, this, [this, role] { rename(role); });
    heading->setTrailing(edit);
    card->body()->addWidget(heading);
    for (const RoleFlag& flag : flags_) {
        auto* row = new SwitchRow({.title = flag.label, .compact = true}, card);
        row->setObjectName(QStringLiteral("PermissionSwitch"));
        row->setProperty("column", flag.key);
        // A column missing from the role's flags shows as off.
        row->setChecked(role.flags.value(flag.key, false));
        // Until the own role is known any role may be it.
        if (flag.key == kManage) row->setEnabled(ownRoleId_.has_value() && !own);
        connect(row, &SwitchRow::userToggled, this,
                [this, id = role.id, key = flag.key](bool on) { setFlag(id, key, on); });
        card->body()->addWidget(row);
    }
    return card;
}

// The parameters are taken by value because the coroutine suspends and still needs them
// afterwards.
QCoro::Task<void> RolesScreen::setFlag(QString roleId, QString column, bool on) {
    const auto roles = scope_.container().read(rolesProvider.notifier());
    // A lambda coroutine keeps its captures in the closure, not in its frame, so the closure must
    // outlive the write. It is therefore moved into runGuarded as a whole.
    auto write = [roles, roleId, column, on]() -> QCoro::Task<void> {
        const ReferenceDao::RoleFlags flags{{column, on}};
        auto update = [roleId, flags](const ReferenceDao& dao) { return dao.updateRole(roleId, std::nullopt, flags); };
        co_await roles->change(std::move(update));
    };
    // The key covers role and column, so two switches of one role have different keys.
    const GuardOptions options{.guardKey = QStringLiteral("role:") + roleId + column};
    const bool done = co_await runGuarded(this, std::move(write), options);
    // A failed write leaves the switch on the stored value.
    if (!done) list_.remake();
}

QCoro::Task<void> RolesScreen::rename(Role role) {
    // The screen can be destroyed while the dialog is open; self is tested before scope_ is used
    // again.
    const QPointer<RolesScreen> self(this);
    const QList<DialogField> fields{{.key = QStringLiteral("name"),
                                     .label = QStringLiteral(u"الاسم"),
                                     .initial = role.displayNameAr,
                                     .required = true,
                                     .validator = nameRule}};
    const QString title = QStringLiteral(u"اسم الدور");
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    if (!values || !self) co_return;
    const auto roles = scope_.container().read(rolesProvider.notifier());
    const QString name = values->value(QStringLiteral("name"));
    auto write = [roles, id = role.id, name]() -> QCoro::Task<void> {
        auto update = [id, name](const ReferenceDao& dao) { return dao.updateRole(id, name); };
        co_await roles->change(std::move(update));
    };
    const GuardOptions options{.guardKey = QStringLiteral("rename-role:") + role.id};
    // The result is ignored because the heading still shows the old name, so there is nothing to
    // put back.
    co_await runGuarded(this, std::move(write), options);
}

}  // namespace tarvesk
