// The export menus of the weekly trucks screen and the plan statement screen, saved through a file
// delivery of the test's own and the workbooks read back.
#include "base/data/services/excel/excel_service.h"
#include "base/data/services/tables/truck_tables.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/export/table_picture.h"
#include "base/features/trucks/plan_statement_screen.h"
#include "base/providers/reference/reference_lists.h"
#include "tests/base/features/export/recording_delivery.h"
#include "tests/base/features/trucks/truck_screen_fixture.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace tarvesk {
namespace {

// The name under which readTables reports a worksheet: the word for sheet, then the worksheet's
// own name in quotes. The tests compare whole names, so the quotes matter.
QString sheet(const char* name) { return QStringLiteral(u"الورقة \"") + QString::fromUtf8(name) + u'"'; }

// A test plants its rows, opens the session with openWithDelivery, shows a screen and then works
// its menu through choose. What was saved is read from delivery_, which holds the name and bytes
// checked after each save.
class TruckExportsTest : public test::TruckScreenFixture {
protected:
    void SetUp() override {
        TruckScreenFixture::SetUp();
        // Planted ahead of any truck, since the trucks of the tests refer to status ids such as
        // s-done and s-new.
        plantStatuses();
    }

    // Rights as openAs gives them, the saves going to the recording delivery.
    void openWithDelivery(bool prices) {
        // Without this override a save would not reach delivery_, its call count would stay put
        // and choose would wait until its time runs out.
        openAs(false, prices,
               {fileDeliveryServiceProvider.overrideWithValue(std::shared_ptr<FileDeliveryService>(delivery_))});
    }

    // The menu as the user sees it: hidden actions are left out and a separator becomes a dash, so
    // one list comparison covers texts, order and grouping.
    static QStringList labels(ExportMenuButton* menu) {
        QStringList texts;
        for (QAction* a : menu->menu()->actions()) {
            if (a->isVisible()) texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
        }
        return texts;
    }
    // Finds an action by its object name, not its text. An unknown name gives null, which the
    // callers do not check for.
    static QAction* entry(ExportMenuButton* menu, const char* name) {
        return menu->menu()->findChild<QAction*>(QString::fromLatin1(name));
    }
    // Chooses the entry as a user does and waits for its save.
    bool choose(ExportMenuButton* menu, const char* name) {
        // The count is taken before the trigger and compared with afterwards, so a second save in
        // the same test is not mistaken for the first. The result is false when no save arrives
        // within 20 seconds.
        const int before = delivery_->calls;
        entry(menu, name)->trigger();
        return test::spinUntil([&] { return delivery_->calls > before; }, 20000);
    }
    // The menu opened under its button, over the window.
    void savePictureWithMenu(ExportMenuButton* menu, const QString& name) {
        QMenu* popup = menu->menu();
        popup->popup(menu->button()->mapToGlobal(QPoint(0, menu->button()->height())));
        test::spin(50);
        // A popup menu is a window of its own and is not part of the grab of window_, so it is
        // grabbed separately and painted in at its place.
        QPixmap picture = window_->grab();
        {
            // The inner scope ends the painter before the pixmap is handed on to be saved.
            QPainter painter(&picture);
            painter.drawPixmap(window_->mapFromGlobal(popup->pos()), popup->grab());
        }
        popup->hide();
        test::saveScreen(picture, name);
    }

    // Shared with the provider override, so the test can still read the saved file through its own
    // pointer.
    std::shared_ptr<test::RecordingDelivery> delivery_ = std::make_shared<test::RecordingDelivery>();
};

TEST_F(TruckExportsTest, TheTrucksMenuSavesTheWeeksWorkbookAndPictureAndOffersTheImport) {
    const QString mill = client(QString::fromUtf8("مطحن النور"), 1);
    // Both days lie in the week that starts on 2026-03-06, the date that the names of the saved
    // files carry below.
    truck(mill, "2026-03-08", "s-done", 12.0, 1);
    truck(mill, "2026-03-11", "s-new", QVariant(), 2);
    openWithDelivery(false);
    TruckMatrixScreen* screen = showScreen();
    ExportMenuButton* menu = screen->exportMenu();
    ASSERT_TRUE(menu->button()->isVisible());
    // The button can be visible before the week's trucks have loaded, so the test waits for the
    // entry itself to become enabled.
    ASSERT_TRUE(test::spinUntil([&] { return entry(menu, "ExcelEntry")->isEnabled(); }));
    EXPECT_EQ(labels(menu), (QStringList{QString::fromUtf8("تصدير Excel"), QString::fromUtf8("مشاركة كصورة"),
                                         QStringLiteral("—"), QString::fromUtf8("استيراد Excel / PDF")}));
    EXPECT_TRUE(entry(menu, "ImageEntry")->isEnabled());
    EXPECT_TRUE(entry(menu, "ImportEntry")->isEnabled());
    savePictureWithMenu(menu, QStringLiteral("trucks/week-export-menu.png"));

    ASSERT_TRUE(choose(menu, "ExcelEntry"));
    EXPECT_EQ(delivery_->name, QString::fromUtf8("جدول_التوريد_2026-03-06.xlsx"));
    const QList<SourceTable> sheets = ExcelService::readTables(delivery_->bytes);
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].name, sheet("جدول التوريد"));
    EXPECT_EQ(sheets[1].name, sheet("البيانات"));
    // The message is waited for separately: choose returns as soon as the delivery has been
    // called, which may be before the screen reports the save.
    ASSERT_TRUE(test::spinUntil([&] { return messageText().startsWith(QString::fromUtf8("تم الحفظ في: ")); }));

    ASSERT_TRUE(choose(menu, "ImageEntry"));
    EXPECT_EQ(delivery_->name, QString::fromUtf8("جدول_التوريد_2026-03-06.png"));
    QImage picture;
    // Decoding the bytes as PNG checks the content, not just the file's extension.
    EXPECT_TRUE(picture.loadFromData(delivery_->bytes, "PNG"));
}

TEST_F(TruckExportsTest, WithoutExportNeitherScreenHasTheMenuNorTheImport) {
    const QString mill = client(QString::fromUtf8("مطحن النور"), 1);
    plan(mill, "tons", 100, "2026-01-01");
    truck(mill, "2026-03-08", "s-done", 12.0, 1);
    // The access set is given in full and has no export right. Being allowed to manage trucks must
    // not bring the menu back, nor the import entry in it.
    open({accessProvider.overrideWithValue(
              QSet<QString>{QStringLiteral("core"), QStringLiteral("trucks"), QStringLiteral("manage")}),
          fileDeliveryServiceProvider.overrideWithValue(std::shared_ptr<FileDeliveryService>(delivery_))});
    TruckMatrixScreen* trucks = showScreen();
    EXPECT_FALSE(trucks->exportMenu()->button()->isVisible());
    // The menu widget still exists, so both its hidden button and its width are checked: at zero
    // width it leaves no gap in the header.
    EXPECT_EQ(trucks->exportMenu()->width(), 0);

    const ClientPlan plan = test::await(container().future(clientPlansProvider)).first();
    PlanStatementScreen* statement = showInWindow({720, 600}, [&](QWidget* parent) {
        return new PlanStatementScreen(Client{mill, QString::fromUtf8("مطحن النور"), 1, true}, plan, parent);
    });
    // The plan runs from January but the only truck is in March, so a single period is expected:
    // months without trucks are not listed.
    ASSERT_TRUE(test::spinUntil([&] { return statement->shown().size() == 1; }));
    EXPECT_FALSE(statement->exportMenu()->button()->isVisible());
    EXPECT_EQ(statement->exportMenu()->width(), 0);
}

class PlanStatementExportsTest : public TruckExportsTest {
protected:
    void SetUp() override {
        TruckExportsTest::SetUp();
        // A name with a path separator, and three monthly periods with trucks.
        clientId_ = client(QString::fromUtf8("أ/ب"), 1);
        plan(clientId_, "tons", 100, "2026-01-01");
        truck(clientId_, "2026-01-05", "s-done", 30.0, 1);
        truck(clientId_, "2026-02-03", "s-done", 25.0, 2);
        // This truck and the next fall in the same March period, so four trucks make three
        // periods. Neither has a weight.
        truck(clientId_, "2026-03-02", "s-done", QVariant(), 3);
        truck(clientId_, "2026-03-11", "s-new", QVariant(), 4);
    }

    // Waits for the given number of periods, then spins briefly so that pending layout is done. It
    // uses EXPECT because an ASSERT cannot be used in a function that returns a value.
    PlanStatementScreen* showStatement(int periods) {
        const ClientPlan plan = test::await(container().future(clientPlansProvider)).first();
        PlanStatementScreen* screen = showInWindow({720, 1000}, [&](QWidget* parent) {
            return new PlanStatementScreen(Client{clientId_, QString::fromUtf8("أ/ب"), 1, true}, plan, parent);
        });
        EXPECT_TRUE(test::spinUntil([&] { return screen->shown().size() == periods; }));
        test::spin(30);
        return screen;
    }

    QString clientId_;
};

TEST_F(PlanStatementExportsTest, TheWorkbookHasASheetPerPeriodUnderASafeFileName) {
    openWithDelivery(true);
    PlanStatementScreen* screen = showStatement(3);
    ExportMenuButton* menu = screen->exportMenu();
    ASSERT_TRUE(menu->button()->isVisible());
    // No separator and no import here: importing belongs to the weekly trucks screen.
    EXPECT_EQ(labels(menu), (QStringList{QString::fromUtf8("تصدير Excel"), QString::fromUtf8("مشاركة كصورة")}));
    EXPECT_TRUE(entry(menu, "ExcelEntry")->isEnabled());
    EXPECT_TRUE(entry(menu, "ImageEntry")->isEnabled());

    ASSERT_TRUE(choose(menu, "ExcelEntry"));
    // The slash of the client's name would make a folder of it.
    EXPECT_EQ(delivery_->name, QString::fromUtf8("كشف أ_ب 2026-03-01.xlsx"));
    const QList<SourceTable> sheets = ExcelService::readTables(delivery_->bytes);
    ASSERT_EQ(sheets.size(), 3);
    // Sheets run from the newest period to the oldest, while the numbers count from the oldest:
    // period 3 is March and period 1 is January. The date in the file name is the start of the
    // newest one.
    EXPECT_EQ(sheets[0].name, sheet("الفترة 3"));
    EXPECT_EQ(sheets[1].name, sheet("الفترة 2"));
    EXPECT_EQ(sheets[2].name, sheet("الفترة 1"));

    ASSERT_TRUE(choose(menu, "ImageEntry"));
    EXPECT_EQ(delivery_->name, QString::fromUtf8("كشف أ_ب 2026-03-01.png"));
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(delivery_->bytes, "PNG"));
    // The newest period alone, with the price columns of a price viewer.
    const ExportTable newest =
        TruckTables::planStatementTable(screen->shown().first(), Client{clientId_, QString::fromUtf8("أ/ب"), 1, true},
                                        container().read(planBookProvider).value().statuses, true);
    // The picture is drawn at twice the table's natural size. Comparing sizes shows which table
    // was drawn without comparing pixels.
    EXPECT_EQ(picture.size(), TablePicture::naturalSize(newest) * 2);
}

// A status renamed and recoloured while the statement is open: the lines, their badges and the workbook
// all show the new name and colour, though no figure changed.
TEST_F(PlanStatementExportsTest, ARenamedStatusReachesTheLinesAndTheWorkbook) {
    openWithDelivery(false);
    PlanStatementScreen* screen = showStatement(3);
    const QString renamed = QString::fromUtf8("وصلت المخزن");
    const QColor colour(0x6A, 0x1B, 0x9A);
    // Joins the titles into one text, so contains() on it is a substring search. Lines hidden
    // within the window are skipped.
    const auto lineTitles = [&] {
        QStringList titles;
        for (QLabel* title : window_->findChildren<QLabel*>(QStringLiteral("ListRowTitle"))) {
            if (title->isVisibleTo(window_.get())) titles << title->text();
        }
        return titles.join(u'|');
    };
    // The fill of each badge, sampled between its top and its number.
    const auto badgeFills = [&] {
        QList<QRgb> fills;
        for (QLabel* badge : window_->findChildren<QLabel*>(QStringLiteral("LineBadge"))) {
            if (!badge->isVisibleTo(window_.get())) continue;
            const QImage picture = badge->pixmap().toImage();
            // Halfway across and a fifth of the way down, which misses the number in the middle.
            // rgb() leaves out transparency here and in the expected colour, so the two can be
            // compared.
            fills << picture.pixelColor(picture.width() / 2, picture.height() / 5).rgb();
        }
        return fills;
    };
    // The old name must be on screen first, otherwise the wait after the update would not prove
    // that an open statement changed.
    ASSERT_TRUE(test::spinUntil([&] { return lineTitles().contains(QString::fromUtf8("تم")); }));

    // The test only changes the row and invalidates no provider itself, so the open statement has
    // to follow the change.
    exec("UPDATE delivery_statuses SET name_ar = ?, color = ? WHERE id = 's-done'", {renamed, colour.name()});
    ASSERT_TRUE(test::spinUntil([&] { return lineTitles().contains(renamed); })) << lineTitles().toStdString();
    EXPECT_EQ(screen->shown().size(), 3);
    test::spin(30);
    EXPECT_TRUE(badgeFills().contains(colour.rgb()));

    ASSERT_TRUE(choose(screen->exportMenu(), "ExcelEntry"));
    QStringList cells;
    for (const SourceTable& sheet : ExcelService::readTables(delivery_->bytes)) {
        for (const SourceRow& row : sheet.rows) {
            for (const SourceCell& cell : row) {
                // A cell holds one of several types. Only texts are gathered, as the status name
                // can only be among them.
                if (const auto* text = std::get_if<QString>(&cell)) cells << *text;
            }
        }
    }
    EXPECT_TRUE(cells.contains(renamed)) << cells.join(u'|').toStdString();
    // On a list, contains() compares whole cells, so a longer text that happens to include the old
    // word would not fail this.
    EXPECT_FALSE(cells.contains(QString::fromUtf8("تم")));
}

TEST_F(PlanStatementExportsTest, ASinglePeriodHasTheDefaultSheetNameAndNoTrucksLeaveTheEntriesDisabled) {
    // Dates are stored as year-month-day text, which sorts in date order, so this removes the
    // January and February trucks and leaves the two of March.
    exec("DELETE FROM deliveries WHERE scheduled_date < '2026-03-01'");
    openWithDelivery(false);
    ExportMenuButton* menu = showStatement(1)->exportMenu();
    ASSERT_TRUE(choose(menu, "ExcelEntry"));
    const QList<SourceTable> sheets = ExcelService::readTables(delivery_->bytes);
    ASSERT_EQ(sheets.size(), 1);
    // With one period the sheet is named after the statement, not numbered as period 1.
    EXPECT_EQ(sheets[0].name, sheet("كشف الخطة"));

    exec("DELETE FROM deliveries");
    // After this delete the test asks for a reload itself, then waits for the empty notice before
    // it looks at the entries.
    container().invalidate(planBookProvider);
    ASSERT_TRUE(test::spinUntil([&] { return !window_->findChildren<QLabel*>("StatementEmpty").isEmpty(); }));
    // The menu of the same open screen must follow the data: its entries were usable a moment ago
    // and are now disabled.
    EXPECT_FALSE(entry(menu, "ExcelEntry")->isEnabled());
    EXPECT_FALSE(entry(menu, "ImageEntry")->isEnabled());
}

}  // namespace
}  // namespace tarvesk
