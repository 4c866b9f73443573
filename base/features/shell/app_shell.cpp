/*
 * Turns the access set and the module list into tabs, and replaces the whole body when the list of
 * tab ids changes. The watches in the constructor store their values and call rebuild(), which
 * makes the pages, both navigation widgets and the badge listeners, then applies the selection,
 * width and badges to them. Clicks and tab requests both end in select(), which builds a tab's
 * screen on its first visit. The rail and the bar exist side by side and are kept in step, so a
 * width change only swaps which one is visible.
 */
#include "base/features/shell/app_shell.h"

#include "base/core/state/provider_container.h"
#include "base/core/utils/responsive.h"
#include "base/features/shell/container_anchor.h"
#include "base/features/shell/core_tabs.h"
#include "base/features/shell/shell_navigation.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/styling.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/flagged_sessions_provider.h"
#include "base/providers/shell/shell_tab_request_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvesk {
namespace {

QStringList _ids(const QList<AppTab>& tabs) {
    QStringList ids;
    for (const AppTab& tab : tabs) ids << tab.id;
    return ids;
}

}  // namespace

AppShell::AppShell(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      scope_(container, this) {
    // Must precede rebuild(), because tab builders search upwards from their parent for the
    // container.
    ContainerAnchor::attach(this, container);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // While ready_ is false, a value that arrives is only stored. The first build at the end of
    // the constructor then sees access and modules together instead of building once for each.
    scope_.watch(accessProvider, [this](const QSet<QString>& access) {
        access_ = access;
        if (ready_) rebuild();
    });
    scope_.watch(appModulesProvider, [this](const QList<AppModule>& modules) {
        modules_ = modules;
        if (ready_) rebuild();
    });
    ready_ = true;
    rebuild();
}

AppShell::~AppShell() = default;

QStringList AppShell::tabIds() const { return _ids(tabs_); }

ShellNavigation* AppShell::navigation() const {
    // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also be
    // false until the window is shown. The answer is therefore right before the first show.
    if (rail_ != nullptr && !rail_->isHidden()) return rail_;
    if (bar_ != nullptr && !bar_->isHidden()) return bar_;
    return nullptr;
}

void AppShell::rebuild() {
    QList<AppTab> tabs;
    for (const AppTab& tab : coreTabs()) {
        if (access_.contains(tab.id)) tabs << tab;
    }
    // Only core tabs are filtered by access here; every tab of a listed module is taken. With
    // access to trucks alone and the receipts module listed, the result is trucks, receipts.
    for (const AppModule& module : modules_) tabs << module.tabs;
    if (body_ != nullptr && _ids(tabs) == _ids(tabs_)) return;  // same tabs: keep the built screens

    // The listeners close first, so none of them can call into widgets that are being deleted.
    // Deleting body_ also destroys its children, so the pointers to them are only cleared.
    tabRequests_.close();
    lateTrucksWatch_.close();
    flaggedWatch_.close();
    delete body_;
    body_ = nullptr;
    stack_ = nullptr;
    rail_ = nullptr;
    divider_ = nullptr;
    bar_ = nullptr;
    tabs_ = tabs;
    // The selection is kept by position, not by id. With index_ at 2 and only two tabs left, 2 >=
    // 2 resets it to the first tab.
    if (index_ >= tabs_.size()) index_ = 0;

    body_ = new QWidget(this);
    layout()->addWidget(body_);
    // With no tabs, stack_, rail_ and bar_ stay null, which is what applyWidth() and
    // refreshBadges() test before they touch anything.
    if (tabs_.isEmpty()) {
        auto* column = new QVBoxLayout(body_);
        auto* text = Styling::label(QStringLiteral(u"لا توجد صلاحيات متاحة"), TextRole::bodyLarge, body_);
        text->setObjectName(QStringLiteral("NoAccessText"));
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text, 0, Qt::AlignCenter);
        return;
    }

    ProviderContainer& container = scope_.container();
    tabRequests_ = container.listen(shellTabRequestProvider, [this](const std::optional<TabRequest>& request) {
        if (!request) return;
        // A request for a tab that is not shown gives -1 and is ignored.
        const int found = _ids(tabs_).indexOf(request->id);
        if (found >= 0) select(found);
    });

    // A lone tab gets its screen at once and no navigation. stack_ stays null, so select() only
    // records the index.
    if (tabs_.size() == 1) {
        auto* column = new QVBoxLayout(body_);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(tabs_.first().builder(body_));
        return;
    }

    // Each tab's screen is made when the tab is first shown: one shows at start, and the others' screens
    // would each load their data then.
    stack_ = new QStackedWidget(body_);
    // Page i belongs to tabs_[i]. The pages start with an empty layout, which select() reads as
    // "screen not built yet".
    for (qsizetype i = 0; i < tabs_.size(); ++i) {
        auto* page = new QWidget(stack_);
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        stack_->addWidget(page);
    }
    const auto onSelect = [this](int index) { select(index); };
    rail_ = new ShellNavigation(ShellNavigation::Kind::rail, tabs_, onSelect, body_);
    divider_ = Styling::divider(Qt::Vertical, body_);
    bar_ = new ShellNavigation(ShellNavigation::Kind::bottomBar, tabs_, onSelect, body_);

    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    row->addWidget(rail_);
    row->addWidget(divider_);
    row->addWidget(stack_, 1);
    column->addLayout(row, 1);
    column->addWidget(bar_);

    if (access_.contains(QString(AccessResource::trucks))) {
        lateTrucksWatch_ = container.listen(
            truckStatsProvider(StatsRange::today),
            [this](const AsyncValue<TruckStats>& stats) {
                // Without a value the count drops to 0, so the badge disappears rather than
                // showing an old number.
                const auto value = stats.valueOrNull();
                lateTrucks_ = value ? static_cast<int>(value->late.size()) : 0;
                refreshBadges();
            },
            true);
    }
    if (access_.contains(QString(AccessResource::review))) {
        flaggedWatch_ = container.listen(
            flaggedSessionsProvider,
            [this](const AsyncValue<QList<CookSession>>& sessions) {
                const auto value = sessions.valueOrNull();
                flaggedSessions_ = value ? static_cast<int>(value->size()) : 0;
                refreshBadges();
            },
            true);
    }
    // Needs the stack, rail and bar from above: it builds the screen of the kept tab and marks
    // that tab in both navigation widgets.
    select(index_);
    applyWidth();
    refreshBadges();
}

void AppShell::select(int index) {
    if (index < 0 || index >= tabs_.size()) return;
    index_ = index;
    if (stack_ == nullptr) return;
    QWidget* page = stack_->widget(index);
    // The builder runs only while the page is empty; later visits show the same screen with its
    // state intact.
    if (page->layout()->count() == 0) page->layout()->addWidget(tabs_[index].builder(page));
    stack_->setCurrentIndex(index);
    // Checking a button from code does not emit a click, so this does not lead back into select().
    rail_->setSelected(index);
    bar_->setSelected(index);
}

int AppShell::alertsFor(const QString& tabId) const {
    if (tabId == AccessResource::trucks && access_.contains(QString(AccessResource::trucks))) return lateTrucks_;
    // The operations badge depends on the review resource, not on operations: a user with the tab
    // but without review gets 0.
    if (tabId == AccessResource::operations && access_.contains(QString(AccessResource::review)))
        return flaggedSessions_;
    return 0;
}

void AppShell::refreshBadges() {
    if (rail_ == nullptr) return;
    for (int i = 0; i < tabs_.size(); ++i) {
        // The hidden navigation widget is updated too, so its badges are already right when the
        // width swaps it in.
        const int count = alertsFor(tabs_[i].id);
        rail_->setBadge(i, count);
        bar_->setBadge(i, count);
    }
}

void AppShell::applyWidth() {
    if (rail_ == nullptr) return;
    // The width of the whole window decides, so a shell that fills only part of a wide window
    // still gets the rail.
    const bool wide = Responsive::isWide(window()->width());
    rail_->setVisible(wide);
    divider_->setVisible(wide);
    bar_->setVisible(!wide);
    // The inset matches what is at the bottom: 72 with the bar shown, 0 with the rail.
    MessageBarHost::of(this)->setBottomInset(wide ? 0 : ShellNavigation::barHeight);
}

void AppShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The top-level window can change when the shell is moved to another parent, so the filter
    // follows it on show. When the shell is itself the window, resizeEvent() already covers it and
    // no filter is installed.
    QWidget* current = window();
    if (current != watchedWindow_) {
        if (watchedWindow_ != nullptr) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = current;
        if (watchedWindow_ != this) watchedWindow_->installEventFilter(this);
    }
    applyWidth();
}

void AppShell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyWidth();
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    // The filter only observes: the event still goes on to the window.
    if (watched == watchedWindow_ && event->type() == QEvent::Resize) applyWidth();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvesk
