// Renders the dashboard over the demo plant of the local backend as the manager, the supervisor and the
// operator see it, wide and narrow, and checks that no text is cut. With TARVESK_SCREENS_DIR set, the
// pictures are written there as PNG files.
#include "base/data/database/database_helper.h"
#include "base/features/dashboard/dashboard_screen.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/dashboard/dashboard_providers.h"
#include "base/providers/database/database_helper_provider.h"
#include "base/providers/session/session_values.h"
#include "base/providers/sessions/session_providers.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/local_backend.h"
#include "tests/support/sync_device.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>

#include <memory>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// One account of the demo plant. `user` signs the device in and also names its database file and
// its pictures; the flavor, the access and the range are handed to the session as they stand here.
// `details` says whether the cards' detail toggles are opened before the page is measured.
struct Role {
    QString user;
    QString flavor;
    QSet<QString> access;
    StatsRange range;
    bool details;
};

// The theme is set once for the suite, while the backend is a member and so belongs to one test,
// with its database in that test's own folder. If it does not start, its output is printed as the
// reason.
class DashboardScreens : public test::TempDirTest {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }
    void SetUp() override { ASSERT_TRUE(server_.start(path(u"server.sqlite"_s))) << server_.output().toStdString(); }

    test::LocalBackend server_;
};

TEST_F(DashboardScreens, ManagerSupervisorAndOperatorWideAndNarrow) {
    const QList<Role> roles = {
        {u"manager"_s,
         u"admin"_s,
         {u"core"_s, u"dashboard"_s, u"trucks"_s, u"operations"_s, u"export"_s, u"review"_s, u"manage"_s,
          u"module_finance"_s},
         StatsRange::month,
         true},
        {u"supervisor"_s,
         u"staff"_s,
         {u"core"_s, u"dashboard"_s, u"trucks"_s, u"operations"_s, u"export"_s, u"review"_s},
         StatsRange::week,
         true},
        {u"operator"_s, u"staff"_s, {u"core"_s, u"operations"_s}, StatsRange::today, false},
    };
    for (const Role& role : roles) {
        // A database file per role keeps one user's replicated rows out of the next user's
        // pictures.
        test::Device device(path(role.user + u".sqlite"_s), server_.url(), role.user);
        device.connect();
        ASSERT_TRUE(device.synced());
        auto helper = std::make_shared<DatabaseHelper>(AppDatabase(device.database()), QList<LocalTable>{});
        // Declared after the device on purpose: the container holds a pointer to the device's
        // database, so it has to be destroyed first. The access is overridden too, so what a role
        // may see follows the table above and not the synced rows.
        ProviderContainer container({activeSyncProvider.overrideWithValue(&device.database()),
                                     databaseHelperProvider.overrideWithValue(helper),
                                     appSessionProvider.overrideWithValue(
                                         AppSession{*device.backend().currentUserId(), role.flavor, u"1.4.0"_s}),
                                     accessProvider.overrideWithValue(role.access)});
        // Set before a screen exists, so the first build already asks for this role's range.
        container.read(statsRangeProvider.notifier())->set(role.range);
        // 930: the dashboard beside the navigation rail in a 1024 pixel window (checked, no picture).
        for (const auto& [width, name] :
             {std::pair{1200, u"wide"_s}, std::pair{930, QString()}, std::pair{412, u"narrow"_s}}) {
            QWidget window;
            window.setObjectName(u"Window"_s);
            window.setLayoutDirection(Qt::RightToLeft);
            // Lives on the stack although the window is its parent. Being declared after the
            // window it is destroyed first and leaves the parent's list of children, so it is not
            // deleted twice. The screen below is on the heap and goes with the window.
            MessageBarHost host(&window);
            auto* screen = new DashboardScreen(container, DashboardScreen::BarActions(), &window);
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(screen);
            window.resize(width, 900);
            window.show();
            // Every card with its figures: no spinner left.
            ASSERT_TRUE(test::spinUntil(
                [&] {
                    // The children are looked up again on each poll, because cards may replace
                    // their widgets as data arrives. `isVisibleTo` ignores spinners that are
                    // hidden within the screen.
                    for (const QWidget* spinner : screen->findChildren<QWidget*>(u"Loading"_s)) {
                        if (spinner->isVisibleTo(screen)) return false;
                    }
                    return true;
                },
                20000))
                << role.user.toStdString();
            if (role.details) {
                for (QPushButton* toggle : screen->findChildren<QPushButton*>(u"DetailsToggle"_s)) {
                    if (toggle->isVisibleTo(screen)) toggle->click();
                }
                test::spin(300);  // past the details' opening
            }
            // The whole page, not just the window's first screenful.
            auto* scroll = screen->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            // With content of 1500, a window of 900 and a viewport of 840, the window becomes 1500
            // + 60 + 8 = 1568 high; content of 700 would give 768 and leaves it at 900. A resize
            // can change the viewport's width, and with it the height the content needs, so the
            // sum is repeated after each layout.
            for (int grow = 0; grow < 3; ++grow) {
                const int content = scroll->widget()->heightForWidth(scroll->viewport()->width());
                // `heightForWidth` is -1 for a widget whose height does not depend on its width;
                // the minimum size hint then decides.
                const int full = std::max(content, scroll->widget()->minimumSizeHint().height()) +
                                 (window.height() - scroll->viewport()->height()) + 8;
                window.resize(width, std::max(900, full));
                test::spin(60);
            }
            // Compared with an empty list instead of testing a flag, so a failure prints the texts
            // that were cut.
            EXPECT_EQ(test::clippedTexts(&window), QStringList()) << role.user.toStdString() << " " << width;
            // At 412 the cell is free to break into two lines, so that width is left out.
            if (width >= 930) {
                // The cookers' "average / maximum" stays on one line.
                for (const ElidedLabel* drying : screen->findChildren<ElidedLabel*>(u"DryingCell"_s)) {
                    if (drying->isVisibleTo(screen)) {
                        EXPECT_FALSE(drying->text().contains(u'\n')) << role.user.toStdString() << " " << width;
                    }
                }
            }
            if (!name.isEmpty()) test::saveScreen(&window, u"dashboard/"_s + role.user + u'-' + name + u".png"_s);
            window.hide();
        }
    }
}

}  // namespace
}  // namespace tarvesk
