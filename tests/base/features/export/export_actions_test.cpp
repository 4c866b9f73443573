/*
 * Exercises the export menu and the Excel and picture exports from a small page, with a recording
 * delivery service in place of a real save dialog. `open` builds a container with the wanted
 * access and then a page over it; a test starts an export, spins the event loop until the returned
 * task is ready, and then reads the recorded call count, file name and bytes along with the text
 * in the message bar. The page uses the container, so it has to be closed before the container is
 * replaced or destroyed.
 */
#include "base/features/export/export_actions.h"

#include "base/core/state/provider_container.h"
#include "base/data/services/excel/excel_service.h"
#include "base/features/export/export_menu_button.h"
#include "base/features/export/file_delivery_service_provider.h"
#include "base/features/widgets/app_bar.h"
#include "base/features/widgets/message_bar_host.h"
#include "base/providers/session/session_values.h"
#include "tests/base/features/export/recording_delivery.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/screen_checks.h"

#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace tarvesk {
namespace {

// The saved message, the path isolated left to right.
QString savedText(const QString& path) {
    // U+2066 opens a left-to-right isolate and U+2069 closes it. Without them the slashes and
    // digits of the path could be reordered by the Arabic text around it.
    return QStringLiteral(u"تم الحفظ في: ") + QChar(0x2066) + path + QChar(0x2069);
}

ExportCell cell(const QString& text) {
    ExportCell c;
    c.text = text;
    return c;
}

// Each row has two cells to match the two headers. The row count is the one thing tests vary: 2
// for an ordinary sheet, thousands to make encoding slow or a picture too large.
ExportTable table(const QString& sheet, int rows = 2) {
    ExportTable t;
    t.sheetName = sheet;
    t.title = QStringLiteral(u"ورقة تشغيل الكوكرات");
    t.subtitle = QStringLiteral(u"الأحد 8/3/2026");
    t.headers = {QStringLiteral(u"الماكينة"), QStringLiteral(u"التشغيلة 1: البداية")};
    for (int i = 0; i < rows; ++i)
        t.rows.append({cell(QStringLiteral(u"كوكر %1").arg(i + 1)), cell(QStringLiteral("07:10"))});
    t.notes = {QStringLiteral(u"عدد التشغيلات: 1")};
    return t;
}

// A screen in a window with the shell's message bar host.
class Screen : public QWidget {
public:
    explicit Screen(ProviderContainer& container) {
        setObjectName(QStringLiteral("Page"));
        // A QWidget subclass does not paint a style sheet background by itself; this attribute
        // makes it do so, which matters for the saved pictures.
        setAttribute(Qt::WA_StyledBackground);
        // Owned by the page as its child, which is why no pointer is kept: `host()` finds it again
        // from the widget.
        new MessageBarHost(this);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        bar = new AppBar(QStringLiteral(u"ورقة اليوم"), this);
        column->addWidget(bar);
        column->addStretch();
        menu = new ExportMenuButton(container, {}, this);
        bar->addAction(menu);
    }
    // Empty when no message is showing, so a test can compare the text without checking for a bar
    // first.
    QString message() { return host()->current() ? host()->current()->text() : QString(); }
    MessageBarHost* host() { return MessageBarHost::of(this); }

    AppBar* bar;
    ExportMenuButton* menu;
};

class ExportActionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    // The old page is closed first, because assigning `container_` destroys the container which
    // that page's menu was built with.
    void open(QSet<QString> access) {
        screen_.reset();
        container_ = std::make_unique<ProviderContainer>(QList<Override>{
            accessProvider.overrideWithValue(std::move(access)),
            fileDeliveryServiceProvider.overrideWithValue(std::shared_ptr<FileDeliveryService>(delivery_)),
        });
        screen_ = std::make_unique<Screen>(*container_);
        screen_->resize(1024, 700);  // a laptop's window, so its dialogs are checked for fit
        screen_->show();
    }
    // Run before the members are destroyed, so the page closes while `dialogsFit_` still exists,
    // and the container goes after the page that uses it.
    void TearDown() override {
        screen_.reset();
        container_.reset();
    }

    QAction* entry(const char* name) { return screen_->menu->menu()->findChild<QAction*>(QString::fromLatin1(name)); }
    static bool progressShown() { return test::shownDialog<QDialog>(QStringLiteral("ProgressDialog")) != nullptr; }

    // Shared with the container's override, so the test reads the same object the export wrote to.
    std::shared_ptr<test::RecordingDelivery> delivery_ = std::make_shared<test::RecordingDelivery>();
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<Screen> screen_;
    test::DialogFitWatch dialogsFit_;  // every dialog a test opens keeps its buttons in the window
};

TEST_F(ExportActionsTest, WithoutExportThereIsNoMenuAtAll) {
    open({QStringLiteral("core"), QStringLiteral("trucks")});
    // The actions are set and the import is asked for, so the missing export access is the one
    // reason left for the menu to be hidden.
    screen_->menu->setActions({.onExcel = [] {}, .onImage = [] {}, .onImport = [] {}, .showImport = true});
    test::spin(10);
    EXPECT_FALSE(screen_->menu->button()->isVisible());
    // Hiding the button is not enough: the widget must also give up its width, or the app bar
    // would keep an empty gap.
    EXPECT_EQ(screen_->menu->width(), 0);
}

TEST_F(ExportActionsTest, TheMenuListsItsEntriesEnabledByTheirActions) {
    open(defaultAccess());
    EXPECT_TRUE(screen_->menu->button()->isVisible());
    EXPECT_EQ(screen_->menu->button()->toolTip(), QStringLiteral(u"تصدير ومشاركة"));

    // Reads the menu as a user would see it: hidden entries are left out and a separator becomes a
    // dash. A separator left behind by a hidden import entry would therefore show up in the list.
    const auto labels = [this] {
        QStringList texts;
        for (QAction* a : screen_->menu->menu()->actions()) {
            if (a->isVisible()) texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
        }
        return texts;
    };
    // While the data loads: both entries there, both disabled.
    EXPECT_EQ(labels(), (QStringList{QStringLiteral(u"تصدير Excel"), QStringLiteral(u"مشاركة كصورة")}));
    EXPECT_FALSE(entry("ExcelEntry")->isEnabled());
    EXPECT_FALSE(entry("ImageEntry")->isEnabled());

    int imported = 0;
    // An empty function disables its entry but leaves it in the menu, here the picture. The import
    // is different: `showImport` decides whether it and its separator appear.
    screen_->menu->setActions({.onExcel = [] {}, .onImage = {}, .onImport = [&] { ++imported; }, .showImport = true});
    EXPECT_EQ(labels(), (QStringList{QStringLiteral(u"تصدير Excel"), QStringLiteral(u"مشاركة كصورة"),
                                     QStringLiteral("—"), QStringLiteral(u"استيراد Excel / PDF")}));
    EXPECT_TRUE(entry("ExcelEntry")->isEnabled());
    EXPECT_FALSE(entry("ImageEntry")->isEnabled());
    entry("ImportEntry")->trigger();
    EXPECT_EQ(imported, 1);

    // The picture of the open menu over its screen.
    QMenu* menu = screen_->menu->menu();
    const QPoint below = screen_->menu->button()->mapToGlobal(QPoint(0, screen_->menu->button()->height()));
    // `popup` returns at once, where `exec` would block the test until the menu closed.
    menu->popup(below);
    test::spin(50);
    QPixmap picture = screen_->grab();
    {
        QPainter painter(&picture);
        // The menu is a window of its own and is missing from the page's grab, so it is painted in
        // afterwards, with its global position converted to the page's coordinates.
        painter.drawPixmap(screen_->mapFromGlobal(menu->pos()), menu->grab());
    }
    test::saveScreen(picture, QStringLiteral("export/export-menu.png"));
    menu->hide();
}

TEST_F(ExportActionsTest, ExcelShowsProgressThenTheSavedPathAndTheWorkbookReopens) {
    open(defaultAccess());
    bool sawProgress = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] { sawProgress = sawProgress || progressShown(); });
    // A timer of 0 ms fires whenever the event loop has handled its pending events, so even a
    // short-lived progress dialog is noticed.
    watcher.start(0);
    auto run = exportTablesAsExcel(screen_.get(), *container_, QStringLiteral(u"ورقة_التشغيل_2026-03-08"),
                                   {table(QStringLiteral(u"ورقة اليوم")), table(QStringLiteral(u"التشغيلات"))});
    // Checked before the event loop has run again: the dialog must already be up when the call
    // returns, not after the encoding has begun.
    EXPECT_TRUE(progressShown());
    ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }));
    EXPECT_TRUE(sawProgress);
    EXPECT_FALSE(progressShown());
    EXPECT_EQ(delivery_->name, QStringLiteral(u"ورقة_التشغيل_2026-03-08.xlsx"));
    EXPECT_EQ(screen_->message(), savedText(QStringLiteral(u"/home/plant/ورقة_التشغيل_2026-03-08.xlsx")));
    // The recorded bytes are read back with the application's own reader, which shows the workbook
    // is complete. The reader wraps each sheet's name in a word for "sheet" and quotes, hence the
    // longer names expected below.
    const QList<SourceTable> sheets = ExcelService::readTables(delivery_->bytes);
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0].name, QStringLiteral(u"الورقة \"ورقة اليوم\""));
    EXPECT_EQ(sheets[1].name, QStringLiteral(u"الورقة \"التشغيلات\""));
    test::saveScreen(screen_.get(), QStringLiteral("export/saved-message.png"));
}

TEST_F(ExportActionsTest, ACancelledSaveLeavesTheBarAsItWasAndAFileNameIsCleaned) {
    open(defaultAccess());
    delivery_->cancel = true;
    // Put up beforehand so there is something to lose: a cancelled save must neither replace this
    // message nor clear it.
    screen_->host()->showMessage(QStringLiteral(u"تم تحديث الجدول"));
    auto run = exportTablesAsExcel(screen_.get(), *container_, QStringLiteral(u"كشف/عميل: الأمل"),
                                   {table(QStringLiteral(u"كشف الخطة"))});
    ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }));
    EXPECT_EQ(delivery_->calls, 1);
    // The slash and the colon each become an underscore, while the space after the colon stays.
    EXPECT_EQ(delivery_->name, QStringLiteral(u"كشف_عميل_ الأمل.xlsx"));
    EXPECT_EQ(screen_->message(), QStringLiteral(u"تم تحديث الجدول"));
}

TEST_F(ExportActionsTest, AScreenClosedWhileEncodingGetsNoSaveDialog) {
    open(defaultAccess());
    // 20,000 rows keep the encoding busy long enough for the page to be gone before it ends.
    auto run =
        exportTablesAsExcel(screen_.get(), *container_, QStringLiteral("big"), {table(QStringLiteral("s"), 20000)});
    // Just the page is closed. The container stays, because the running export was given a
    // reference to it.
    screen_.reset();  // the user leaves while the workbook is being written
    ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }, 20000));
    // The task still has to finish, but with no page left it must end without asking where to
    // save.
    EXPECT_EQ(delivery_->calls, 0);
    EXPECT_FALSE(progressShown());
}

TEST_F(ExportActionsTest, ThePictureIsSavedAsPngAtTwiceItsNaturalSize) {
    open(defaultAccess());
    const ExportTable sheet = table(QStringLiteral(u"ورقة اليوم"));
    auto run = exportTableAsImage(screen_.get(), *container_, QStringLiteral(u"ورقة_التشغيل_2026-03-08"), sheet);
    ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }));
    EXPECT_EQ(delivery_->name, QStringLiteral(u"ورقة_التشغيل_2026-03-08.png"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(delivery_->bytes, "PNG"));
    // A natural size of 400 × 200 has to give a PNG of 800 × 400. The size is read from the
    // decoded bytes, so this checks the file and not the picture in memory.
    EXPECT_EQ(image.size(), TablePicture::naturalSize(sheet) * 2);
    EXPECT_EQ(screen_->message(), savedText(QStringLiteral(u"/home/plant/ورقة_التشغيل_2026-03-08.png")));
}

TEST_F(ExportActionsTest, APictureTooLargeIsReportedNotSaved) {
    open(defaultAccess());
    // 3,000 rows make the picture higher than the export accepts. The refusal must come before the
    // delivery service is called, so the user is not asked for a file name in vain.
    auto run = exportTableAsImage(screen_.get(), *container_, QStringLiteral("big"), table(QStringLiteral("s"), 3000));
    ASSERT_TRUE(test::spinUntil([&] { return run.isReady(); }));
    EXPECT_EQ(delivery_->calls, 0);
    EXPECT_EQ(screen_->message(), TablePicture::tooLargeMessage());
    EXPECT_TRUE(screen_->host()->current()->isFailure());
}

}  // namespace
}  // namespace tarvesk
