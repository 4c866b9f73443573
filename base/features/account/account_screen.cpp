/*
 * Builds the page about the user's own session once and then keeps three parts of it current. The
 * constructor fills a single column from top to bottom; whether the older-data switch, the
 * administration entries, the modules' pages and sign-out appear is decided at that moment from
 * what the container holds. The profile, the recovery note and the refused changes arrive through
 * watches, whose handlers rebuild their part in place by its index in the column. User actions
 * start coroutines that read the session controls or the active database afresh, and changes to
 * stored data come back to the page through the watches.
 */
#include "base/features/account/account_screen.h"

#include "base/core/errors/app_errors.h"
#include "base/core/errors/logging.h"
#include "base/core/models/user_profile.h"
#include "base/core/state/provider_container.h"
#include "base/core/utils/fmt.h"
#include "base/core/utils/run_detached.h"
#include "base/data/database/local_state.h"
#include "base/features/admin/clients_screen.h"
#include "base/features/admin/machines_screen.h"
#include "base/features/admin/roles_screen.h"
#include "base/features/admin/settings_screen.h"
#include "base/features/admin/statuses_screen.h"
#include "base/features/admin/users_screen.h"
#include "base/features/export/full_backup.h"
#include "base/features/sync/sync_indicator.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/card.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/guarded_action.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/page_stack.h"
#include "base/features/widgets/scrolling_page.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/switch_row.h"
#include "base/providers/account/account_providers.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/reference/own_profile_provider.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace tarvesk {

namespace {

constexpr int kAvatarSize = 40;

// Draws at the screen's pixel ratio so the disc stays sharp: at a ratio of 2 the pixmap holds 80
// by 80 pixels, while the painter still works in logical units from 0 to 40. The 24 wide icon is
// centred by its offset, (40 - 24) / 2 = 8.
QLabel* avatar(QWidget* parent) {
    const AppTheme theme = Styling::theme(parent);
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap disc(QSize(kAvatarSize, kAvatarSize) * ratio);
    disc.setDevicePixelRatio(ratio);
    disc.fill(Qt::transparent);
    QPainter painter(&disc);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.scheme().primaryContainer);
    painter.drawEllipse(QRectF(0, 0, kAvatarSize, kAvatarSize));
    painter.drawPixmap(QPointF(8, 8), AppIcons::pixmap(AppIcon::person, 24, theme.scheme().onPrimaryContainer, ratio));
    // Painting ends before the label takes the pixmap, because Qt makes a full copy of a pixmap
    // that still has an active painter.
    painter.end();
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("Avatar"));
    label->setFixedSize(kAvatarSize, kAvatarSize);
    label->setPixmap(disc);
    return label;
}

QString signOutConfirmText() {
    return QStringLiteral(u"ستُمسح نسخة البيانات من هذا الهاتف، وتعود عند تسجيل الدخول والمزامنة من جديد.");
}

}  // namespace

QString AccountScreen::logoutRefusedTitle() { return QStringLiteral(u"تعذر تسجيل الخروج"); }

// The order of the calls here is the order on the page. Sections that do not apply add nothing to
// the column, so no later code may count on a fixed index.
AccountScreen::AccountScreen(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this) {
    setObjectName(QStringLiteral("AccountScreen"));
    QVBoxLayout* const column = buildScrollingPage(this, QStringLiteral(u"الحساب والإعدادات"), true).content;
    // The layout's own widget is the parent for everything added below, so the rows belong to the
    // scrolled content and not to the screen itself.
    QWidget* const page = column->parentWidget();

    // The profile row, the sync state and the older-data switch head the list; the recovery card and the
    // refused changes come and go below them.
    profile_ = new ListRow({.title = QStringLiteral(u"…")}, page);
    profile_->setObjectName(QStringLiteral("ProfileRow"));
    profile_->setLeading(avatar(page));
    column->addWidget(profile_);
    column->addWidget(new SyncIndicator(container, false, {}, page));
    addOlderDataSwitch(column);
    // An empty hidden widget keeps the place of the recovery card, so showRecovery can find the
    // right index later; rejections_ does the same for the refused changes.
    recovery_ = new QWidget(page);
    recovery_->hide();
    column->addWidget(recovery_);
    rejections_ = new QWidget(page);
    rejections_->hide();
    column->addWidget(rejections_);
    addAdministration(column);
    addModuleSettings(column);
    addSignOut(column);
    column->addStretch(1);

    // The watches come last because their handlers use profile_, recovery_ and rejections_ and
    // look them up in the column; a value delivered earlier would meet null pointers.
    scope_.watch(ownProfileProvider, [this](const AsyncValue<std::optional<UserProfile>>& v) { showProfile(v); });
    scope_.watch(recoveredAtProvider, [this](const AsyncValue<std::optional<QDateTime>>& v) { showRecovery(v); });
    scope_.watch(uploadRejectionsProvider, [this](const AsyncValue<QList<UploadRejection>>& v) { showRejections(v); });
}

// Needs both session functions, the one that reads the setting and the one that changes it.
// Without them no switch is made and olderData_ stays null, which setOlderData checks for.
void AccountScreen::addOlderDataSwitch(QVBoxLayout* column) {
    const std::optional<SessionControls> controls = scope_.container().read(sessionControlsProvider);
    if (!controls || !controls->loadOlderData || !controls->setOlderData) return;
    olderData_ = new SwitchRow(
        {.title = QStringLiteral(u"تنزيل البيانات الأقدم"),
         .subtitle = QStringLiteral(u"الهاتف يحتفظ بالأشهر الأخيرة فقط، والأقدم محفوظ على الخادم. فعّل هذا "
                                    u"لتنزيله على هذا الهاتف (يحتاج اتصالاً)."),
         .icon = AppIcon::history},
        column->parentWidget());
    olderData_->setObjectName(QStringLiteral("OlderDataSwitch"));
    // The starting state is set before the signal is connected, so it cannot be taken for a
    // request to change the setting.
    olderData_->setChecked(controls->loadOlderData());
    connect(olderData_, &SwitchRow::userToggled, this, [this](bool on) { setOlderData(on); });
    column->addWidget(olderData_);
}

// Adds the management entries, and after them the backup entry, for a user whose access holds the
// manage resource. Access is read once during construction, so a change of rights shows only on a
// newly made page.
void AccountScreen::addAdministration(QVBoxLayout* column) {
    ProviderContainer& container = scope_.container();
    if (!container.read(accessProvider).contains(QString(AccessResource::manage))) return;
    QWidget* const page = column->parentWidget();
    auto* header = Styling::label(QStringLiteral(u"الإدارة"), TextRole::titleSmall, page);
    header->setObjectName(QStringLiteral("AdministrationHeader"));
    column->addWidget(header);

    using Make = std::function<QWidget*(ProviderContainer&, QWidget*)>;
    // Pairs each title with a factory instead of a finished screen, so a screen is built only when
    // its entry is clicked.
    const QList<std::pair<QString, Make>> entries{
        {QStringLiteral(u"المستخدمون"), [](ProviderContainer& c, QWidget* p) { return new UsersScreen(c, p); }},
        {QStringLiteral(u"الأدوار والصلاحيات"), [](ProviderContainer& c, QWidget* p) { return new RolesScreen(c, p); }},
        {QStringLiteral(u"الماكينات والأزمنة المستهدفة"),
         [](ProviderContainer& c, QWidget* p) { return new MachinesScreen(c, p); }},
        {QStringLiteral(u"العملاء والخطط"), [](ProviderContainer& c, QWidget* p) { return new ClientsScreen(c, p); }},
        {QStringLiteral(u"حالات التوريد"), [](ProviderContainer& c, QWidget* p) { return new StatusesScreen(c, p); }},
        {QStringLiteral(u"إعدادات عامة"), [](ProviderContainer& c, QWidget* p) { return new SettingsScreen(c, p); }},
    };
    const QColor ink = Styling::theme(page).scheme().onSurfaceVariant;
    // The click handlers copy this pointer; capturing the reference by value would copy the
    // container itself. The container has to outlive the page, since nothing checks the pointer
    // later.
    ProviderContainer* shared = &container;
    for (const auto& [title, make] : entries) {
        auto* entry = new ListRow({.title = title}, page);
        entry->setObjectName(QStringLiteral("AdminEntry"));
        auto* chevron = new QLabel(entry);
        chevron->setPixmap(AppIcons::pixmap(AppIcon::chevronForward, 20, ink, devicePixelRatioF()));
        entry->setTrailing(chevron);
        entry->setClickable(true);
        // The factory is copied into the handler, because the list of entries is gone once this
        // method returns.
        connect(entry, &ListRow::clicked, this, [this, shared, make] {
            PageStack* stack = PageStack::of(this);
            // The new screen gets the stack as its parent, not this page. Where the page is not
            // inside a stack, the click does nothing.
            if (stack) stack->push(make(*shared, stack));
        });
        column->addWidget(entry);
    }

    // The full backup: the "admin" flavour only.
    const std::optional<AppSession> session = container.read(appSessionProvider);
    // With no session the test passes as well; a session with another flavor ends the method here.
    // An entry meant for all managers therefore has to be added above this point.
    const bool admin = !session || session->flavor == QLatin1StringView("admin");
    if (!admin) return;
    auto* backup = new ListRow(
        {.title = QStringLiteral(u"نسخة احتياطية كاملة"),
         .subtitle = QStringLiteral(u"ملف واحد فيه كل الجداول وكل الصور، نسختك الخاصة. يشمل ما على هذا الهاتف: فعّل "
                                    u"«تنزيل البيانات الأقدم» أولاً لنسخة تشمل كل شيء."),
         .icon = AppIcon::backup},
        page);
    backup->setObjectName(QStringLiteral("FullBackupEntry"));
    backup->setClickable(true);
    connect(backup, &ListRow::clicked, this, [this, shared] {
        // The backup runs detached from this handler, so the task holds a guarded pointer that
        // becomes null if the page is destroyed. It is tested just before the backup starts and
        // does not protect the steps inside it.
        QPointer<AccountScreen> self(this);
        runDetached(
            [self, shared]() -> QCoro::Task<void> {
                if (self) co_await runFullBackup(self.data(), *shared);
            },
            "Full backup");
    });
    column->addWidget(backup);
}

// The pages of all modules are gathered before anything is added, so the heading does not appear
// alone when no module has a page. They keep the order of the modules, and within a module its own
// order.
void AccountScreen::addModuleSettings(QVBoxLayout* column) {
    QList<SettingsPage> pages;
    for (const AppModule& module : scope_.container().read(appModulesProvider)) pages.append(module.settingsPages);
    if (pages.isEmpty()) return;
    QWidget* const page = column->parentWidget();
    auto* header = Styling::label(QStringLiteral(u"إعدادات أخرى"), TextRole::titleSmall, page);
    header->setObjectName(QStringLiteral("OtherSettingsHeader"));
    column->addWidget(header);
    for (const SettingsPage& settings : pages) column->addWidget(new ListRow({.title = settings.title}, page));
}

void AccountScreen::addSignOut(QVBoxLayout* column) {
    // Without session controls there is nothing to sign out of, so the divider is left out
    // together with the button.
    if (!scope_.container().read(sessionControlsProvider)) return;
    QWidget* const page = column->parentWidget();
    column->addWidget(Styling::divider(Qt::Horizontal, page));
    auto* signOut = Styling::button(QStringLiteral(u"تسجيل الخروج"), QStringLiteral("outlined"), page);
    signOut->setObjectName(QStringLiteral("SignOutButton"));
    signOut->setIcon(AppIcons::icon(AppIcon::logout, Styling::theme(page).scheme().primary));
    // The returned task can be dropped: a QCoro coroutine starts at once and runs on after its
    // task object is gone. The other handlers on this page rely on the same.
    connect(signOut, &QPushButton::clicked, this, [this] { logout(); });
    column->addWidget(signOut, 0, Qt::AlignLeading);
}

// The outer optional is empty while there is no value at all, the inner one when there is a value
// but no profile. Both give the title "…", and the app version can still appear because it comes
// from the session. With a user name and version 1.4 the subtitle has two parts joined by a dot;
// with neither it is an empty string without the direction mark.
void AccountScreen::showProfile(const AsyncValue<std::optional<UserProfile>>& profile) {
    const std::optional<std::optional<UserProfile>> known = profile.valueOrNull();
    const std::optional<UserProfile> own = known ? *known : std::nullopt;
    const std::optional<AppSession> session = scope_.container().read(appSessionProvider);
    QStringList subtitle;
    if (own && !own->username.isEmpty()) subtitle.append(own->username);
    if (session && !session->appVersion.isEmpty())
        subtitle.append(QStringLiteral(u"نسخة التطبيق ") + session->appVersion);

    // A row's texts are fixed, so a changed profile gets a new row in the same place.
    auto* column = qobject_cast<QVBoxLayout*>(profile_->parentWidget()->layout());
    // The index is taken while the former row is still in the layout. With the former row at 2,
    // the new one goes in at 2 and pushes it to 3, where it stays hidden until the event loop
    // deletes it.
    const int index = column->indexOf(profile_);
    auto* row = new ListRow({.title = own && !own->displayName.isEmpty() ? own->displayName : QStringLiteral(u"…"),
                             // A right-to-left mark: a Latin user name first would set the line left to right.
                             .subtitle = subtitle.isEmpty() ? QString() : QChar(0x200F) + subtitle.join(QStringLiteral(" · "))},
                            profile_->parentWidget());
    row->setObjectName(QStringLiteral("ProfileRow"));
    row->setLeading(avatar(row));
    column->insertWidget(index, row);
    profile_->hide();
    profile_->deleteLater();
    // The next update finds its place through this pointer, so it must name the new row before the
    // former one is deleted.
    profile_ = row;
}

// Clears the former card first and builds a new one only for a known recovery time. No value yet
// and a value without a time both hide the holder, so unlike the refused changes the card does not
// stay while its value is missing.
void AccountScreen::showRecovery(const AsyncValue<std::optional<QDateTime>>& recovered) {
    auto* column = qobject_cast<QVBoxLayout*>(recovery_->parentWidget()->layout());
    QVBoxLayout* holder = replaceBody(recovery_, column, 0, column->indexOf(recovery_));
    const std::optional<std::optional<QDateTime>> known = recovered.valueOrNull();
    if (!known || !*known) {
        recovery_->hide();
        return;
    }
    const AppTheme theme = Styling::theme(this);
    const ColorScheme& scheme = theme.scheme();
    auto* card = new Card(recovery_);
    card->setObjectName(QStringLiteral("RecoveryCard"));
    card->setBackground(scheme.errorContainer);
    auto* head = new QHBoxLayout();
    auto* icon = new QLabel(card);
    icon->setPixmap(AppIcons::pixmap(AppIcon::warning, 24, scheme.onErrorContainer, devicePixelRatioF()));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->addWidget(Styling::label(QStringLiteral(u"أُعيد إنشاء البيانات على هذا الهاتف"), TextRole::titleSmall, card));
    // The first dereference takes the provider's value and the second the time inside it; the
    // return above has ruled out both empty cases.
    auto* text = Styling::label(
        QStringLiteral(u"في ") + Fmt::dateTime(**known) +
            QStringLiteral(u" تعذر فتح نسخة البيانات المحفوظة على الهاتف، فنُزّلت من الخادم من جديد. ما لم يكن قد "
                           u"رُفع من هذا الهاتف قبلها غير موجود؛ راجع آخر ما أدخلته."),
        TextRole::bodyMedium, card);
    text->setObjectName(QStringLiteral("RecoveryText"));
    text->setWordWrap(true);
    texts->addWidget(text);
    head->addLayout(texts, 1);
    card->body()->addLayout(head);
    auto* done = Styling::button(QStringLiteral(u"تم"), QStringLiteral("text"), card);
    done->setObjectName(QStringLiteral("RecoveryDoneButton"));
    connect(done, &QPushButton::clicked, this, [this] { dismissRecovery(); });
    card->body()->addWidget(done, 0, Qt::AlignTrailing);
    holder->addWidget(card);
}

void AccountScreen::showRejections(const AsyncValue<QList<UploadRejection>>& rejections) {
    // While reloading the rows shown stay; an error leaves them too.
    const std::optional<QList<UploadRejection>> rows = rejections.valueOrNull();
    // No value is not the same as an empty list: here nothing is touched, while an empty list goes
    // on to clear the rows and hide the holder.
    if (!rows) return;
    auto* column = qobject_cast<QVBoxLayout*>(rejections_->parentWidget()->layout());
    QVBoxLayout* holder = replaceBody(rejections_, column, 8, column->indexOf(rejections_));
    if (rows->isEmpty()) {
        rejections_->hide();
        return;
    }
    rejections_->setObjectName(QStringLiteral("Rejections"));
    // The heading and explanation are built anew with the rows, since replacing the body leaves no
    // former content to add to.
    holder->addWidget(Styling::label(QStringLiteral(u"تغييرات رفضها الخادم"), TextRole::titleSmall, rejections_));
    auto* explanation = Styling::label(
        QStringLiteral(u"هذه التغييرات أُدخلت على هذا الهاتف ولم يقبلها الخادم (غالباً لعدم وجود صلاحية)، فلم تُحفظ "
                       u"عليه. هي محفوظة هنا: بعد معالجة السبب اضغط «إعادة الإرسال»، أو احذفها من القائمة."),
        TextRole::bodySmall, rejections_);
    explanation->setWordWrap(true);
    holder->addWidget(explanation);

    const AppTheme theme = Styling::theme(this);
    const ColorScheme& scheme = theme.scheme();
    for (const UploadRejection& rejection : *rows) {
        auto* row = new QWidget(rejections_);
        row->setObjectName(QStringLiteral("Rejection"));
        // The id on the widget ties a row to its stored change, as all rows share one object name.
        row->setProperty("rejectionId", rejection.id);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* icon = new QLabel(row);
        icon->setPixmap(AppIcons::pixmap(AppIcon::errorOutline, 24, scheme.error, devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        // Server messages are mostly English or technical: shown left to right.
        auto* reason = new ElidedLabel(row, 3);
        reason->setObjectName(QStringLiteral("RejectionReason"));
        reason->setLayoutDirection(Qt::LeftToRight);
        reason->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        reason->setFullText(rejection.reason);
        texts->addWidget(reason);
        // The stored milliseconds count from the epoch; without a time zone argument Qt gives
        // local time, so the date and the time shown are those of the device.
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(rejection.createdMs);
        texts->addWidget(Styling::label(Fmt::date(created.date()) + QLatin1Char(' ') + Fmt::time(created),
                                        TextRole::bodySmall, row));
        line->addLayout(texts, 1);
        auto* again =
            barAction(AppIcon::refresh, QStringLiteral(u"إعادة الإرسال"), QStringLiteral("ResendButton"), row);
        // The whole rejection is copied into the handler, because the list it comes from does not
        // outlive this call. Removing needs only the id, so the other button copies no more than
        // that.
        connect(again, &QToolButton::clicked, this, [this, rejection] { resend(rejection); });
        line->addWidget(again);
        auto* remove =
            barAction(AppIcon::deleteOutline, QStringLiteral(u"حذف من القائمة"), QStringLiteral("RemoveButton"), row);
        connect(remove, &QToolButton::clicked, this, [this, id = rejection.id] { removeRejection(id); });
        line->addWidget(remove);
        holder->addWidget(row);
    }
}

// Applies the switch's new position to the session. Without controls, or without a switch, there
// is nothing to do.
QCoro::Task<void> AccountScreen::setOlderData(bool on) {
    const std::optional<SessionControls> controls = scope_.container().read(sessionControlsProvider);
    if (!controls || !olderData_) co_return;
    const QPointer<AccountScreen> self(this);
    // Disabled until the change has ended, so a second toggle cannot start while the first is
    // still waiting.
    olderData_->setEnabled(false);
    // The lambda holds its own copy of the controls and the wanted value, so the work does not
    // depend on members of the page.
    auto apply = [controls, on]() -> QCoro::Task<void> { co_await controls->setOlderData(on); };
    const bool done = co_await runGuarded(this, std::move(apply));
    // The page can be destroyed during the wait, and olderData_ with it; nothing of the page may
    // be touched before this test.
    if (!self) co_return;
    // After a failure the switch shows what the session holds, not what was asked for.
    if (!done) olderData_->setChecked(controls->loadOlderData());
    olderData_->setEnabled(true);
}

// Deletes the stored recovery time and then has the provider invalidated, which is how the card
// goes away: the card itself is not touched here.
QCoro::Task<void> AccountScreen::dismissRecovery() {
    const QPointer<AccountScreen> self(this);
    ProviderContainer& container = scope_.container();
    SyncDatabase* const database = container.read(activeSyncProvider);
    const QString key = QString::fromLatin1(kRecoveredAtKey);
    try {
        // With no active database the removal is skipped, but the provider is still invalidated
        // below.
        if (database) {
            const AppDatabase db(*database);
            co_await LocalState::remove(db, key);
        }
    } catch (const std::exception& failure) {
        logSwallowed(lcUi, "Dismissing the recovery note", failure);
    }
    // Reached after a failure too, so the card follows what is stored and not the click. The scope
    // belongs to the page, hence the test first.
    if (self) scope_.container().invalidate(recoveredAtProvider);
}

// Sends a refused change again and updates its stored record by the answer. The rejection is taken
// by value because the coroutine outlives the click that started it, and a reference could dangle
// after the first wait.
QCoro::Task<void> AccountScreen::resend(UploadRejection rejection) {
    const std::optional<SessionControls> controls = scope_.container().read(sessionControlsProvider);
    SyncDatabase* const database = scope_.container().read(activeSyncProvider);
    if (!controls || !database) co_return;
    auto send = [controls, database, rejection]() -> QCoro::Task<void> {
        const QString payload = rejection.payload;
        // The server is asked before the record is touched. If the call throws, neither the
        // removal nor the new reason is reached, and the change stays in the list as it was. An
        // empty result means it was accepted.
        const std::optional<QString> refusal = co_await controls->resend(payload);
        const AppDatabase db(*database);
        if (!refusal) {
            co_await UploadRejections::remove(db, rejection.id);
            co_return;
        }
        // The latest refusal replaces the stored reason, so the row can show why this attempt
        // failed and not the earlier one.
        co_await UploadRejections::setReason(db, rejection.id, *refusal);
        // Thrown so that a second refusal does not end like a success, for which the options below
        // hold a message. It comes after the new reason is stored, or that step would be skipped.
        throw UserMessage(QStringLiteral(u"رفض الخادم التغيير مرة أخرى."));
    };
    // Built before the await (README: coroutines under GCC 12).
    const GuardOptions options{.guardKey = QStringLiteral("resend:") + rejection.id,
                               .successMessage = QStringLiteral(u"تم إرسال التغيير.")};
    co_await runGuarded(this, std::move(send), options);
}

// Deletes the local record only; the server is not contacted. The stored payload goes with it,
// hence the confirmation first. The row leaves the page when the watch delivers a list without it,
// not through any call here.
QCoro::Task<void> AccountScreen::removeRejection(QString id) {
    SyncDatabase* const database = scope_.container().read(activeSyncProvider);
    if (!database) co_return;
    const QString message = QStringLiteral(u"لن يمكن إرساله بعد ذلك. احذفه فقط إذا لم تعد تحتاجه.");
    const QString title = QStringLiteral(u"حذف التغيير نهائياً؟");
    const bool confirmed = co_await confirmAction(this, message, title);
    if (!confirmed) co_return;
    auto remove = [database, id]() -> QCoro::Task<void> {
        const AppDatabase db(*database);
        co_await UploadRejections::remove(db, id);
    };
    const GuardOptions options{.guardKey = QStringLiteral("remove:") + id};
    co_await runGuarded(this, std::move(remove), options);
}

// Asks for confirmation, signs out under the guard and shows a notice if sign-out was refused. The
// controls are copied at the start, so the sign-out itself does not read them from the page.
QCoro::Task<void> AccountScreen::logout() {
    const std::optional<SessionControls> controls = scope_.container().read(sessionControlsProvider);
    if (!controls) co_return;
    const QPointer<AccountScreen> self(this);
    const QString message = signOutConfirmText();
    const QString title = QStringLiteral(u"تسجيل الخروج؟");
    const QString confirm = QStringLiteral(u"خروج");
    const bool confirmed = co_await confirmAction(this, message, title, confirm);
    // The page may have gone while the dialog was open, so a confirmed answer counts only if it
    // still exists.
    if (!confirmed || !self) co_return;
    auto signOut = [controls]() -> QCoro::Task<std::optional<QString>> {
        // A text means that sign-out was refused and why; an empty optional means it went through.
        std::optional<QString> refusal = co_await controls->logout();
        co_return refusal;
    };
    const GuardOptions options{.guardKey = QStringLiteral("logout")};
    const std::optional<std::optional<QString>> refusal = co_await runGuarded(this, std::move(signOut), options);
    // The outer optional is empty when the guarded call gave no result, the inner one when nothing
    // was refused. Only a refusal with a text goes on to the notice. The page is tested first,
    // since a completed sign-out may have removed it.
    if (!self || !refusal || !*refusal) co_return;
    const QString refusedTitle = logoutRefusedTitle();
    const QString text = **refusal;
    const QString dialogName = QStringLiteral("LogoutRefusedDialog");
    co_await showNotice(this, refusedTitle, text, dialogName);
}

}  // namespace tarvesk
