#include "base/features/dashboard/dashboard_screen.h"

#include "base/features/dashboard/cooker_sections.h"
#include "base/features/dashboard/dashboard_card.h"
#include "base/features/dashboard/dashboard_report.h"
#include "base/features/dashboard/system_section.h"
#include "base/features/dashboard/today_section.h"
#include "base/data/services/excel/excel_service.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/widgets/elided_label.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/features/widgets/progress_ring.h"
#include "base/features/widgets/segmented_control.h"
#include "base/features/widgets/visible_rows_view.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/modules/app_modules_provider.h"
#include "base/providers/shell/shell_tab_request_provider.h"
#include "tests/base/features/dashboard/dashboard_world.h"
#include "tests/base/features/export/recording_delivery.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/list_place.h"
#include "tests/support/temp_dir.h"
#include "tests/support/screen_checks.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QAbstractItemView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace tarvesk {
namespace {

AppModule moduleWithTwoSections() {
    AppModule module;
    module.accessResource = QStringLiteral("module_finance");
    for (const char* name : {"ModuleCardA", "ModuleCardB"}) {
        module.dashboardSections.append(DashboardSection{[name](QWidget* parent) -> QWidget* {
            auto* card = new QLabel(QString::fromLatin1(name), parent);
            card->setObjectName(QString::fromLatin1(name));
            return card;
        }});
    }
    return module;
}

QString cardName(const QWidget* card) {
    if (const auto* dashboard = qobject_cast<const DashboardCard*>(card)) return dashboard->title();
    return card->objectName();
}

template <typename T>
QList<T*> visible(const QWidget* root, const QString& name) {
    QList<T*> found;
    for (T* widget : root->findChildren<T*>(name)) {
        if (widget->isVisibleTo(root)) found.append(widget);
    }
    return found;
}

QStringList texts(const QList<ElidedLabel*>& labels) {
    QStringList all;
    for (const ElidedLabel* label : labels) all << label->fullText();
    return all;
}

class DashboardScreenTest : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    void SetUp() override { makeWorld(test::accessNames({"core", "dashboard"})); }
    void TearDown() override {
        screen_.reset();
        world_.reset();
    }

    // A plant that sees trucks, with two clients that have one new truck each today.
    std::pair<QString, QString> twoClientsWithATruckToday() {
        makeWorld(test::accessNames({"core", "dashboard", "trucks"}));
        const QString first = world_->client(QStringLiteral(u"النصر"), 1);
        const QString second = world_->client(QStringLiteral(u"الأمل"), 2);
        world_->truck(first, QDate(2026, 3, 11), "s-new");
        world_->truck(second, QDate(2026, 3, 11), "s-new");
        return {first, second};
    }

    void makeWorld(const QSet<QString>& granted, QList<AppModule> modules = {}) {
        screen_.reset();
        world_.reset();
        world_ = std::make_unique<test::DashboardWorld>(path(QString("d%1.sqlite").arg(++worlds_)),
                                                        QStringLiteral("u1"), granted);
        world_->addOverride(appModulesProvider.overrideWithValue(std::move(modules)));
        world_->plantStatuses();
        world_->setLocal(QDateTime(QDate(2026, 3, 11), QTime(10, 0)));
    }
    DashboardScreen& show(int width = 1024, int height = 1400) {
        screen_ = std::make_unique<DashboardScreen>(world_->container(), DashboardScreen::BarActions());
        screen_->setLayoutDirection(Qt::RightToLeft);
        screen_->resize(width, height);
        screen_->show();
        test::spin(30);
        return *screen_;
    }
    bool settle(const std::function<bool()>& condition) { return test::spinUntil(condition, 5000); }

    std::unique_ptr<test::DashboardWorld> world_;
    std::unique_ptr<DashboardScreen> screen_;
    int worlds_ = 0;
    test::DialogFitWatch dialogsFit_;  // every dialog a test opens keeps its buttons in the window
};

// Each access set gets its cards in their order and the report only with "export" and something to
// report on, holding a sheet for each part the user may see; a module's two sections come after the
// performance card and before the system card.
TEST_F(DashboardScreenTest, CardsAndActionsFollowTheAccessSet) {
    const QString today = QStringLiteral(u"اليوم"), supply = QStringLiteral(u"التوريد"),
                  cookers = QStringLiteral(u"الكوكرات"), insights = QStringLiteral(u"الأداء والتنبيهات"),
                  system = QStringLiteral(u"النظام"), summarySheet = QStringLiteral(u"الملخص"),
                  findingsSheet = QStringLiteral(u"التنبيهات");
    struct Case {
        QSet<QString> granted;
        bool withModule;
        QStringList cards;
        QStringList sheets;  // none: no report action
        bool lateTrucks = false;  // two of this week's trucks are late: a finding, in the week's report
    };
    const QList<Case> cases = {
        {test::accessNames({"core", "dashboard"}), false, {today}, {}},
        {test::accessNames({"core", "dashboard", "export"}), false, {today}, {}},
        {test::accessNames({"core", "dashboard", "export", "trucks"}), false, {today, supply}, {summarySheet, supply}},
        {test::accessNames({"core", "dashboard", "export", "trucks"}),
         false,
         {today, supply},
         {summarySheet, supply, findingsSheet},
         true},
        // Late trucks are no finding of a report without the supply.
        {test::accessNames({"core", "dashboard", "export", "operations"}), false, {today, cookers}, {summarySheet, cookers}, true},
        {test::accessNames({"core", "dashboard", "review"}), false, {today}, {}},
        {test::accessNames({"core", "dashboard", "operations"}), false, {today, cookers}, {}},
        {test::accessNames({"core", "dashboard", "operations", "review", "export"}),
         false,
         {today, cookers, insights},
         {summarySheet, cookers}},
        {test::accessNames({"core", "dashboard", "trucks", "operations", "review", "export", "manage", "module_finance"}),
         true,
         {today, supply, cookers, insights, "ModuleCardA", "ModuleCardB", system},
         {summarySheet, cookers, supply, findingsSheet},
         true},
    };
    for (const Case& c : cases) {
        const std::string what = QStringList(c.granted.values()).join(',').toStdString();
        makeWorld(c.granted, c.withModule ? QList<AppModule>{moduleWithTwoSections()} : QList<AppModule>{});
        const auto delivery = std::make_shared<test::RecordingDelivery>();
        world_->addOverride(fileDeliveryServiceProvider.overrideWithValue(std::shared_ptr<FileDeliveryService>(delivery)));
        if (c.lateTrucks) {
            const QString client = world_->client(QStringLiteral(u"النصر"), 1);
            world_->truck(client, QDate(2026, 3, 9), "s-new");
            world_->truck(client, QDate(2026, 3, 10), "s-new");
            world_->container().read(statsRangeProvider.notifier())->set(StatsRange::week);
        }
        DashboardScreen& screen = show();
        QStringList shown;
        for (const QWidget* card : screen.cards()) shown << cardName(card);
        EXPECT_EQ(shown, c.cards) << what;
        auto* report = test::child<QToolButton>(&screen, "ReportAction");
        EXPECT_EQ(report->isVisibleTo(&screen), !c.sheets.isEmpty()) << what;
        EXPECT_TRUE(test::child<QToolButton>(&screen, "RefreshAction")->isVisibleTo(&screen));
        if (c.cards.size() == 1) {
            // Nothing to show today either: no machines, no conflicts chip, no trucks.
            const auto* section = test::child<TodaySection>(&screen, "TodaySection");
            EXPECT_TRUE(visible<QWidget>(section, "MachineTiles").isEmpty());
            EXPECT_TRUE(visible<QWidget>(section, "TodayTrucks").isEmpty());
            EXPECT_TRUE(visible<QPushButton>(section, "ConflictsChip").isEmpty());
        }
        if (c.sheets.isEmpty()) continue;

        report->click();
        ASSERT_TRUE(test::spinUntil([&] { return delivery->calls == 1; }, 20000)) << what;
        EXPECT_EQ(delivery->name, c.lateTrucks ? QStringLiteral("management-report-week.xlsx")
                                               : QStringLiteral("management-report-today.xlsx"));
        QStringList sheets;
        for (const SourceTable& sheet : ExcelService::readTables(delivery->bytes)) sheets << sheet.name;
        QStringList expected;
        for (const QString& sheet : c.sheets) expected << QStringLiteral(u"الورقة \"") + sheet + u'"';
        EXPECT_EQ(sheets, expected) << what;
    }
}

// Wide, two cards stand side by side at (W - 36) / 2; narrow, one per row at W - 16.
TEST_F(DashboardScreenTest, CardWidthFollowsTheWindow) {
    makeWorld(test::accessNames({"core", "dashboard", "trucks", "operations"}));
    for (const int width : {1000, 600}) {
        DashboardScreen& screen = show(width);
        const QWidget* box = test::child<QWidget>(&screen, "Cards");
        const QList<QWidget*> cards = screen.cards();
        ASSERT_EQ(cards.size(), 3);
        const bool wide = width >= 840;
        EXPECT_EQ(cards.first()->width(), DashboardScreen::cardWidth(box->width(), wide));
        EXPECT_EQ(cards[0]->y() == cards[1]->y(), wide) << width;
    }
}

// Choosing a segment sets the session's range; the today card keeps today.
TEST_F(DashboardScreenTest, TheRangeChooserSetsTheSessionsRange) {
    DashboardScreen& screen = show();
    auto* chooser = test::child<SegmentedControl>(&screen, "RangeChooser");
    QTest::mouseClick(chooser, Qt::LeftButton, {}, chooser->segmentRect(2).center());
    EXPECT_EQ(world_->container().read(statsRangeProvider), StatsRange::month);
    screen_.reset();
    DashboardScreen& again = show();
    EXPECT_EQ(test::child<SegmentedControl>(&again, "RangeChooser")->selected(), 2);
}

// Seven late trucks: five lines and "و2 أخرى…"; chips only for counted statuses; a tap on the late block
// asks the shell for the trucks tab.
TEST_F(DashboardScreenTest, TodayCardListsFiveLateTrucks) {
    makeWorld(test::accessNames({"core", "dashboard", "trucks"}));
    const QString client = world_->client(QStringLiteral(u"النصر"), 1);
    for (int i = 1; i <= 7; ++i) world_->truck(client, QDate(2026, 3, 11).addDays(-i), "s-new");
    world_->truck(client, QDate(2026, 3, 11), "s-loading");
    DashboardScreen& screen = show();
    // The lines themselves: made with the late list, they show a turn of the event loop after it.
    ASSERT_TRUE(settle([&] { return visible<ElidedLabel>(&screen, "LateLine").size() == 5; }));
    const auto* section = test::child<TodaySection>(&screen, "TodaySection");
    const QList<ElidedLabel*> lines = visible<ElidedLabel>(section, "LateLine");
    ASSERT_EQ(lines.size(), 5);
    // Oldest first; Wednesday 4 March is the seventh day back.
    EXPECT_EQ(lines.first()->fullText(), QStringLiteral(u"النصر · الأربعاء 4/3 · جديد"));
    EXPECT_EQ(test::child<QLabel>(section, "LateHeading")->text(), QStringLiteral(u"⚠ عربيات متأخرة: 7"));
    QStringList muted;
    for (const QLabel* label : visible<QLabel>(section, "Muted")) muted << label->text();
    EXPECT_EQ(muted, QStringList{QStringLiteral(u"و2 أخرى…")});
    QStringList chips;
    for (const QWidget* chip : visible<QWidget>(section, "StatusChips")) chips << chip->objectName();
    EXPECT_EQ(chips.size(), 1);

    QTest::mouseClick(visible<QWidget>(section, "LateTrucks").first(), Qt::LeftButton);
    const auto request = world_->container().read(shellTabRequestProvider);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->id, QStringLiteral("trucks"));
}

// Prices only for who may see them; one client row open at a time, holding that client's trucks of today
// and tomorrow; the details open and close in an animation and are there, whole, once it ends.
TEST_F(DashboardScreenTest, SupplyCardFiguresRowsAndDetails) {
    const auto figureLabels = [](const QWidget* root) {
        QStringList labels;
        for (const DashboardFigure* figure : visible<DashboardFigure>(root, "DashboardFigure")) labels << figure->label();
        return labels;
    };
    const QStringList common{QStringLiteral(u"عربيات اليوم"), QStringLiteral(u"متأخرة"), QStringLiteral(u"طن محمّل")};
    for (const bool prices : {false, true}) {
        makeWorld(prices ? test::accessNames({"core", "dashboard", "trucks", "module_finance"}) : test::accessNames({"core", "dashboard", "trucks"}));
        const QString first = world_->client(QStringLiteral(u"النصر"), 1);
        const QString second = world_->client(QStringLiteral(u"الأمل"), 2);
        world_->truck(first, QDate(2026, 3, 11), "s-done", 12.0);
        world_->truck(first, QDate(2026, 3, 12), "s-new");
        world_->truck(second, QDate(2026, 3, 11), "s-new");
        DashboardScreen& screen = show();
        const auto* section = test::child<QWidget>(&screen, "SupplySection");
        ASSERT_TRUE(settle([&] { return visible<QWidget>(section, "ClientRow").size() == 2; }));
        QStringList expected = common;
        if (prices) expected << QStringLiteral(u"قيمة المحمّل (جنيه)");
        expected << QStringLiteral(u"متوسط زمن التحميل");
        EXPECT_EQ(figureLabels(section), expected);
        if (!prices) continue;

        const auto header = [&](int row) { return visible<QWidget>(section, "ClientHeader").at(row); };
        QTest::mouseClick(header(0), Qt::LeftButton);
        ASSERT_TRUE(settle([&] { return visible<QWidget>(section, "ClientDetails").size() == 1; }));
        EXPECT_EQ(visible<QWidget>(section, "TruckLine").size(), 2);  // today's and tomorrow's of the first
        QTest::mouseClick(header(1), Qt::LeftButton);
        ASSERT_TRUE(settle([&] {
            const QList<QWidget*> open = visible<QWidget>(section, "ClientDetails");
            return open.size() == 1 && open.first()->parentWidget()->property("clientId") == second;
        }));
        EXPECT_EQ(visible<QWidget>(section, "TruckLine").size(), 1);

        auto* toggle = visible<QPushButton>(section, "DetailsToggle").first();
        toggle->click();
        ASSERT_TRUE(settle([&] {
            // Opened, and laid out: the new height comes a turn after the opening.
            const QList<QWidget*> details = visible<QWidget>(section, "Details");
            return details.size() == 1 && details.first()->maximumHeight() == QWIDGETSIZE_MAX &&
                   details.first()->height() >= details.first()->sizeHint().height();
        }));
        EXPECT_GE(visible<QWidget>(section, "Details").first()->height(),
                  visible<QWidget>(section, "Details").first()->sizeHint().height());
        visible<QPushButton>(section, "DetailsToggle").first()->click();
        ASSERT_TRUE(settle([&] { return visible<QWidget>(section, "Details").isEmpty(); }));
    }
}

// Once a card has figures, a reload that fails (its query meets a dropped view) keeps them: no card
// falls back to its loading mark, none shows an error text.
TEST_F(DashboardScreenTest, AFailedReloadKeepsTheFiguresShown) {
    makeWorld(test::accessNames({"core", "dashboard", "trucks", "operations", "review", "manage"}));
    const QString client = world_->client(QStringLiteral(u"النصر"), 1);
    world_->truck(client, QDate(2026, 3, 10), "s-new");
    world_->truck(client, QDate(2026, 3, 11), "s-loading");
    world_->addMachine("m1", "K1", QStringLiteral(u"كوكر 1"), 1);
    world_->addTarget("m1", "normal", "drying", 60, 120);
    world_->session("m1", QDate(2026, 3, 11), world_->now() - 5 * 3600'000, "drying", 130);
    world_->deviceRow("u-a", "admin", "1.2.0", world_->now() - 3600'000);
    DashboardScreen& screen = show();
    const QList<const char*> parts{"LateLine", "ClientName", "DryingCell", "DeviceName", "PlantOee"};
    const auto shown = [&] {
        QStringList all;
        for (const char* name : parts) {
            const QList<QLabel*> labels = visible<QLabel>(&screen, name);
            all << (labels.size() == 1 ? labels.first()->text() : QString());
        }
        return all;
    };
    ASSERT_TRUE(settle([&] {
        const QStringList now = shown();
        return !now.contains(QString()) && now[2] == QStringLiteral("2:10 / 2:00") &&
               visible<QWidget>(&screen, "Loading").isEmpty();
    })) << shown().join(" | ").toStdString();
    const QStringList before = shown();

    world_->exec("DROP VIEW deliveries");
    world_->exec("DROP VIEW machine_sessions");
    world_->exec("DROP TABLE ps_data__machine_sessions");  // the figures read the stored rows too
    world_->exec("DROP VIEW device_status");
    test::child<QToolButton>(&screen, "RefreshAction")->click();
    ProviderContainer& container = world_->container();
    ASSERT_TRUE(settle([&] {
        return container.read(truckStatsProvider(StatsRange::today)).hasError() &&
               container.read(cookerStatsProvider(StatsRange::today)).hasError() &&
               container.read(cookerInsightsProvider(StatsRange::today)).hasError() &&
               container.read(deviceReportsProvider).hasError();
    }));
    test::spin(50);
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(visible<QWidget>(&screen, "Loading").isEmpty());
}

// What the user opened on the supply card, a client row and the details, stays open, the same widgets,
// while a new truck comes in and across a range switch.
TEST_F(DashboardScreenTest, SupplyCardKeepsWhatIsOpenAcrossChanges) {
    const auto [first, second] = twoClientsWithATruckToday();
    DashboardScreen& screen = show();
    const auto* section = test::child<QWidget>(&screen, "SupplySection");
    ASSERT_TRUE(settle([&] { return visible<QWidget>(section, "ClientHeader").size() == 2; }));
    QTest::mouseClick(visible<QWidget>(section, "ClientHeader").at(1), Qt::LeftButton);
    ASSERT_TRUE(settle([&] {
        return visible<QWidget>(section, "ClientDetails").size() == 1 &&
               visible<QPushButton>(section, "DetailsToggle").size() == 1;
    }));
    visible<QPushButton>(section, "DetailsToggle").first()->click();
    ASSERT_TRUE(settle([&] {
        const QList<QWidget*> details = visible<QWidget>(section, "Details");
        return visible<QWidget>(section, "ClientDetails").size() == 1 && details.size() == 1 &&
               details.first()->maximumHeight() == QWIDGETSIZE_MAX;
    }));
    const QPointer<QWidget> openRow = visible<QWidget>(section, "ClientDetails").first();
    const QPointer<QWidget> details = visible<QWidget>(section, "Details").first();
    ASSERT_EQ(openRow->parentWidget()->property("clientId"), second);
    const auto stillOpen = [&] {
        return openRow && details && openRow->isVisibleTo(section) && details->isVisibleTo(section) &&
               visible<QWidget>(section, "ClientDetails") == QList<QWidget*>{openRow.data()};
    };
    const auto openRowTrucks = [&] { return openRow ? visible<QWidget>(openRow, "TruckLine").size() : -1; };
    EXPECT_EQ(openRowTrucks(), 1);

    world_->truck(second, QDate(2026, 3, 12), "s-loading");
    ASSERT_TRUE(settle([&] { return openRowTrucks() == 2; }));
    ASSERT_TRUE(stillOpen());

    auto* chooser = test::child<SegmentedControl>(&screen, "RangeChooser");
    QTest::mouseClick(chooser, Qt::LeftButton, {}, chooser->segmentRect(1).center());
    ASSERT_TRUE(settle([&] {
        for (const DashboardFigure* figure : visible<DashboardFigure>(section, "DashboardFigure")) {
            if (figure->label() == QStringLiteral(u"عربيات الأسبوع")) return figure->value() == QStringLiteral("3");
        }
        return false;
    }));
    ASSERT_TRUE(stillOpen());
    EXPECT_EQ(openRowTrucks(), 2);
    EXPECT_FALSE(visible<QWidget>(details, "DayBars").isEmpty());
}

// The details open in an animation that ends at their whole height, its plan bars and its trucks of
// today and tomorrow in their places, and nothing moves once it is over.
TEST_F(DashboardScreenTest, TheDetailsOpenToTheirWholeHeight) {
    const auto [first, second] = twoClientsWithATruckToday();
    world_->truck(first, QDate(2026, 3, 12), "s-done", 9.0);
    world_->exec(QStringLiteral("INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date,"
                                " end_date, auto_renew) VALUES ('p1', ?, 'trucks', 20, 'monthly', '2026-01-01',"
                                " '9999-12-31', 1), ('p2', ?, 'tons', 500, 'monthly', '2026-01-01', '9999-12-31', 1)"),
                 {first, second});
    DashboardScreen& screen = show();
    const auto* section = test::child<QWidget>(&screen, "SupplySection");
    ASSERT_TRUE(settle([&] { return visible<QWidget>(section, "ClientRow").size() == 2; }));
    test::spin(50);
    visible<QPushButton>(section, "DetailsToggle").first()->click();
    auto* details = test::child<QWidget>(section, "Details");
    const auto* opening = details->findChild<QPropertyAnimation*>();
    ASSERT_NE(opening, nullptr);
    const int ends = opening->endValue().toInt();
    ASSERT_TRUE(settle([&] { return details->maximumHeight() == QWIDGETSIZE_MAX; }));
    test::spin(100);
    EXPECT_EQ(visible<QWidget>(details, "PlanBar").size(), 2);
    EXPECT_EQ(visible<QWidget>(details, "TruckLine").size(), 3);
    EXPECT_EQ(details->height(), ends);
    EXPECT_EQ(details->height(), details->sizeHint().height());
}

// A closed client row is drawn again only when its own figures change: a truck of one client changes
// that client's summary, and the other row keeps its widget and its text.
TEST_F(DashboardScreenTest, AClosedClientRowFollowsItsOwnFigures) {
    const auto [first, second] = twoClientsWithATruckToday();
    DashboardScreen& screen = show();
    const auto* section = test::child<QWidget>(&screen, "SupplySection");
    const auto summaries = [&] { return texts(visible<ElidedLabel>(section, "ClientSummary")); };
    const QString one = QStringLiteral(u"1 عربية");
    ASSERT_TRUE(settle([&] { return summaries() == QStringList({one, one}); }));
    const QList<ElidedLabel*> before = visible<ElidedLabel>(section, "ClientSummary");

    world_->truck(second, QDate(2026, 3, 11), "s-done", 8.0);
    ASSERT_TRUE(settle([&] {
        return summaries() == QStringList({one, QStringLiteral(u"2 عربية · 1 محمّلة · 8 طن")});
    }));
    EXPECT_EQ(visible<ElidedLabel>(section, "ClientSummary"), before);

    world_->truck(first, QDate(2026, 3, 11), "s-new");
    ASSERT_TRUE(settle([&] { return summaries().value(0) == QStringLiteral(u"2 عربية"); }));
    EXPECT_EQ(summaries().value(1), QStringLiteral(u"2 عربية · 1 محمّلة · 8 طن"));
}

// A range of many clients fills the supply card's rows a few at a time, one batch a turn of the event
// loop, and ends with a row for every client in the figures' order, all of them shown.
TEST_F(DashboardScreenTest, ManyClientRowsAreBuiltOverSeveralTurns) {
    constexpr int kClients = 24;
    makeWorld(test::accessNames({"core", "dashboard", "trucks"}));
    for (int c = 0; c < kClients; ++c) {
        const QString client = world_->client(QStringLiteral(u"عميل ") + QString::number(c + 1), c);
        world_->truck(client, QDate(2026, 3, 11), c % 2 == 0 ? "s-new" : "s-done", 10.0);
    }
    screen_ = std::make_unique<DashboardScreen>(world_->container(), DashboardScreen::BarActions());
    screen_->setLayoutDirection(Qt::RightToLeft);
    screen_->resize(1000, 1400);
    screen_->show();
    const auto* section = test::child<QWidget>(screen_.get(), "SupplySection");
    const auto built = [&] { return section->findChildren<QWidget*>("ClientRow").size(); };
    qsizetype before = built();
    qsizetype mostInOneTurn = before;
    QElapsedTimer waited;
    waited.start();
    while (built() < kClients && waited.elapsed() < 10'000) {
        QCoreApplication::processEvents();  // one turn
        mostInOneTurn = std::max(mostInOneTurn, built() - before);
        before = built();
    }
    ASSERT_EQ(built(), kClients);
    EXPECT_LE(mostInOneTurn, kClients / 2);

    ASSERT_TRUE(settle([&] { return visible<QWidget>(section, "ClientRow").size() == kClients; }));
    const TruckStats stats = world_->container().read(truckStatsProvider(StatsRange::today)).value();
    QStringList expected;
    for (const ClientSupply& supply : stats.clients) expected << supply.clientId;
    QList<QWidget*> rows = visible<QWidget>(section, "ClientRow");
    std::sort(rows.begin(), rows.end(), [&](const QWidget* a, const QWidget* b) {
        return a->mapTo(section, QPoint(0, 0)).y() < b->mapTo(section, QPoint(0, 0)).y();
    });
    QStringList shown;
    for (const QWidget* row : rows) shown << row->property("clientId").toString();
    EXPECT_EQ(shown, expected);
}

// The supply card of a plant with many clients, each with one new truck today: clients "c-0001" on in
// their order, the truck of each "t-" and the same number.
class ManyClientsTest : public DashboardScreenTest {
protected:
    static constexpr int kClients = 1000;
    // Client rows in view at the least height of one, and the spares made either side.
    static constexpr int kMostRowsMade = 700 / 24 + 2 * VisibleRowsView::kSpareRows;

    void SetUp() override {
        makeWorld(test::accessNames({"core", "dashboard", "trucks"}));
        world_->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "INSERT INTO clients (id, name_ar, sort_order, active) SELECT printf('c-%04d', i), "
                                    "printf('عميل %04d', i), i, 1 FROM n")
                         .arg(kClients));
        world_->exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                    "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, status_changed_at,"
                                    " weight_tons, truck_plate, driver_name, notes, created_at) SELECT printf('t-%04d', i),"
                                    " printf('c-%04d', i), '2026-03-11', 's-new', 0, NULL, '', '', '', i FROM n")
                         .arg(kClients));
        show(1024, 700);
        section_ = test::child<QWidget>(screen_.get(), "SupplySection");
        page_ = screen_->findChild<QScrollArea*>();
        auto* list = test::child<QAbstractItemView>(section_, "ClientRows");
        ASSERT_TRUE(settle([&] { return list->model()->rowCount() == kClients; }));
        test::spin(50);
    }

    qsizetype made() const { return section_->findChildren<QWidget*>("ClientRow").size(); }
    QWidget* row(const QString& clientId) const {
        for (QWidget* row : visible<QWidget>(section_, "ClientRow")) {
            if (row->property("clientId") == clientId) return row;
        }
        return nullptr;
    }
    QString summary(const QString& clientId) const {
        QWidget* shown = row(clientId);
        return shown ? test::child<ElidedLabel>(shown, "ClientSummary")->fullText() : QString();
    }
    // The middle of the page's view, across the card.
    QPoint middle() const {
        const int x = section_->mapTo(page_->viewport(), section_->rect().center()).x();
        return {x, page_->viewport()->height() / 2};
    }
    // The client whose row is in the middle of the page's view.
    QString clientInMiddle() const {
        for (QWidget* under = page_->viewport()->childAt(middle()); under; under = under->parentWidget()) {
            if (under->objectName() == QStringLiteral("ClientRow")) return under->property("clientId").toString();
        }
        return {};
    }
    // Scrolls the page to the value again until it holds still and shown() holds: the rows made there
    // tell their heights.
    bool scrollTo(const std::function<int()>& value, const std::function<bool()>& shown = [] { return true; }) {
        QScrollBar* bar = page_->verticalScrollBar();
        return settle([&] {
            const int wanted = value();
            const bool there = bar->value() == wanted;
            bar->setValue(wanted);
            test::spin(10);
            return there && bar->value() == value() && shown();
        });
    }

    QWidget* section_ = nullptr;
    QScrollArea* page_ = nullptr;
};

// A thousand clients make only the rows the page shows and a few either side: at the top, and at the
// end, where the last client's row is whole in view once scrolled to.
TEST_F(ManyClientsTest, OnlyTheRowsInViewAreMadeAndTheLastIsReachable) {
    ASSERT_TRUE(settle([&] { return row(QStringLiteral("c-0001")) != nullptr; }));
    EXPECT_GT(made(), 5);
    EXPECT_LE(made(), kMostRowsMade);

    QScrollBar* bar = page_->verticalScrollBar();
    ASSERT_TRUE(scrollTo([&] { return bar->maximum(); }, [&] { return row(QStringLiteral("c-1000")) != nullptr; }));
    test::spin(50);
    EXPECT_TRUE(test::wholeInView(row(QStringLiteral("c-1000"))));
    EXPECT_EQ(summary(QStringLiteral("c-1000")), QStringLiteral(u"1 عربية"));
    EXPECT_EQ(row(QStringLiteral("c-0001")), nullptr);
    EXPECT_LE(made(), kMostRowsMade);
}

// A truck of one client loaded changes that client's row in place, the same widget, and the page stays
// where it was, the same row under the same point.
TEST_F(ManyClientsTest, AChangeToOneClientUpdatesItsRowAndKeepsThePlace) {
    QScrollBar* bar = page_->verticalScrollBar();
    ASSERT_TRUE(scrollTo([&] { return bar->maximum() / 2; }));
    const QString client = clientInMiddle();
    ASSERT_TRUE(client.startsWith(QStringLiteral("c-"))) << client.toStdString();
    const QPointer<QWidget> before = row(client);
    const QString loaded = QStringLiteral(u"1 عربية · 1 محمّلة · 8 طن");
    test::expectKeepsPlace(
        page_, middle(),
        [&] {
            world_->exec(QStringLiteral("UPDATE deliveries SET status_id = 's-done', weight_tons = 8 WHERE id = ?"),
                         {QStringLiteral("t-") + client.mid(2)});
        },
        [&] { return summary(client) == loaded; }, "a truck loaded");
    EXPECT_EQ(row(client), before.data());
    EXPECT_EQ(clientInMiddle(), client);
}

// The details' trucks of today and tomorrow, a thousand, make only the lines the page shows: none made
// far above them, and a bounded few once scrolled to, at the end too.
TEST_F(ManyClientsTest, TheTrucksOfTodayAndTomorrowMakeOnlyTheLinesInView) {
    const auto lines = [&] { return section_->findChildren<QWidget*>("TruckLine").size(); };
    visible<QPushButton>(section_, "DetailsToggle").first()->click();
    auto* details = test::child<QWidget>(section_, "Details");
    ASSERT_TRUE(settle([&] { return details->isVisible() && details->maximumHeight() == QWIDGETSIZE_MAX; }));
    auto* trucks = test::child<QAbstractItemView>(details, "TodayTomorrow");
    EXPECT_EQ(trucks->model()->rowCount(), kClients);
    EXPECT_LE(lines(), 2 * VisibleRowsView::kSpareRows);

    QScrollBar* bar = page_->verticalScrollBar();
    ASSERT_TRUE(scrollTo([&] { return trucks->mapTo(page_->widget(), QPoint(0, 0)).y() + trucks->height() / 2; }));
    test::spin(50);
    EXPECT_GT(lines(), 10);
    EXPECT_LE(lines(), 700 / 16 + 2 * VisibleRowsView::kSpareRows);

    const auto last = [&]() -> QWidget* {
        for (QWidget* line : visible<QWidget>(details, "TruckLine")) {
            if (test::child<ElidedLabel>(line, "TruckText")->fullText().contains(QStringLiteral(u"عميل 1000"))) return line;
        }
        return nullptr;
    };
    ASSERT_TRUE(scrollTo([&] { return bar->maximum(); }, [&] { return last() != nullptr; }));
    test::spin(50);
    EXPECT_TRUE(test::wholeInView(last()));
    EXPECT_LE(lines(), 700 / 16 + 2 * VisibleRowsView::kSpareRows);
}

// A row opened from the keyboard stays open, the same widget, across a refresh and a change to another
// client; scrolled far away and back it is made again, still open; Enter closes it.
TEST_F(ManyClientsTest, AnOpenRowStaysOpenAcrossARefresh) {
    QScrollBar* bar = page_->verticalScrollBar();
    ASSERT_TRUE(scrollTo([&] { return bar->maximum() / 3; }));
    const QString client = clientInMiddle();
    ASSERT_FALSE(client.isEmpty());
    const auto details = [&]() -> QWidget* {
        QWidget* shown = row(client);
        QWidget* open = shown ? shown->findChild<QWidget*>(QStringLiteral("ClientDetails")) : nullptr;
        return open && open->isVisibleTo(shown) ? open : nullptr;
    };
    auto* header = test::child<QWidget>(row(client), "ClientHeader");
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return details() != nullptr && visible<QWidget>(details(), "TruckLine").size() == 1; }));
    const QPointer<QWidget> open = row(client);
    const int place = bar->value();

    test::child<QToolButton>(screen_.get(), "RefreshAction")->click();
    const QString other = client == QStringLiteral("c-0500") ? QStringLiteral("t-0501") : QStringLiteral("t-0500");
    world_->exec(QStringLiteral("UPDATE deliveries SET status_id = 's-loading' WHERE id = ?"), {other});
    ASSERT_TRUE(settle([&] {
        const TruckStats stats = world_->container().read(truckStatsProvider(StatsRange::today)).valueOrNull().value_or(TruckStats{});
        return std::any_of(stats.clients.cbegin(), stats.clients.cend(), [&](const ClientSupply& supply) {
            return supply.clientId == QStringLiteral("c-") + other.mid(2) && supply.byStatus.contains("s-loading");
        });
    }));
    test::spin(100);
    EXPECT_EQ(row(client), open.data());
    EXPECT_NE(details(), nullptr);
    EXPECT_EQ(bar->value(), place);

    ASSERT_TRUE(scrollTo([&] { return bar->maximum(); }));
    ASSERT_TRUE(settle([&] { return open.isNull(); }));  // let go of, far out of view
    ASSERT_TRUE(scrollTo([&] { return place; }));
    ASSERT_TRUE(settle([&] { return details() != nullptr; }));
    EXPECT_EQ(visible<QWidget>(details(), "TruckLine").size(), 1);

    header = test::child<QWidget>(row(client), "ClientHeader");
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return row(client) != nullptr && details() == nullptr; }));
}

// A running drying phase is measured against its usual time: past the maximum it is overdue, but a usual
// time of 0:00-0:00 means none (an empty ring, never "تجاوزت الوقت"). The net time ticks on.
TEST_F(DashboardScreenTest, MachineTilesAgainstTheirUsualTime) {
    makeWorld(test::accessNames({"core", "dashboard", "operations"}));
    world_->addMachine("m1", "K1", QStringLiteral(u"كوكر 1"), 1);
    world_->addMachine("m2", "K2", QStringLiteral(u"كوكر 2"), 2);
    world_->addMachine("m3", "K3", QStringLiteral(u"كوكر 3"), 3);
    world_->addTarget("m1", "normal", "drying", 30, 60);
    world_->addTarget("m2", "normal", "drying", 0, 0);
    const qint64 start = world_->now() - 90 * 60'000;
    world_->session("m1", QDate(2026, 3, 11), start, "drying", std::nullopt);
    world_->session("m2", QDate(2026, 3, 11), start, "drying", std::nullopt);
    DashboardScreen& screen = show();
    const auto tile = [&](const QString& machineId) -> CookerTile* {
        for (CookerTile* found : visible<CookerTile>(&screen, "CookerTile")) {
            if (found->machine().id == machineId) return found;
        }
        return nullptr;
    };
    ASSERT_TRUE(settle([&] { return tile("m3") && tile("m1") && tile("m1")->stateLines().size() > 1; }));
    // The usual times may come in a turn after the sessions.
    settle([&] { return tile("m1")->isOverdue(); });
    EXPECT_TRUE(tile("m1")->isOverdue());
    EXPECT_TRUE(tile("m1")->stateLines().contains(QStringLiteral(u"تجاوزت الوقت")));
    EXPECT_FALSE(tile("m2")->isOverdue());
    EXPECT_FALSE(tile("m2")->stateLines().contains(QStringLiteral(u"تجاوزت الوقت")));
    EXPECT_TRUE(tile("m2")->ring()->hasRing());
    EXPECT_DOUBLE_EQ(tile("m2")->ring()->fraction(), 0.0);
    EXPECT_EQ(tile("m3")->stateLines(), QStringList{QStringLiteral(u"متوقفة")});
    EXPECT_FALSE(tile("m3")->ring()->hasRing());

    const QString before = tile("m2")->stateLines().first();
    world_->advance(5 * 60'000);
    ASSERT_TRUE(settle([&] { return tile("m2")->stateLines().first() != before; }));
}

// Averages over the target's maximum are in the error colour; runs per day are whole when whole, else one
// decimal.
TEST_F(DashboardScreenTest, CookerFiguresFormatting) {
    struct Case {
        double value;
        QString shown;
    };
    // Nearly whole is not whole: 1.96 and 2.04 keep their decimal.
    for (const Case& c : QList<Case>{
             {2.0, "2"}, {1.26, "1.3"}, {0.5, "0.5"}, {1.25, "1.3"}, {0, "0"}, {1.96, "2.0"}, {2.04, "2.0"}}) {
        EXPECT_EQ(CookersSection::runsPerDay(c.value), c.shown) << c.value;
    }
    EXPECT_EQ(DashboardText::percent(0.874), QStringLiteral("87%"));
    EXPECT_EQ(DashboardText::percent(0.125), QStringLiteral("13%"));
    EXPECT_EQ(DashboardText::percent(std::nullopt), QStringLiteral(u"—"));

    makeWorld(test::accessNames({"core", "dashboard", "operations"}));
    world_->addMachine("m1", "K1", QStringLiteral(u"كوكر 1"), 1);
    world_->addMachine("m2", "K2", QStringLiteral(u"كوكر 2"), 2);
    world_->addTarget("m1", "normal", "drying", 60, 120);
    world_->addTarget("m2", "normal", "drying", 60, 120);
    const qint64 start = world_->now() - 5 * 3600'000;
    world_->session("m1", QDate(2026, 3, 11), start, "drying", 130);
    world_->session("m2", QDate(2026, 3, 11), start, "drying", 120);
    DashboardScreen& screen = show();
    const QStringList expected{"2:10 / 2:00", "2:00 / 2:00"};
    // The usual times may come in a turn after the sessions.
    settle([&] { return texts(visible<ElidedLabel>(&screen, "DryingCell")) == expected; });
    const QList<ElidedLabel*> cells = visible<ElidedLabel>(&screen, "DryingCell");
    ASSERT_EQ(texts(cells), expected);
    EXPECT_FALSE(cells[0]->styleSheet().isEmpty());
    EXPECT_TRUE(cells[1]->styleSheet().isEmpty());
}

// A backup exactly 48 hours old is on time, a second more is late; a device synced exactly a day ago is
// not marked, a millisecond more is; a device that never synced says so.
TEST_F(DashboardScreenTest, SystemCardAges) {
    const QDateTime now(QDate(2026, 3, 11), QTime(10, 0));
    const qint64 nowMs = now.toMSecsSinceEpoch();
    EXPECT_FALSE(SystemSection::backupLate(nowMs - 48LL * 3600'000, now));
    EXPECT_TRUE(SystemSection::backupLate(nowMs - 48LL * 3600'000 - 1000, now));
    EXPECT_TRUE(SystemSection::backupLate(0, now));
    EXPECT_FALSE(SystemSection::syncLate(nowMs - 86'400'000, now));
    EXPECT_TRUE(SystemSection::syncLate(nowMs - 86'400'001, now));
    EXPECT_TRUE(SystemSection::syncLate(std::nullopt, now));

    makeWorld(test::accessNames({"core", "dashboard", "manage"}));
    world_->setSetting("last_backup_at", QString::number(nowMs - 48LL * 3600'000 - 1000));
    world_->addProfile("u-a", QStringLiteral(u"أحمد"));
    world_->deviceRow("u-a", "admin", "1.2.0", nowMs - 3600'000);
    world_->deviceRow("u-b", "staff", "1.1.0", QVariant());
    DashboardScreen& screen = show();
    ASSERT_TRUE(settle([&] { return visible<QWidget>(&screen, "DeviceRow").size() == 2; }));
    ASSERT_TRUE(settle([&] {
        return test::child<QLabel>(&screen, "BackupText")->text().endsWith(QStringLiteral(u" — تأخرت أكثر من 48 ساعة"));
    }));
    QStringList names, ages;
    for (const ElidedLabel* name : visible<ElidedLabel>(&screen, "DeviceName")) names << name->fullText();
    for (const QLabel* age : visible<QLabel>(&screen, "DeviceAge")) ages << age->text();
    EXPECT_EQ(names, (QStringList{QStringLiteral(u"أحمد · إدارة 1.2.0"), QStringLiteral(u"— · تشغيل 1.1.0")}));
    EXPECT_EQ(ages.last(), QStringLiteral(u"لم يزامن"));
}

// The report is named after the range; a failure to compute it shows one message and saves nothing.
TEST_F(DashboardScreenTest, ReportNameAndFailure) {
    EXPECT_EQ(reportBaseName(StatsRange::week), QStringLiteral("management-report-week"));
    screen_.reset();
    world_.reset();
    world_ = std::make_unique<test::DashboardWorld>(path("failing.sqlite"), QStringLiteral("u1"),
                                                    test::accessNames({"core", "dashboard", "trucks", "export"}));
    world_->addOverride(truckStatsProvider.overrideWith([](Ref&, const StatsRange&) -> QCoro::Task<TruckStats> {
        throw std::runtime_error("no statistics");
        co_return TruckStats{};
    }));
    DashboardScreen& screen = show();
    // Failed before any value: the supply card shows its loading mark, and no card the error.
    const auto* supply = test::child<QWidget>(&screen, "SupplySection");
    ASSERT_TRUE(settle([&] { return !visible<QWidget>(supply, "Loading").isEmpty(); }));
    for (const QLabel* label : screen.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(QStringLiteral("no statistics")));
    }
    test::child<QToolButton>(&screen, "ReportAction")->click();
    ASSERT_TRUE(settle([&] {
        const MessageBar* bar = MessageBarHost::of(&screen)->current();
        return bar && bar->text() == QStringLiteral(u"تعذر إعداد التقرير. حاول مرة أخرى.");
    }));
}

}  // namespace
}  // namespace tarvesk
