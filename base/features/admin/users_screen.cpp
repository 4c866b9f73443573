/*
 * Lists the user profiles and offers account actions in a menu on each row. Two watched lists
 * drive it: the roles fill roles_, which names the roles in the rows and enables the button for
 * new users, and the profiles go to list_. An action is a coroutine that gathers what it needs in
 * a dialog, makes sure the screen still exists and then runs its change through runGuarded(). The
 * display name is changed through the profiles provider and ReferenceDao, while the other changes
 * go to the service returned by api().
 */
#include "base/features/admin/users_screen.h"

#include "schema/field_bounds.h"

#include "base/core/state/provider_container.h"
#include "base/data/services/admin_users_api.h"
#include "base/features/admin/fields_dialog.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/bottom_sheet.h"
#include "base/features/widgets/dialog_result.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/styling.h"
#include "base/providers/admin/admin_users_api_provider.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/session/session_values.h"
#include "schema/field_bounds.h"

#include <QComboBox>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

namespace tarvesk {
namespace {

// Used where the change is made by the service and the rows here catch up later, when the profiles
// are synchronised.
const QString kSynced = QStringLiteral(u"تم. ستظهر التغييرات هنا بعد المزامنة.");

// Gives a dash when the id matches no role, which is also what the rows show while the roles have
// not arrived yet.
QString roleName(const QList<Role>& roles, const QString& roleId) {
    for (const Role& role : roles)
        if (role.id == roleId) return role.displayNameAr;
    return QStringLiteral(u"—");
}

// A person, or a crossed-out person on a muted disc for a suspended user.
QLabel* personIcon(bool active, QWidget* parent) {
    // The theme is held in a local so that it outlives the scheme reference taken from it.
    const AppTheme theme = Styling::theme(parent);
    const ColorScheme& scheme = theme.scheme();
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap picture(QSize(40, 40) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(active ? scheme.primaryContainer : scheme.surfaceContainerHighest);
    painter.drawEllipse(QRectF(0, 0, 40, 40));
    const QColor ink = active ? scheme.onPrimaryContainer : scheme.onSurfaceVariant;
    // The 24 pixel icon is centred on the 40 pixel disc: (40 - 24) / 2 = 8. It is requested at the
    // same ratio as the pixmap, so it is not scaled up on a dense screen.
    painter.drawPixmap(QPointF(8, 8), AppIcons::pixmap(active ? AppIcon::person : AppIcon::blocked, 24, ink, ratio));
    painter.end();
    auto* label = new QLabel(parent);
    label->setObjectName(active ? QStringLiteral("ActiveIcon") : QStringLiteral("SuspendedIcon"));
    label->setFixedSize(40, 40);
    label->setPixmap(picture);
    return label;
}

// The roles as radio choices; a tap closes it with the role, dismissing it chooses nothing.
QCoro::Task<std::optional<Role>> pickRole(QWidget* context, QString title, QList<Role> roles, QString currentId) {
    QPointer<BottomSheet> sheet = new BottomSheet(context->window(), SheetOptions{.title = title});
    sheet->setObjectName(QStringLiteral("RolePicker"));
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 0, 8, 8);
    // Shared with the click handlers, which fill it in. It stays empty until a role is tapped.
    auto chosen = std::make_shared<std::optional<Role>>();
    for (const Role& role : roles) {
        auto* choice = new QRadioButton(role.displayNameAr, content);
        choice->setObjectName(QStringLiteral("RoleChoice"));
        choice->setChecked(role.id == currentId);
        choice->setMinimumHeight(40);
        // Connected to clicked rather than toggled, so a tap on the role that is already checked
        // also closes the sheet. In that case the current role is returned, and changeRole() sorts
        // it out.
        QObject::connect(choice, &QRadioButton::clicked, sheet.data(), [chosen, role, sheet] {
            *chosen = role;
            // The role is stored before the sheet is accepted, so it is in place when the wait
            // below ends.
            if (sheet) sheet->accept();
        });
        column->addWidget(choice);
    }
    sheet->setContent(content);
    sheet->open();
    const int result = co_await waitForDialog(sheet);
    // The sheet belongs to the window and may have gone with it during the wait, hence the guarded
    // pointer. Otherwise it is released here whether a role was chosen or not.
    if (sheet) sheet->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    co_return *chosen;
}

}  // namespace

std::optional<QString> UsersScreen::usernameRule(const QString& text) {
    // The anchored pattern has to match the whole text, so "kiln4" passes while "ab" is too short
    // and "Kiln4" fails on its capital. Dots, underscores and hyphens are accepted too. Being
    // static, the expression is built once.
    static const QRegularExpression name(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9._-]{3,32}")));
    if (name.match(text).hasMatch()) return std::nullopt;
    return QStringLiteral(u"من 3 إلى 32 حرفاً إنجليزياً صغيراً أو رقماً");
}

std::optional<QString> UsersScreen::passwordRule(const QString& text) {
    // Counts code points rather than QChar units, so an emoji stored as a surrogate pair counts as
    // one character. Spaces at both ends do not count: "  abc  " has length 3.
    const qsizetype length = text.trimmed().toUcs4().size();
    // The messages spell the limits out as fixed text, so a change to either constant needs a
    // change here too.
    if (length < kMinPasswordLength) return QStringLiteral(u"12 حرفاً على الأقل");
    if (length > kMaxPasswordLength) return QStringLiteral(u"128 حرفاً على الأكثر");
    return std::nullopt;
}

UsersScreen::UsersScreen(ProviderContainer& container, QWidget* parent)
    : AdminPage(QStringLiteral(u"المستخدمون"), QStringLiteral(u"لا يوجد مستخدمون بعد، أو لم تكتمل المزامنة الأولى."),
                parent),
      scope_(container, this),
      list_(body(), {.key = [](const UserProfile& profile) { return profile.id; },
                     .build = [this](const QList<UserProfile>& profiles, qsizetype index,
                                     QWidget* parent) { return row(profiles.at(index), parent); },
                     .look = [this](const QList<UserProfile>& profiles, qsizetype index) {
                         // The role name is part of a row's look, because the same profile must be
                         // drawn differently once its role gets a name.
                         return roleName(roles_, profiles.at(index).roleId);
                     }}) {
    setObjectName(QStringLiteral("UsersScreen"));
    body()->setRowSpacing(0);
    // Read once, not watched, so ownId_ keeps the user who was signed in when the screen was
    // built. Without a session it stays at its initial value.
    const std::optional<AppSession> session = container.read(appSessionProvider);
    if (session) ownId_ = session->userId;
    QPushButton* add =
        addFloatingButton(QStringLiteral(u"مستخدم جديد"), AppIcon::personAdd, QStringLiteral("NewUserButton"));
    // Stays disabled until at least one role is known, as a new user cannot be created without
    // one.
    add->setEnabled(false);
    connect(add, &QPushButton::clicked, this, [this] { create(); });
    scope_.watch(rolesProvider, [this, add](const AsyncValue<QList<Role>>& roles) {
        // An unchanged list is skipped to avoid rebuilding the rows for nothing. Loading and error
        // states without a value also stop here, so the last known roles stay in use.
        if (!roles.hasValue() || roles.value() == roles_) return;
        roles_ = roles.value();
        add->setEnabled(!roles_.isEmpty());
        // The rows take their role names from roles_, so they are rebuilt after it has been
        // replaced. This makes the names right even when the profiles arrive before the roles.
        list_.rebuild();
    });
    scope_.watch(profilesProvider, [this](const AsyncValue<QList<UserProfile>>& profiles) { list_.show(profiles); });
}

QWidget* UsersScreen::row(const UserProfile& profile, QWidget* parent) {
    const bool own = profile.id == ownId_;
    // A suspended user who holds the operator role reads as user name, role name and the suspended
    // mark, joined by dots. The last mark is added for the signed-in user.
    QStringList subtitle{profile.username, roleName(roles_, profile.roleId)};
    if (!profile.active) subtitle << QStringLiteral(u"موقوف");
    if (own) subtitle << QStringLiteral(u"أنت");
    // A right-to-left mark, so a line that starts with the Latin user name still reads from the right.
    const QString line = QChar(0x200F) + subtitle.join(QStringLiteral(" · "));
    auto* row = new ListRow({.title = profile.displayName, .subtitle = line}, parent);
    row->setObjectName(QStringLiteral("UserRow"));
    row->setProperty("userId", profile.id);
    row->setLeading(personIcon(profile.active, row));

    QToolButton* menuButton = rowMenuButton(QStringLiteral("ActionsButton"), row);
    auto* menu = new QMenu(menuButton);
    menu->setObjectName(QStringLiteral("UserActions"));
    // The helper captures by reference because it is used just within this call. The inner handler
    // runs much later, so it copies the profile and the method pointer instead.
    const auto entry = [&](const QString& text, const QString& name, auto action) {
        QAction* item = menu->addAction(text);
        item->setObjectName(name);
        connect(item, &QAction::triggered, this, [this, profile, action] { (this->*action)(profile); });
    };
    entry(QStringLiteral(u"تغيير الاسم الظاهر"), QStringLiteral("rename"), &UsersScreen::rename);
    entry(QStringLiteral(u"تغيير اسم الدخول"), QStringLiteral("username"), &UsersScreen::changeUsername);
    entry(QStringLiteral(u"تغيير الدور"), QStringLiteral("role"), &UsersScreen::changeRole);
    entry(QStringLiteral(u"كلمة مرور جديدة"), QStringLiteral("password"), &UsersScreen::resetPassword);
    // Nobody suspends themselves from here.
    if (!own) {
        // The text names what the entry will do, so it follows the opposite of the current state.
        // toggleActive() checks for the own account once more.
        entry(profile.active ? QStringLiteral(u"إيقاف الحساب") : QStringLiteral(u"تفعيل الحساب"),
              QStringLiteral("toggleActive"), &UsersScreen::toggleActive);
    }
    menuButton->setMenu(menu);
    row->setTrailing(menuButton);
    return row;
}

// Reads the service at the time of use, so an action gets the current one. A null result has
// already been reported to the user where a message bar exists, and callers just stop.
std::shared_ptr<AdminUsersApi> UsersScreen::api() {
    std::shared_ptr<AdminUsersApi> service = scope_.container().read(adminUsersApiProvider);
    if (!service) {
        if (MessageBarHost* host = MessageBarHost::of(this)) {
            MessageContent content;
            content.text = QStringLiteral(u"إدارة المستخدمين تحتاج اتصالاً بالخادم.");
            content.duration = std::chrono::seconds(4);
            host->show(content);
        }
    }
    return service;
}

QCoro::Task<void> UsersScreen::create() {
    // Besides having nothing to offer, an empty list would give the clamp below an upper limit of
    // -1, which std::clamp does not allow.
    if (roles_.isEmpty()) co_return;
    const QPointer<UsersScreen> self(this);
    // The picker stores an index, so it needs a list that stays the same. roles_ may be replaced
    // while the dialog is open, and the index would then point to another role.
    const QList<Role> roles = roles_;
    // Falls back to the first role when none is called "operator".
    int preselected = 0;
    for (int i = 0; i < roles.size(); ++i) {
        if (roles.at(i).name == QLatin1StringView("operator")) {
            preselected = i;
            break;
        }
    }
    auto chosen = std::make_shared<int>(preselected);
    const QList<DialogField> fields{
        {.key = QStringLiteral("username"),
         .label = QStringLiteral(u"اسم المستخدم (للدخول)"),
         .note = QStringLiteral(u"حروف إنجليزية صغيرة وأرقام، مثل kiln4"),
         .latin = true,
         .required = true,
         .validator = usernameRule},
        {.key = QStringLiteral("display_name"),
         .label = QStringLiteral(u"الاسم الظاهر"),
         .required = true,
         .validator = nameRule},
        {.key = QStringLiteral("password"),
         .label = QStringLiteral(u"كلمة المرور"),
         .latin = true,
         .required = true,
         .validator = passwordRule},
    };
    FieldsDialogOptions options{.confirmLabel = QStringLiteral(u"إنشاء")};
    options.extra = [roles, chosen](QWidget* parent) -> QWidget* {
        auto* box = new QWidget(parent);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(Styling::label(QStringLiteral(u"الدور"), TextRole::labelMedium, box));
        auto* picker = new QComboBox(box);
        picker->setObjectName(QStringLiteral("RolePicker"));
        for (const Role& role : roles) picker->addItem(role.displayNameAr);
        // Set before the connection below, so the preset does not pass through the handler. The
        // index is already in chosen at this point.
        picker->setCurrentIndex(*chosen);
        QObject::connect(picker, &QComboBox::currentIndexChanged, box, [chosen](int index) { *chosen = index; });
        column->addWidget(picker);
        return box;
    };
    const QString title = QStringLiteral(u"مستخدم جديد");
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields, options);
    // Dismissing the dialog gives no values. The second test guards against a screen that was
    // destroyed while waiting, and it comes before api(), which uses members.
    if (!values || !self) co_return;
    const std::shared_ptr<AdminUsersApi> service = api();
    if (!service) co_return;
    const QString username = values->value(QStringLiteral("username"));
    const QString password = values->value(QStringLiteral("password"));
    const QString displayName = values->value(QStringLiteral("display_name"));
    // A combo box reports -1 when nothing is selected, and the clamp turns that into the first
    // role. With three roles the accepted range is 0 to 2. The service is given the role's name,
    // not its id.
    const QString role = roles.at(std::clamp(*chosen, 0, static_cast<int>(roles.size()) - 1)).name;
    // The captures belong to the lambda object, so it has to stay alive until its coroutine is
    // done. The values are copied in because the call must not depend on the dialog.
    auto call = [service, username, password, displayName, role]() -> QCoro::Task<void> {
        co_await service->createUser(username, password, displayName, role);
    };
    const GuardOptions guard{.guardKey = QStringLiteral("create-user"), .successMessage = kSynced};
    co_await runGuarded(this, std::move(call), guard);
}

// Does not call api(), so a missing service does not stop it.
QCoro::Task<void> UsersScreen::rename(UserProfile profile) {
    const QPointer<UsersScreen> self(this);
    const QList<DialogField> fields{{.key = QStringLiteral("name"),
                                     .label = QStringLiteral(u"الاسم الظاهر"),
                                     .initial = profile.displayName,
                                     .required = true,
                                     .validator = nameRule}};
    const QString title = QStringLiteral(u"تغيير الاسم الظاهر");
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    if (!values || !self) co_return;
    const auto profiles = scope_.container().read(profilesProvider.notifier());
    const QString name = values->value(QStringLiteral("name"));
    auto write = [profiles, id = profile.id, name]() -> QCoro::Task<void> {
        // Takes its own copies of id and name, so it does not depend on the enclosing coroutine
        // still being there when it runs.
        auto renameUser = [id, name](const ReferenceDao& dao) { return dao.renameUser(id, name); };
        co_await profiles->change(std::move(renameUser));
    };
    const GuardOptions guard{.guardKey = QStringLiteral("rename-user:") + profile.id};
    co_await runGuarded(this, std::move(write), guard);
}

QCoro::Task<void> UsersScreen::changeUsername(UserProfile profile) {
    const QPointer<UsersScreen> self(this);
    const QString current = profile.username;
    // Lower-cases the text before judging it, so capitals are no error here, unlike in create().
    // With "kiln4" as the current name, "KILN4" is refused as unchanged and "Kiln5" passes. The
    // field opens with the current name, so it cannot be confirmed until it is edited.
    auto rule = [current](const QString& text) -> std::optional<QString> {
        const QString lower = text.toLower();
        if (lower == current) return QStringLiteral(u"هذا هو الاسم الحالي");
        return usernameRule(lower);
    };
    const QList<DialogField> fields{
        {.key = QStringLiteral("username"),
         .label = QStringLiteral(u"اسم المستخدم الجديد (للدخول)"),
         .initial = current,
         .note = QStringLiteral(u"الحالي: ") + current + QStringLiteral(u". بياناته تبقى كما هي."),
         .latin = true,
         .required = true,
         .validator = rule}};
    const QString title = QStringLiteral(u"اسم دخول جديد لـ ") + profile.displayName;
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    if (!values || !self) co_return;
    const std::shared_ptr<AdminUsersApi> service = api();
    if (!service) co_return;
    // Must repeat the lower-casing of the rule: the rule approved the converted text, while the
    // dialog returns what was typed.
    const QString username = values->value(QStringLiteral("username")).toLower();
    auto call = [service, id = profile.id, username]() -> QCoro::Task<void> {
        co_await service->setUsername(id, username);
    };
    const GuardOptions guard{.guardKey = QStringLiteral("username:") + profile.id,
                             .successMessage = QStringLiteral(u"تم. يدخل ") + profile.displayName +
                                               QStringLiteral(u" من الآن باسم ") + username +
                                               QStringLiteral(u" وكلمة المرور نفسها.")};
    co_await runGuarded(this, std::move(call), guard);
}

QCoro::Task<void> UsersScreen::changeRole(UserProfile profile) {
    const QPointer<UsersScreen> self(this);
    const QString title = QStringLiteral(u"دور ") + profile.displayName;
    const std::optional<Role> role = co_await pickRole(this, title, roles_, profile.roleId);
    // Choosing the role the user already has ends here without a request.
    if (!role || !self || role->id == profile.roleId) co_return;
    const std::shared_ptr<AdminUsersApi> service = api();
    if (!service) co_return;
    // pickRole() compares by id, but the service expects the role's name.
    auto call = [service, id = profile.id, name = role->name]() -> QCoro::Task<void> {
        co_await service->setRole(id, name);
    };
    const GuardOptions guard{.guardKey = QStringLiteral("role:") + profile.id, .successMessage = kSynced};
    co_await runGuarded(this, std::move(call), guard);
}

// The field starts empty and the old password is not asked for. Length is the one thing
// passwordRule() tests, just as it does for a new user.
QCoro::Task<void> UsersScreen::resetPassword(UserProfile profile) {
    const QPointer<UsersScreen> self(this);
    const QList<DialogField> fields{{.key = QStringLiteral("password"),
                                     .label = QStringLiteral(u"كلمة المرور الجديدة"),
                                     .latin = true,
                                     .required = true,
                                     .validator = passwordRule}};
    const QString title = QStringLiteral(u"كلمة مرور جديدة لـ ") + profile.displayName;
    const std::optional<FieldValues> values = co_await showFieldsDialog(this, title, fields);
    if (!values || !self) co_return;
    const std::shared_ptr<AdminUsersApi> service = api();
    if (!service) co_return;
    auto call = [service, id = profile.id,
                 password = values->value(QStringLiteral("password"))]() -> QCoro::Task<void> {
        co_await service->resetPassword(id, password);
    };
    // The key contains the user's id, so resets for two different users do not share one.
    const GuardOptions guard{.guardKey = QStringLiteral("password:") + profile.id,
                             .successMessage = QStringLiteral(u"تم تغيير كلمة المرور.")};
    co_await runGuarded(this, std::move(call), guard);
}

QCoro::Task<void> UsersScreen::toggleActive(UserProfile profile) {
    // The menu already leaves this entry out for the own account. The check repeats the rule for
    // any other route to this method.
    if (profile.id == ownId_) co_return;
    const QPointer<UsersScreen> self(this);
    // Suspending needs a confirmation, while activating goes straight to the request.
    if (profile.active) {
        const QString message = QStringLiteral(
            u"لن يستطيع الدخول، وعند أول مزامنة يخرج من التطبيق وتُمسح البيانات من "
            u"هاتفه. يمكن تفعيله مرة أخرى لاحقاً.");
        const QString title = QStringLiteral(u"إيقاف حساب ") + profile.displayName + QStringLiteral(u"؟");
        const QString confirm = QStringLiteral(u"إيقاف");
        const bool confirmed = co_await confirmAction(this, message, title, confirm);
        // The screen is checked after the wait, as in the other actions, because api() below reads
        // its members.
        if (!confirmed || !self) co_return;
    }
    const std::shared_ptr<AdminUsersApi> service = api();
    if (!service) co_return;
    // The target state is fixed from the profile as it was drawn. Sending the request twice
    // therefore asks for the same state again and does not flip it back.
    auto call = [service, id = profile.id, active = !profile.active]() -> QCoro::Task<void> {
        co_await service->setActive(id, active);
    };
    const GuardOptions guard{.guardKey = QStringLiteral("active:") + profile.id, .successMessage = kSynced};
    co_await runGuarded(this, std::move(call), guard);
}

}  // namespace tarvesk
