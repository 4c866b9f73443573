/*
 * Tests the daily sheet page against a real database and a clock moved by hand. Rows are written
 * through the fixture first, then showSheet builds the page and waits until both its data and its
 * grid exist, and after that the tests read what the widgets hold. The expected figures come from
 * SessionTables::dailySheetTable fed by the same providers, so the page is compared with the
 * builder rather than with copied text. Later tests change the clock or the rows under a shown
 * page and check that widgets and scroll positions survive, and the last two cover the workbook
 * and access without export.
 */
#include "base/features/stopwatch/daily_sheet_screen.h"

#include "base/data/services/excel/excel_service.h"
#include "base/data/services/tables/session_tables.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/widgets/list_row.h"
#include "base/features/widgets/styling.h"
#include "base/features/widgets/visible_rows_view.h"
#include "base/providers/reference/reference_lists.h"
#include "base/providers/sessions/session_providers.h"
#include "tests/base/data/services/backup/backup_zip.h"
#include "tests/base/features/stopwatch/stopwatch_fixture.h"

#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace tarvesk {
namespace {

using test::kMinute;

// addDay has to run before showSheet, since its rows are meant to be there when the page first
// reads the day. Times are minutes relative to the world's present moment, so -120 is two hours
// ago.
class DailySheetScreenTest : public test::StopwatchFixture {
protected:
    // A day with an ended session, a flagged one still running with an open pause, a roasting one
    // paused earlier and one settled as a mistake.
    void addDay() {
        addSession(QStringLiteral("a"), QStringLiteral("m1"), -120, -60);
        addPhase(QStringLiteral("a-p"), QStringLiteral("a"), QStringLiteral("boiling"), -120, -60);
        // Flagged against a, and without an end. The pause opened 10 minutes ago is still open, so
        // the net stands at 30 - 10 = 20 minutes however far the clock moves.
        addSession(QStringLiteral("b"), QStringLiteral("m1"), -30, std::nullopt, QStringLiteral("normal"),
                   QStringLiteral("flagged"), QStringLiteral("a"), QStringLiteral("u2"));
        addPhase(QStringLiteral("b-p"), QStringLiteral("b"), QStringLiteral("boiling"), -30);
        addPause(QStringLiteral("b-z"), QStringLiteral("b-p"), -10);
        // Lasts 80 minutes from -100 to -20, and the closed pause from -80 to -70 takes 10 off,
        // which leaves a net of 70.
        addSession(QStringLiteral("c"), QStringLiteral("m2"), -100, -20, QStringLiteral("roasting"));
        addPhase(QStringLiteral("c-p"), QStringLiteral("c"), QStringLiteral("roasting"), -100, -20);
        addPause(QStringLiteral("c-z"), QStringLiteral("c-p"), -80, -70, QStringLiteral("power_cut"),
                 QStringLiteral(u"انقطاع"));
        addSession(QStringLiteral("x"), QStringLiteral("m1"), -50, -45);
        world_->exec(QStringLiteral(
            "UPDATE machine_sessions SET conflict_status = 'resolved', resolution = 'mistake' WHERE id = 'x'"));
    }

    DailySheetScreen* showSheet() {
        host_ = std::make_unique<test::ScreenHost>(world_->container());
        DailySheetScreen* screen = nullptr;
        // The lambda stores the new screen in a local captured by reference, so showPage must have
        // run it by the time the wait below uses the pointer.
        host_->showPage([&](QWidget* parent) { return screen = new DailySheetScreen(world_->container(), parent); });
        host_->resize(1000, 900);
        host_->show();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a pointer. A timeout is therefore recorded as a failure and the
        // caller still goes on with the screen.
        EXPECT_TRUE(test::spinUntil([&] { return screen->sheet().has_value() && screen->findChild<SheetTable*>(); }));
        return screen;
    }
};

// Checks two things separately: that the table held by the screen equals the builder's, and that
// the grid shows that table cell by cell.
TEST_F(DailySheetScreenTest, TheGridMatchesTheBuilderAndEverySessionIsListed) {
    world_->addMachine("m2", "C2", QStringLiteral(u"كوكر 2"), 2);
    addDay();
    DailySheetScreen* screen = showSheet();
    ProviderContainer& c = world_->container();
    const QDate day = c.read(sheetDayProvider);
    const QList<CookSession> sessions = test::await(c.future(daySessionsProvider(day)));
    const QList<Machine> machines = test::await(c.future(machinesProvider));
    // The builder needs the present moment for sessions still running. world_->now() stands still
    // between calls to advance, so both tables are worked out for the same instant.
    const ExportTable expected = SessionTables::dailySheetTable(day, machines, sessions, world_->now());
    EXPECT_EQ(*screen->sheet(), expected);

    const SheetTable* grid = screen->findChild<SheetTable*>();
    ASSERT_EQ(grid->columnCount(), expected.headers.size());
    // One row more than the table, because grid row 0 holds the headers. Table row r is therefore
    // grid row r + 1.
    ASSERT_EQ(grid->rowCount(), expected.rows.size() + 1);
    for (int col = 0; col < expected.headers.size(); ++col) EXPECT_EQ(grid->cellText(0, col), expected.headers[col]);
    for (int r = 0; r < expected.rows.size(); ++r) {
        for (int col = 0; col < expected.headers.size(); ++col) {
            // A table row may be shorter than the header row. The cells beyond its end must then
            // be empty in the grid, and the check avoids reading past the row.
            const QString want = col < expected.rows[r].size() ? expected.rows[r][col].text : QString();
            EXPECT_EQ(grid->cellText(r + 1, col), want) << r << "," << col;
        }
    }
    // Columns 3 and 4 hold the start and end of the machine's second session. Session x began
    // between a and b, yet b stands here, marked and running: the settled mistake gets no place in
    // the grid, although the list below still shows it.
    EXPECT_TRUE(grid->cellText(1, 3).endsWith(QStringLiteral(u" ⚠")));
    EXPECT_EQ(grid->cellText(1, 4), QStringLiteral(u"شغالة"));

    // Four tiles, the mistake struck through with its resolution, the flagged one waiting for review.
    QList<ListRow*> tiles;
    for (ListRow* row : screen->findChildren<ListRow*>()) {
        if (row->objectName().startsWith(QStringLiteral("SessionTile_")) && row->isVisible()) tiles << row;
    }
    // Sessions a, b, c and x, so the mistake counts here.
    EXPECT_EQ(tiles.size(), 4);
    ListRow* mistake = screen->findChild<ListRow*>(QStringLiteral("SessionTile_x"));
    ASSERT_NE(mistake, nullptr);
    EXPECT_TRUE(mistake->property("excluded").toBool());
    QStringList texts;
    for (QLabel* l : screen->findChild<ListRow*>(QStringLiteral("SessionTile_b"))->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.join(u'|').contains(QStringLiteral(u"متعارضة — تنتظر المراجعة")));

    // Today: no "today" button, no next day.
    EXPECT_FALSE(screen->findChild<QPushButton*>(QStringLiteral("TodayButton"))->isVisible());
    EXPECT_FALSE(screen->findChild<QToolButton*>(QStringLiteral("NextDay"))->isEnabled());
    test::spin(50);
    EXPECT_EQ(test::clippedTexts(screen), QStringList());
    test::saveScreen(host_.get(), QStringLiteral("export/daily-sheet.png"));

    // The previous day has no sessions, but still its sheet.
    screen->findChild<QToolButton*>(QStringLiteral("PreviousDay"))->click();
    // The empty label is waited for because the other day is read asynchronously. The two buttons
    // are checked after it, once the page has moved to that day.
    ASSERT_TRUE(test::spinUntil([&] { return screen->findChild<QLabel*>(QStringLiteral("NoSessions")) != nullptr; }));
    EXPECT_TRUE(screen->findChild<QPushButton*>(QStringLiteral("TodayButton"))->isVisible());
    EXPECT_TRUE(screen->findChild<QToolButton*>(QStringLiteral("NextDay"))->isEnabled());
}

// What of the widget the user can see: its rectangle cut by every widget it sits in.
QRect shownPart(const QWidget* widget) {
    const QWidget* window = widget->window();
    QRect shown(widget->mapTo(window, QPoint()), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        shown &= QRect(up->mapTo(window, QPoint()), up->size());
    return shown;
}

// Ticks while a session runs: the sideways scroll stays where the user left it, the rows stay the same
// widgets with fresh figures, and the machine column stays in view at both ends of the scroll.
TEST_F(DailySheetScreenTest, TicksUpdateInPlaceAndTheMachineColumnStaysInView) {
    world_->addMachine("m2", "C2", QStringLiteral(u"كوكر 2"), 2);
    addDay();
    // Running without a pause on the second cooker: its net moves every minute.
    addSession(QStringLiteral("r"), QStringLiteral("m2"), -15);
    // On m2 this session comes after c, so it takes the second pair of columns. Its net is 15
    // minutes now and 18 after the three ticks below.
    addPhase(QStringLiteral("r-p"), QStringLiteral("r"), QStringLiteral("boiling"), -15);
    DailySheetScreen* screen = showSheet();
    // The narrow width must come last: the rest of the test scrolls sideways and needs the grid to
    // be wider than the page.
    for (const auto& [width, name] : {std::pair{1280, "stopwatch/daily-sheet-wide.png"},
                                      std::pair{420, "stopwatch/daily-sheet-narrow.png"}}) {
        host_->resize(width, 900);
        test::spin(50);
        EXPECT_EQ(test::clippedTexts(screen), QStringList()) << width;
        test::saveScreen(host_.get(), QString::fromLatin1(name));
    }
    auto* sideways = screen->findChild<QScrollArea*>(QStringLiteral("SheetScroll"));
    ASSERT_NE(sideways, nullptr);
    QScrollBar* bar = sideways->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);  // the grid is wider than the narrow screen
    const auto machineCellShown = [&] {
        const SheetTable* grid = screen->findChild<SheetTable*>();
        const QWidget* machine = grid->findChild<QLabel*>(QStringLiteral("SheetCell_1_0"));
        return shownPart(machine).size() == machine->size();
    };
    for (const int end : {bar->minimum(), bar->maximum()}) {
        bar->setValue(end);
        test::spin(10);
        EXPECT_TRUE(machineCellShown()) << end;
    }
    // Halfway, so that a scroll bar thrown back to either end by a rebuild would show as a changed
    // value.
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();

    // QPointer turns null when its widget is destroyed. A grid or tile rebuilt by a tick is then
    // caught as a failed check instead of being read through a dangling pointer.
    const QPointer<SheetTable> grid = screen->findChild<SheetTable*>();
    const QPointer<ListRow> running = screen->findChild<ListRow*>(QStringLiteral("SessionTile_r"));
    ASSERT_TRUE(grid && running);
    const auto subtitle = [&] { return running->findChild<QLabel*>(QStringLiteral("ListRowSubtitle"))->text(); };
    // Grid row 4 is the second row of the second machine, which carries the net times. Rows 1 and
    // 2 belong to m1, rows 3 and 4 to m2, and column 3 is the second session.
    const QString netBefore = grid->cellText(4, 3);
    const QString subtitleBefore = subtitle();
    for (int tick = 1; tick <= 3; ++tick) {
        world_->advance(kMinute);
        // Moving the clock does not by itself reach the page. Invalidating the ticker makes those
        // who watch it take the new time, and the short spin lets them redraw before the next
        // minute.
        world_->container().invalidate(nowTickerProvider);
        test::spin(50);
    }
    ASSERT_TRUE(test::spinUntil([&] { return grid && grid->cellText(4, 3) != netBefore; }));
    EXPECT_EQ(screen->findChild<SheetTable*>(), grid.data());
    EXPECT_EQ(screen->findChild<QScrollArea*>(QStringLiteral("SheetScroll")), sideways);
    EXPECT_EQ(bar->value(), scrolled);
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->isVisible());
    EXPECT_NE(subtitle(), subtitleBefore);  // the running net moved on
    // The sheet shown is the one of this moment.
    ProviderContainer& c = world_->container();
    const QDate day = c.read(sheetDayProvider);
    const ExportTable now = SessionTables::dailySheetTable(day, test::await(c.future(machinesProvider)),
                                                           test::await(c.future(daySessionsProvider(day))), world_->now());
    // The wait above ends at the first changed figure, so this compares it with the builder's for
    // the final time. Table row 3 is grid row 4.
    EXPECT_EQ(grid->cellText(4, 3), now.rows[3][3].text);
}

// A large day: the grid makes only the machines the page shows, and a session that ends shows in its
// own row, which keeps its widgets and the page its place.
TEST_F(DailySheetScreenTest, ALargeDayMakesTheMachinesInViewAndAnEndedSessionKeepsThePlace) {
    // Starts at 2 because the fixture already has m1, which gives 60 machines. Only m40 is left
    // running, to be found by its text later.
    for (int m = 2; m <= 60; ++m) {
        const QString machine = QStringLiteral("m%1").arg(m);
        world_->addMachine(machine, QStringLiteral("C%1").arg(m), QStringLiteral(u"كوكر %1").arg(m), m);
        addSession(QStringLiteral("s%1").arg(m), machine, -100, m == 40 ? std::nullopt : std::optional<qint64>(-20));
        addPhase(QStringLiteral("s%1-p").arg(m), QStringLiteral("s%1").arg(m), QStringLiteral("boiling"), -100,
                 m == 40 ? std::nullopt : std::optional<qint64>(-20));
    }
    DailySheetScreen* screen = showSheet();
    auto* grid = screen->findChild<SheetTable*>();
    // One header row and two rows per machine, 121 in all.
    ASSERT_EQ(grid->rowCount(), 1 + 2 * 60);
    // The fixed machine column and the sideways moving part are two views, and one model row in
    // them stands for a machine's pair of grid rows.
    const int pairs = grid->fixedRows()->model()->rowCount();
    EXPECT_LT(grid->fixedRows()->madeWidgets().size(), 30);
    EXPECT_LT(grid->movingRows()->madeWidgets().size(), 30);
    int running = -1;
    // cellText answers for machines whose widgets have not been made, so the search needs no
    // scrolling. Pair p starts at grid row 2p + 1: C40 is pair 39, at row 79.
    for (int pair = 0; pair < pairs; ++pair) {
        if (grid->cellText(2 * pair + 1, 2) == QStringLiteral(u"شغالة")) running = pair;
    }
    ASSERT_EQ(grid->cellText(2 * running + 1, 0), QStringLiteral(u"كوكر 40"));
    // Far below the visible part, the row must have no widget yet. Otherwise the scroll below
    // would prove nothing about making rows on demand.
    EXPECT_EQ(grid->fixedRows()->rowWidget(running), nullptr);

    // The page scrolled to bring that machine into view.
    QScrollArea* page = nullptr;
    // The page holds several scroll areas, the sideways one among them. The vertical one is
    // recognised by the name of its content widget.
    for (auto* area : screen->findChildren<QScrollArea*>()) {
        if (area->widget() && area->widget()->objectName() == QLatin1String("Page")) page = area;
    }
    ASSERT_NE(page, nullptr);
    const int pairHeight = grid->fixedRows()->visualRect(grid->fixedRows()->model()->index(0, 0)).height();
    // The pair has no widget to ask for its position, so it is worked out from the height of the
    // first pair, taking the pairs as equally high: pair 39 lies 39 heights below the view's top.
    const int top = grid->fixedRows()->mapTo(page->widget(), QPoint(0, running * pairHeight)).y();
    // setValue clamps to the current maximum, so scrolling before the layout has reached its full
    // height would stop short. The 200 pixels leave the pair a little below the top edge.
    ASSERT_TRUE(test::spinUntil([&] { return page->verticalScrollBar()->maximum() >= top - 200; }));
    page->verticalScrollBar()->setValue(top - 200);
    test::spin(50);
    const QPointer<QWidget> fixed = grid->fixedRows()->rowWidget(running);
    const QPointer<QWidget> moving = grid->movingRows()->rowWidget(running);
    ASSERT_TRUE(fixed && moving);
    ASSERT_TRUE(fixed->isVisible());
    EXPECT_EQ(shownPart(fixed).size(), fixed->size());
    const int scrolled = page->verticalScrollBar()->value();
    // Still under 30 after the scroll: widgets for the rows left behind do not pile up.
    EXPECT_LT(grid->fixedRows()->madeWidgets().size(), 30);

    world_->exec(QStringLiteral("UPDATE machine_sessions SET ended_at = ? WHERE id = 's40'"), {world_->now()});
    world_->exec(QStringLiteral("UPDATE machine_phases SET ended_at = ? WHERE id = 's40-p'"), {world_->now()});
    ASSERT_TRUE(test::spinUntil([&] { return grid->cellText(2 * running + 1, 2) != QStringLiteral(u"شغالة"); }));
    // The two updates are separate, and the text can change after the first. This gives a redraw
    // that is still pending the time to run before widgets and scroll position are compared.
    test::spin(30);
    EXPECT_EQ(grid->cellText(2 * running + 1, 0), QStringLiteral(u"كوكر 40"));
    EXPECT_EQ(grid->fixedRows()->rowWidget(running), fixed.data());
    EXPECT_EQ(grid->movingRows()->rowWidget(running), moving.data());
    EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(test::clippedTexts(screen), QStringList());
}

// A flagged session's icon in the theme's error colour; a settled mistake's icon and struck title in its
// outline colour.
TEST_F(DailySheetScreenTest, FlaggedAndExcludedRowsTakeTheErrorAndOutlineColours) {
    addDay();
    DailySheetScreen* screen = showSheet();
    const ColorScheme scheme = Styling::theme(screen).scheme();
    const auto iconHolds = [](ListRow* row, const QColor& colour) {
        const QImage icon = row->findChild<QLabel*>(QStringLiteral("ListRowIcon"))->pixmap().toImage();
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                // Only fully opaque pixels count, because the smoothed edges of an icon are partly
                // transparent and their colour may be rounded.
                const QColor at = icon.pixelColor(x, y);
                if (at.alpha() == 255 && at.rgb() == colour.rgb()) return true;
            }
        }
        return false;
    };
    ListRow* flagged = screen->findChild<ListRow*>(QStringLiteral("SessionTile_b"));
    ListRow* mistake = screen->findChild<ListRow*>(QStringLiteral("SessionTile_x"));
    // The ordinary session is the control: without it, an icon colour shared by all tiles would
    // pass.
    ListRow* plain = screen->findChild<ListRow*>(QStringLiteral("SessionTile_a"));
    ASSERT_TRUE(flagged && mistake && plain);
    EXPECT_TRUE(iconHolds(flagged, scheme.error));
    EXPECT_TRUE(iconHolds(mistake, scheme.outline));
    EXPECT_FALSE(iconHolds(plain, scheme.error));
    EXPECT_FALSE(iconHolds(plain, scheme.outline));
    QLabel* struck = mistake->findChild<QLabel*>(QStringLiteral("ListRowTitle"));
    // Style sheet fonts and colours are applied when a widget is polished. Forcing it here makes
    // the font and palette read below the styled ones.
    struck->ensurePolished();
    EXPECT_TRUE(struck->font().strikeOut());
    EXPECT_EQ(struck->palette().color(struck->foregroundRole()).rgb(), scheme.outline.rgb());
}

// Goes the whole way from the menu entry through the file dialog to the bytes on disk, then reads
// those bytes back.
TEST_F(DailySheetScreenTest, TheWorkbookHasTheTwoRightToLeftSheets) {
    addDay();
    DailySheetScreen* screen = showSheet();
    auto* menu = screen->findChild<ExportMenuButton*>();
    ASSERT_NE(menu, nullptr);
    QAction* excel = menu->menu()->findChild<QAction*>(QStringLiteral("ExcelEntry"));
    ASSERT_TRUE(test::spinUntil([&] { return excel->isEnabled(); }));
    excel->trigger();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            // The dialog is not handed to the test, so it is looked for among the application's
            // top-level windows until one is visible.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
            }
            return dialog != nullptr;
        },
        10000));
    const QString target = path(QStringLiteral("sheet.xlsx"));
    dialog->selectFile(target);
    // accept() is protected in QFileDialog. As a slot it can still be invoked by name, which
    // confirms the dialog as its save button would.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(test::spinUntil([&] { return host_->message().startsWith(QStringLiteral(u"تم الحفظ في: ")); }, 10000));
    // The saved path, isolated inside the message.
    const QString message = host_->message();
    // U+2066 opens a left-to-right isolate and U+2069 closes it, keeping the path readable within
    // Arabic text. The first section drops everything up to the opening mark, the second cuts at
    // the closing one.
    const QString saved = message.section(QChar(0x2066), 1).section(QChar(0x2069), 0, 0);
    EXPECT_TRUE(saved.endsWith(QStringLiteral(".xlsx")));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << host_->message().toStdString() << " vs " << target.toStdString();
    const QByteArray bytes = file.readAll();
    const QList<SourceTable> sheets = ExcelService::readTables(bytes);
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].name, QStringLiteral(u"الورقة \"ورقة اليوم\""));
    EXPECT_EQ(sheets[1].name, QStringLiteral(u"الورقة \"التشغيلات\""));
    // The direction is checked in the raw sheet XML inside the archive, where rightToLeft is an
    // attribute of the sheet view.
    const test::ZipReader zip(bytes);
    for (const QString& part : {QStringLiteral("xl/worksheets/sheet1.xml"), QStringLiteral("xl/worksheets/sheet2.xml")})
        EXPECT_TRUE(zip.read(part).contains("rightToLeft=\"1\"")) << part.toStdString();
}

TEST_F(DailySheetScreenTest, WithoutExportThereIsNoMenu) {
    // Access is set before the screen is built, because showSheet takes the container from world_.
    // The menu widget still exists without export access; what is hidden is its button, hence the
    // visibility check.
    open({QStringLiteral("core"), QStringLiteral("operations")});
    DailySheetScreen* screen = showSheet();
    EXPECT_FALSE(screen->findChild<ExportMenuButton*>()->button()->isVisible());
}

}  // namespace
}  // namespace tarvesk
