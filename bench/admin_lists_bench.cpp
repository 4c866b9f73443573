// The clients (each with two plans) and users screens at 1x, 10x and 100x the demo plant (10 / 100 / 1,000
// clients, 2 / 20 / 200 users), on an encrypted session database: each screen first shown (to its first
// row drawn), scrolled to the end (to the last row shown), and one record of the last row renamed in the
// database (to the new name shown), each with the longest the UI thread went without running its event
// loop. Aims: each step under 100 ms, no stall over 50 ms, and the scroll position kept by the update.
// "--most=N": the largest count of clients (users a fifth of it).

#include "base/features/admin/clients_screen.h"
#include "base/features/admin/users_screen.h"
#include "base/features/widgets/message_bar_host.h"
#include "bench/timed_step.h"
#include "bench/widget_bench.h"
#include "tests/support/session_world.h"
#include "tests/support/stall_meter.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;
using bench::scrollerOf;
using bench::Step;
using bench::textInView;
using bench::timeStep;


struct Figures {
    Step first;
    Step toEnd;
    Step update;
    bool keptScroll = false;
};

struct ScreenCase {
    const char* what;
    int count;
    std::function<QWidget*(ProviderContainer&, QWidget*)> make;
    QString firstName;
    QString lastName;
    // Renames the last record in the database to the name.
    std::function<void(test::SessionWorld&, const QString&)> rename;
};

bool runOne(test::SessionWorld& world, const ScreenCase& c, Figures& out) {
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    new MessageBarHost(&window);
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    window.resize(1280, 800);
    window.show();
    test::spin(100);
    QWidget* screen = nullptr;
    out.first = timeStep(nullptr, [&] {
            screen = c.make(world.container(), &window);
            box->addWidget(screen);
            screen->show();
        },
        [&] { return textInView(screen, c.firstName); });
    test::spin(200);
    QAbstractScrollArea* area = scrollerOf(screen);
    if (!area) return false;
    QScrollBar* bar = area->verticalScrollBar();
    out.toEnd = timeStep(nullptr, [&] { bar->setValue(bar->maximum()); }, [&] { return textInView(screen, c.lastName); });
    test::spin(200);
    // At the end, but the end itself may move as the rows made tell their heights; the update is made
    // from where the list came to rest.
    const int before = bar->value();
    const QString renamed = c.lastName + u" ب"_s;
    out.update = timeStep(nullptr, [&] { c.rename(world, renamed); }, [&] { return textInView(screen, renamed); });
    test::spin(100);
    out.keptScroll = bar->value() == before;
    const bool shown = textInView(screen, renamed);
    c.rename(world, c.lastName);
    test::spin(100);
    return shown;
}

void seed(test::SessionWorld& world, int clients, int users) {
    world.exec(
        u"INSERT INTO roles (id, name, display_name_ar, can_view_dashboard, can_view_trucks, can_view_stopwatch, "
        u"can_export, can_review_conflicts, can_manage) VALUES ('r1', 'manager', 'مدير', 1, 1, 1, 1, 1, 1), "
        u"('r2', 'operator', 'مشغل', 0, 0, 1, 0, 0, 0)"_s);
    world.exec(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        u"INSERT INTO clients (id, name_ar, sort_order, active) SELECT printf('c%05d', i), 'عميل رقم ' || i, i, "
        u"i % 7 != 0 FROM n"_s,
        {clients});
    world.exec(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        u"INSERT INTO client_plans (id, client_id, unit, target, period_type, start_date, end_date, auto_renew) "
        u"SELECT printf('p%05da', i), printf('c%05d', i), 'trucks', 12, 'monthly', '2025-01-01', NULL, 1 FROM n "
        u"UNION ALL SELECT printf('p%05db', i), printf('c%05d', i), 'tons', 100, 'contract', '2025-02-01', "
        u"'2025-06-30', 0 FROM n"_s,
        {clients});
    world.exec(
        u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
        u"INSERT INTO profiles (id, username, display_name, role_id, active) SELECT printf('u%05d', i), "
        u"printf('user%05d', i), printf('مستخدم %05d', i), CASE WHEN i = 1 THEN 'r1' ELSE 'r2' END, 1 FROM n"_s,
        {users});
}

int run() {
    int most = 1000;
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(u"--most="_s)) most = argument.mid(7).toInt();
    }
    std::printf("administration lists, each screen first shown, scrolled to the end, its last record renamed "
                "(times and longest stalls in ms)\n");
    std::printf("  %-8s %6s %8s %7s %8s %7s %8s %7s %6s\n", "screen", "rows", "first", "stall", "to end", "stall",
                "update", "stall", "kept");
    bool ok = true;
    for (int clients = most / 100; clients <= most; clients *= 10) {
        const int users = clients / 5;
        QTemporaryDir dir;
        test::SessionWorld world(dir.filePath(u"session.sqlite"_s));
        seed(world, clients, users);
        // The session's container is there before any administration screen opens.
        world.container();
        const ScreenCase cases[] = {
            {"clients", clients,
             [](ProviderContainer& container, QWidget* parent) { return new ClientsScreen(container, parent); },
             u"عميل رقم 1"_s, u"عميل رقم "_s + QString::number(clients),
             [clients](test::SessionWorld& w, const QString& name) {
                 w.exec(u"UPDATE clients SET name_ar = ? WHERE id = ?"_s,
                        {name, u"c%1"_s.arg(clients, 5, 10, QChar(u'0'))});
             }},
            {"users", users,
             [](ProviderContainer& container, QWidget* parent) { return new UsersScreen(container, parent); },
             u"مستخدم 00001"_s, u"مستخدم %1"_s.arg(users, 5, 10, QChar(u'0')),
             [users](test::SessionWorld& w, const QString& name) {
                 w.exec(u"UPDATE profiles SET display_name = ? WHERE id = ?"_s,
                        {name, u"u%1"_s.arg(users, 5, 10, QChar(u'0'))});
             }},
        };
        for (const ScreenCase& c : cases) {
            Figures f;
            if (!runOne(world, c, f)) {
                std::fprintf(stderr, "the %s screen did not show its %d rows\n", c.what, c.count);
                return 1;
            }
            std::printf("  %-8s %6d %8.1f %7.1f %8.1f %7.1f %8.1f %7.1f %6s\n", c.what, c.count, f.first.ms,
                        f.first.stall, f.toEnd.ms, f.toEnd.stall, f.update.ms, f.update.stall,
                        f.keptScroll ? "yes" : "NO");
            if (clients == most) {
                const double stall = std::max({f.first.stall, f.toEnd.stall, f.update.stall});
                const bool good = f.first.ms < 100 && f.toEnd.ms < 100 && f.update.ms < 100 && stall < 50 &&
                                  f.keptScroll;
                std::printf("  at %d %s: first shown %.0f ms, to the end %.0f ms, update %.0f ms (each aim < 100), "
                            "longest stall %.1f ms (aim < 50), scroll kept: %s: %s\n",
                            c.count, c.what, f.first.ms, f.toEnd.ms, f.update.ms, stall, f.keptScroll ? "yes" : "no",
                            good ? "ok" : "TOO SLOW");
                ok = ok && good;
            }
        }
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) { return tarvesk::bench::runWithWidgets(argc, argv, &tarvesk::run); }
