/*
 * Builds the dashboard page and keeps its cards in step with the user's access set and the app's
 * modules. The constructor lays out the fixed parts first and then watches the providers, since
 * their callbacks write into those widgets. A change of access or modules throws the cards away
 * and makes them anew through rebuildCards(), which ends in placeCards() for their widths; a
 * resize or a show runs placeCards() alone. The range chooser writes to statsRangeProvider and
 * takes its selection back from it, so the provider holds the chosen range.
 */
#include "base/features/dashboard/dashboard_screen.h"

#include "base/core/state/provider_container.h"
#include "base/core/utils/responsive.h"
#include "base/core/utils/run_detached.h"
#include "base/features/dashboard/cooker_sections.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/dashboard/dashboard_report.h"
#include "base/features/dashboard/supply_section.h"
#include "base/features/dashboard/system_section.h"
#include "base/features/dashboard/today_section.h"
#include "base/features/sync/sync_display.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/bar_action.h"
#include "base/features/widgets/flow_layout.h"
#include "base/features/widgets/scrolling_page.h"
#include "base/features/widgets/segmented_control.h"
#include "base/features/widgets/show_together.h"
#include "base/features/widgets/styling.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/session/access_resource.h"
#include "base/providers/session/session_values.h"
#include "base/providers/shell/shell_tab_request_provider.h"
#include "base/providers/sync/sync_info_provider.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvesk {

namespace {

bool holds(const QSet<QString>& access, QLatin1StringView resource) { return access.contains(QString(resource)); }

QStringList rangeLabels() {
    QStringList labels;
    for (const StatsRange range : statsRangeValues) labels << label(range);
    return labels;
}

}  // namespace

// Wide, two cards share a row: 1036 available gives (1036 - 36) / 2 = 500 each, and with the
// flow's gap of 8 they take 1008, which fits. Narrow, one card takes the row less 16: 400 gives
// 384.
int DashboardScreen::cardWidth(int available, bool wide) { return wide ? (available - 36) / 2 : available - 16; }

DashboardScreen::DashboardScreen(ProviderContainer& container, BarActions barActions, QWidget* parent)
    : QWidget(parent),
      scope_(container, this),
      barActions_(std::move(barActions)) {
    setObjectName(QStringLiteral("DashboardScreen"));
    const ScrollingPage page = buildScrollingPage(this, QStringLiteral("Tarvesk"), false);
    bar_ = page.bar;
    QVBoxLayout* column = page.content;
    column->setContentsMargins(8, 8, 8, 24);
    column->setSpacing(0);
    QWidget* body = column->parentWidget();

    asOf_ = new QWidget(body);
    asOf_->setObjectName(QStringLiteral("AsOfLine"));
    auto* asOfRow = new QHBoxLayout(asOf_);
    asOfRow->setContentsMargins(8, 0, 8, 0);
    asOfRow->setSpacing(6);
    column->addWidget(asOf_);

    ranges_ = new SegmentedControl(rangeLabels(), body);
    ranges_->setObjectName(QStringLiteral("RangeChooser"));
    column->addSpacing(8);
    column->addWidget(ranges_, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    // The index is a position in statsRangeValues, the same array the labels were made from, so
    // the two cannot drift apart.
    connect(ranges_, &SegmentedControl::chosen, this, [this](int index) {
        scope_.container().read(statsRangeProvider.notifier())->set(statsRangeValues[size_t(index)]);
    });

    cardsBox_ = new QWidget(body);
    cardsBox_->setObjectName(QStringLiteral("Cards"));
    flow_ = new FlowLayout(cardsBox_, 8, 8);
    column->addWidget(cardsBox_);
    column->addStretch(1);

    QToolButton* refresh = barAction(AppIcon::refresh, QStringLiteral(u"تحديث"), QStringLiteral("RefreshAction"), bar_);
    connect(refresh, &QToolButton::clicked, this, [this] { refreshDashboard(scope_.container()); });
    QToolButton* report =
        barAction(AppIcon::table, QStringLiteral(u"تقرير الإدارة (Excel)"), QStringLiteral("ReportAction"), bar_);
    reportAction_ = report;
    connect(report, &QToolButton::clicked, this, [this] {
        const QPointer<DashboardScreen> self(this);
        ProviderContainer* shared = &scope_.container();
        // Range and access are read at the click and copied into the task, so moving the chooser
        // while the report is gathered does not change what it covers.
        const StatsRange range = shared->read(statsRangeProvider);
        const bool cookers = holds(access_, AccessResource::operations);
        const bool trucks = holds(access_, AccessResource::trucks);
        runDetached(
            [self, shared, range, cookers, trucks]() -> QCoro::Task<void> {
                if (self) co_await exportManagementReport(self.data(), *shared, range, cookers, trucks);
            },
            "Management report");
    });
    bar_->addAction(report);
    bar_->addAction(refresh);
    // The shell's entries come after the page's own two; an empty function means there are none.
    if (barActions_) bar_->addActions(barActions_(bar_));

    // No value yet and a value that holds no sync info are flattened to the same empty optional,
    // and both hide the line.
    scope_.watch(syncInfoProvider, [this](const AsyncValue<std::optional<SyncInfo>>& info) {
        showAsOf(info.valueOrNull().value_or(std::nullopt));
    });
    // The enum's number serves as the segment's index, so StatsRange must keep the order of
    // statsRangeValues.
    scope_.watch(statsRangeProvider, [this](StatsRange range) { ranges_->setSelected(int(range)); });
    scope_.watch(accessProvider, [this](const QSet<QString>& access) {
        access_ = access;
        rebuildCards();
    });
    scope_.watch(appModulesProvider, [this](const QList<AppModule>& modules) {
        modules_ = modules;
        rebuildCards();
    });
    // Until here rebuildCards() returns at once, so a watch that reports during construction does
    // not build cards from an access set or module list still to come. This one call then builds
    // them from both.
    ready_ = true;
    rebuildCards();
}

// Read from the layout itself, so the result follows the order in which rebuildCards() added the
// cards; layout items without a widget are skipped.
QList<QWidget*> DashboardScreen::cards() const {
    QList<QWidget*> shown;
    for (int i = 0; i < flow_->count(); ++i) {
        if (QWidget* card = flow_->itemAt(i)->widget()) shown.append(card);
    }
    return shown;
}

void DashboardScreen::openTab(const QString& tabId) {
    scope_.container().read(shellTabRequestProvider.notifier())->open(tabId);
}

// Makes every card again from access_ and modules_, so whatever state a card's body held is lost.
// With trucks and exporting alone, for example, the user gets the day's card without machines or
// conflicts, the supply card and the report action, but no cooker or insights card.
void DashboardScreen::rebuildCards() {
    if (!ready_) return;
    const bool trucks = holds(access_, AccessResource::trucks);
    const bool operations = holds(access_, AccessResource::operations);
    const bool review = holds(access_, AccessResource::review);
    reportAction_->setVisible(holds(access_, AccessResource::exporting) && (trucks || operations));

    // Lives to the end of the method, so that the clearing, the new cards and their widths all
    // happen within its scope.
    const ShowTogether together(cardsBox_);
    Styling::clearLayout(flow_);
    ProviderContainer& container = scope_.container();
    const OpenTab open = [this](const QString& tabId) { openTab(tabId); };
    const auto add = [this](DashboardCard* card) { flow_->addWidget(card); };

    add(new DashboardCard(
        QStringLiteral(u"اليوم"), AppIcon::calendar,
        new TodaySection(container, {.machines = operations, .trucks = trucks, .conflicts = operations && review}, open,
                         cardsBox_),
        {}, cardsBox_));
    if (trucks) {
        add(new DashboardCard(QStringLiteral(u"التوريد"), AppIcon::truck, new SupplySection(container, open, cardsBox_),
                              {}, cardsBox_));
    }
    if (operations) {
        add(new DashboardCard(
            QStringLiteral(u"الكوكرات"), AppIcon::timer, new CookersSection(container, cardsBox_),
            [open] { open(QStringLiteral("operations")); }, cardsBox_));
    }
    if (operations && review) {
        add(new DashboardCard(QStringLiteral(u"الأداء والتنبيهات"), AppIcon::insights,
                              new InsightsSection(container, trucks, cardsBox_), {}, cardsBox_));
    }
    // The modules' sections stand between the dashboard's own cards and the system card. A section
    // may lack a builder, and a builder may return null to show nothing.
    for (const AppModule& module : modules_) {
        for (const DashboardSection& section : module.dashboardSections) {
            if (!section.builder) continue;
            if (QWidget* card = section.builder(cardsBox_)) flow_->addWidget(card);
        }
    }
    if (holds(access_, AccessResource::manage)) {
        add(new DashboardCard(QStringLiteral(u"النظام"), AppIcon::settingsSpark,
                              new SystemSection(container, cardsBox_), {}, cardsBox_));
    }
    placeCards();
}

// Sets one fixed width on the cards. Whether two fit side by side depends on the window's width,
// while the width to share is that of the cards' box. The floor of 120 keeps a very narrow box
// from giving a tiny or negative width: 100 available would give 84, so 120 is used.
void DashboardScreen::placeCards() {
    // Before the box has been laid out its width may be 0; the page's own width less the column's
    // side margins, 8 + 8, stands in for it.
    const int available = cardsBox_->width() > 0 ? cardsBox_->width() : width() - 16;
    const int cardW = std::max(cardWidth(available, Responsive::isWide(window()->width())), 120);
    for (int i = 0; i < flow_->count(); ++i) {
        if (QWidget* card = flow_->itemAt(i)->widget()) card->setFixedWidth(cardW);
    }
}

void DashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeCards();
}

// The window and its width may differ from those at construction, when the page might not have
// been in its window yet, so the widths are worked out again.
void DashboardScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeCards();
}

// Refills the row from scratch. The cast relies on the constructor having given asOf_ a
// QHBoxLayout.
void DashboardScreen::showAsOf(const std::optional<SyncInfo>& info) {
    auto* row = static_cast<QHBoxLayout*>(asOf_->layout());
    Styling::clearLayout(row);
    asOf_->setVisible(info.has_value());
    if (!info) return;
    // One reading of the clock serves both the staleness and the text, so the icon and the words
    // cannot disagree.
    const QDateTime now = QDateTime::currentDateTime();
    const SyncDisplay display(*info);
    const bool stale = display.isStale(now);
    const AppTheme theme = Styling::theme(this);
    const ColorScheme& scheme = theme.scheme();
    auto* icon = new QLabel(asOf_);
    icon->setObjectName(QStringLiteral("AsOfIcon"));
    icon->setFixedSize(16, 16);
    icon->setPixmap(AppIcons::pixmap(stale ? AppIcon::cloudOff : AppIcon::cloudDone, 16,
                                     stale ? scheme.error : scheme.outline, devicePixelRatioF()));
    row->addWidget(icon);
    QLabel* text =
        Styling::label(QStringLiteral(u"البيانات حتى: ") + display.lastSynced(now), TextRole::bodySmall, asOf_);
    text->setObjectName(QStringLiteral("AsOfText"));
    if (stale) text->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.error.name()));
    row->addWidget(text, 1);
}

}  // namespace tarvesk
