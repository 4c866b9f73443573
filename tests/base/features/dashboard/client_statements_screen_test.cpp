/*
 * Checks the client statements screen against the fixture's database, from its cards and controls
 * to the files it exports. Tests of the screen call openStatements(), which takes any provider
 * overrides, then showStatements(), and wait for the cards before reading them. They change rows
 * by SQL or the range through its provider, and spin the event loop until the widgets follow.
 * Exports land in delivery_, whose bytes are read back as a workbook or a picture. The sheet name
 * test needs no screen and calls the table builder directly.
 */
#include "base/core/utils/fmt.h"
#include "base/data/services/excel/excel_service.h"
#include "base/data/services/tables/account_tables.h"
#include "base/features/export/table_picture.h"
#include "base/features/widgets/date_picker.h"
#include "base/providers/dashboard/client_account_providers.h"
#include "base/providers/reference/reference_dao_provider.h"
#include "tests/base/features/dashboard/statements_fixture.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <QComboBox>
#include <QImage>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <chrono>

#include <stdexcept>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// The reader gives a sheet's name inside this wording and quotes, so expected names are wrapped
// the same way.
QString sheet(const QString& name) { return QStringLiteral(u"الورقة \"") + name + u'"'; }

// The texts of a sheet's rows, empty cells as "", dates as ISO days.
QStringList sheetRows(const SourceTable& table) {
    QStringList rows;
    for (const SourceRow& row : table.rows) {
        QStringList cells;
        for (const SourceCell& cell : row) {
            // A cell with neither text nor a date still adds an empty string, so later columns
            // keep their places in the joined row.
            if (const auto* text = std::get_if<QString>(&cell))
                cells << *text;
            else if (const auto* at = std::get_if<QDateTime>(&cell))
                cells << at->date().toString(Qt::ISODate);
            else
                cells << QString();
        }
        rows << cells.join(u'|');
    }
    return rows;
}

class ClientStatementsScreenTest : public test::StatementsFixture {
protected:
    // Takes the plan's label from the provider, so the expected texts follow whatever the plan is
    // called. The first account must have a plan, since first() may not be called on an empty
    // list.
    QString millPlanLabel() {
        return test::await(container().future(clientAccountsProvider)).first().plans().first().label;
    }
};

TEST_F(ClientStatementsScreenTest, EachClientHasACardWithItsDaysBalanceAndWarnings) {
    // A data access that takes a while, so that the first load can be seen.
    openStatements({referenceDaoProvider.overrideWith([this](Ref&) {
        AppDatabase db(*db_);
        // db is captured by value because this coroutine runs after the override's function has
        // returned. Its 200 ms wait outlasts the 20 ms spin below, so the loading state is still
        // there to be checked.
        return std::make_shared<ReferenceDao>([db]() -> QCoro::Task<AppDatabase> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(200));
            co_return db;
        });
    })});
    showStatements();
    test::spin(20);
    // Before the first load: the spinner, and nothing to export.
    EXPECT_FALSE(visible<QWidget>("Loading").isEmpty());
    // The menu entries exist from the start and are only disabled, so they can be looked up before
    // any data is there.
    EXPECT_FALSE(entry(statements_->exportMenu(), "ExcelEntry")->isEnabled());
    EXPECT_FALSE(entry(statements_->exportMenu(), "ImageEntry")->isEnabled());

    ASSERT_TRUE(cardsShown(2));
    const QString label = millPlanLabel();
    const QList<QWidget*> cards = visible<QWidget>("AccountCard");
    EXPECT_EQ(labelText(cards[0], "AccountClient"), QString::fromUtf8("مطحن النور"));
    EXPECT_EQ(labelText(cards[0], "AccountValue"), QString::fromUtf8("11,300 جنيه"));
    EXPECT_EQ(labelText(cards[0], "AccountFigures"), QString::fromUtf8("4 عربية · 37 طن"));
    EXPECT_EQ(labelText(cards[0], "PlanTotal"), label + QString::fromUtf8(": 4 عربية · 37 طن · 11,300 جنيه"));
    // A row reads day, trucks, tons, plan, price, value, balance. On 4 March 17 tons at 300 make
    // 5,100, and with the 6,200 of 2 March the balance is 11,300. A day with several prices shows
    // a word in place of the price, and the star marks tons that include an estimate.
    EXPECT_EQ(dayRows(cards[0]),
              (QStringList{QString::fromUtf8("اثنين 2/3|2|20|") + label + QString::fromUtf8("|متعدد|6,200|6,200"),
                           QString::fromUtf8("أربعاء 4/3|2|17*|") + label + QString::fromUtf8("|300|5,100|11,300")}));
    EXPECT_EQ(labelText(cards[0], "EstimatedNote"),
              QString::fromUtf8("* فيها عربيات بلا وزن محسوبة بالحمولة المعتادة."));
    // A note that does not apply reads as an empty text.
    EXPECT_EQ(labelText(cards[0], "UnpricedNote"), QString());

    // A truck without a price counts in trucks and tons but adds 0 to the value, and its price is
    // a dash. The card's total says how many such trucks there are.
    EXPECT_EQ(dayRows(cards[1]), QStringList{QString::fromUtf8("خميس 5/3|1|4|بدون خطة|—|0|0")});
    EXPECT_EQ(labelText(cards[1], "PlanTotal"), QString::fromUtf8("بدون خطة: 1 عربية · 4 طن · 0 جنيه · 1 بلا سعر"));
    EXPECT_EQ(labelText(cards[1], "UnpricedNote"), QString::fromUtf8("1 عربية بلا سعر خارج القيمة"));
    EXPECT_EQ(labelText(cards[1], "EstimatedNote"), QString());

    // Two clients: a workbook, but no picture.
    ExportMenuButton* menu = statements_->exportMenu();
    EXPECT_TRUE(entry(menu, "ExcelEntry")->isEnabled());
    EXPECT_FALSE(entry(menu, "ImageEntry")->isEnabled());
}

TEST_F(ClientStatementsScreenTest, TheWorkbookHasASheetPerClientWithItsFigures) {
    openStatements();
    showStatements();
    ASSERT_TRUE(cardsShown(2));
    const QString label = millPlanLabel();
    ASSERT_TRUE(choose(statements_->exportMenu(), "ExcelEntry"));
    // The file is named after the first and last day of the range, not after the day of the
    // export.
    EXPECT_EQ(delivery_->name, QString::fromUtf8("كشوف_العملاء_2026-03-01_2026-03-31.xlsx"));

    const QList<SourceTable> sheets = ExcelService::readTables(delivery_->bytes);
    ASSERT_EQ(sheets.size(), 2);
    // The number before the name is the client's place in the order, counted from 1.
    EXPECT_EQ(sheets[0].name, sheet(QString::fromUtf8("1 مطحن النور")));
    EXPECT_EQ(sheets[1].name, sheet(QString::fromUtf8("2 مخبز الأمل")));
    // The sheet holds the same figures as the card in a plainer form: 6200 without a separator,
    // and 17 without its star.
    const QStringList mill = sheetRows(sheets[0]);
    EXPECT_TRUE(
        mill.contains(QString::fromUtf8("2026-03-02|2|20|") + label + QString::fromUtf8("|أكثر من سعر|6200|6200")))
        << mill.join(u'\n').toStdString();
    EXPECT_TRUE(mill.contains(QString::fromUtf8("2026-03-04|2|17|") + label + QString::fromUtf8("|300|5100|11300")))
        << mill.join(u'\n').toStdString();
    // The total line is text and not figures, so it keeps the separator in 11,300.
    EXPECT_TRUE(mill.contains(QString::fromUtf8("الإجمالي: 4 عربية · 37 طن · 11,300 جنيه")));
    const QStringList bakery = sheetRows(sheets[1]);
    EXPECT_TRUE(bakery.contains(QString::fromUtf8("2026-03-05|1|4|بدون خطة|—|0|0")))
        << bakery.join(u'\n').toStdString();
    // The message can come after the file has been delivered, so it is waited for.
    ASSERT_TRUE(test::spinUntil([&] { return messageText().startsWith(QString::fromUtf8("تم الحفظ في: ")); }));
}

TEST_F(ClientStatementsScreenTest, OneChosenClientCanBeSavedAsAPictureAndIsDroppedWhenDeleted) {
    openStatements();
    showStatements();
    ASSERT_TRUE(cardsShown(2));
    auto* chooser = test::child<QComboBox>(statements_, "ClientChooser");
    // The entry for all clients comes first, so client n is at index n: the mill at 1, the bakery
    // at 2.
    ASSERT_EQ(chooser->count(), 3);
    EXPECT_EQ(chooser->itemText(0), QString::fromUtf8("كل العملاء"));
    EXPECT_EQ(chooser->itemText(1), QString::fromUtf8("مطحن النور"));
    EXPECT_EQ(chooser->itemText(2), QString::fromUtf8("مخبز الأمل"));
    EXPECT_EQ(chooser->currentIndex(), 0);

    chooser->setCurrentIndex(2);
    // setCurrentIndex() does not emit activated(), which Qt sends only when the user picks an
    // entry, so the test sends it itself.
    emit chooser->activated(2);  // as the user's choice
    // The name is checked with the count, so that a single card of the wrong client does not pass.
    ASSERT_TRUE(test::spinUntil([&] {
        const QList<QWidget*> cards = visible<QWidget>("AccountCard");
        return cards.size() == 1 && labelText(cards[0], "AccountClient") == QString::fromUtf8("مخبز الأمل");
    }));
    ExportMenuButton* menu = statements_->exportMenu();
    ASSERT_TRUE(test::spinUntil([&] { return entry(menu, "ImageEntry")->isEnabled(); }));
    EXPECT_TRUE(entry(menu, "ExcelEntry")->isEnabled());
    ASSERT_TRUE(choose(menu, "ImageEntry"));
    EXPECT_EQ(delivery_->name, QString::fromUtf8("كشوف_العملاء_2026-03-01_2026-03-31.png"));
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(delivery_->bytes, "PNG"));
    // With a client chosen the provider holds that account alone, so the first one is the bakery.
    const ClientAccount bakery = test::await(container().future(clientAccountsProvider)).first();
    // The picture has twice the table's natural size in each direction: a table of 400 by 300
    // would give 800 by 600.
    EXPECT_EQ(picture.size(), TablePicture::naturalSize(AccountTables::clientAccountTable(bakery)) * 2);

    // The chosen client is deleted: the chooser and the statements go back to all clients.
    exec("UPDATE clients SET deleted_at = 1 WHERE id = ?", {bakery_});
    // The entry for all clients and the mill are left.
    ASSERT_TRUE(test::spinUntil([&] { return chooser->count() == 2; }));
    EXPECT_EQ(chooser->currentText(), QString::fromUtf8("كل العملاء"));
    // The one card now comes from showing all clients, of whom only the mill remains. A choice
    // still held on the deleted bakery would leave the page empty.
    ASSERT_TRUE(test::spinUntil([&] {
        const QList<QWidget*> cards = visible<QWidget>("AccountCard");
        return cards.size() == 1 && labelText(cards[0], "AccountClient") == QString::fromUtf8("مطحن النور");
    }));
    EXPECT_TRUE(visible<QWidget>("EmptyText").isEmpty());
}

TEST_F(ClientStatementsScreenTest, TheChipsSetWholeMonthsAndTheRangePickerStartsOnTheRange) {
    openStatements();
    showStatements();
    ASSERT_TRUE(cardsShown(2));
    auto* rangeChip = test::child<QPushButton>(statements_, "RangeChip");
    EXPECT_EQ(rangeChip->text(), Fmt::range(QDate(2026, 3, 1), QDate(2026, 3, 31)));

    // The month chips follow the device's own calendar.
    const QDate today = QDate::currentDate();
    test::child<QPushButton>(statements_, "LastMonthChip")->click();
    // The second argument counts months back, so 1 is the month before today's and 0 is today's
    // own.
    EXPECT_EQ(container().read(accountRangeProvider), AccountRangeNotifier::month(today, 1));
    const DayRange last = AccountRangeNotifier::month(today, 1);
    EXPECT_EQ(rangeChip->text(), Fmt::range(last.first, last.last));
    test::child<QPushButton>(statements_, "ThisMonthChip")->click();
    EXPECT_EQ(container().read(accountRangeProvider), AccountRangeNotifier::month(today, 0));

    // These days leave out the mill's trucks, which are on 2 and 4 March, and match neither month
    // chip.
    container().read(accountRangeProvider.notifier())->set(DayRange{QDate(2026, 3, 5), QDate(2026, 3, 9)});
    rangeChip->click();
    // The dialog is found by its object name; the cast gives null if it is of another type.
    auto* picker = qobject_cast<DateRangePickerDialog*>(waitDialog(QStringLiteral("DateRangePicker")));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selected(), (DateRange{QDate(2026, 3, 5), QDate(2026, 3, 9)}));
    // Leaving the picker without accepting must not touch the range, even though it opened with
    // that range selected.
    picker->reject();
    test::spin(20);
    EXPECT_EQ(container().read(accountRangeProvider), (DayRange{QDate(2026, 3, 5), QDate(2026, 3, 9)}));
    // Only the bakery's 5 March lies in it.
    ASSERT_TRUE(cardsShown(1));
}

TEST_F(ClientStatementsScreenTest, AFailedLoadShowsItsErrorAndKeepsTheControls) {
    const bool failing = true;
    openStatements({referenceDaoProvider.overrideWith([this, &failing](Ref&) {
        AppDatabase db(*db_);
        return std::make_shared<ReferenceDao>([db, &failing]() -> QCoro::Task<AppDatabase> {
            // Thrown inside the coroutine, the error reaches whoever awaits the database, not the
            // code that creates the dao. The co_return after it is what makes the lambda a
            // coroutine.
            if (failing) throw std::runtime_error("disk went away");
            co_return db;
        });
    })});
    showStatements();
    ASSERT_TRUE(test::spinUntil([&] { return !visible<QWidget>("LoadError").isEmpty(); }));
    const QString text = test::child<QLabel>(statements_, "LoadErrorText")->text();
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("تعذر تحميل الكشوف: "))) << text.toStdString();
    // The user sees the screen's own wording, never the raw text of the exception.
    EXPECT_FALSE(text.contains(QStringLiteral("disk went away")));
    // The range and the client can still be changed after a failure, while there is nothing to
    // export.
    EXPECT_TRUE(test::child<QPushButton>(statements_, "ThisMonthChip")->isEnabled());
    EXPECT_TRUE(test::child<QComboBox>(statements_, "ClientChooser")->isEnabled());
    EXPECT_FALSE(entry(statements_->exportMenu(), "ExcelEntry")->isEnabled());
}

// 1,000 clients more, each with one loaded truck of 5 t in March: the page makes the cards in its view and
// a few either side, at the top and at the end; a truck weighed anew changes its card in place, and the
// page stays where it was.
TEST_F(ClientStatementsScreenTest, OnlyTheCardsInViewAreMadeAndAChangeKeepsThePlace) {
    // The ids, names and sort orders rise together: "many-0001" has order 11 and "many-1000" has
    // 1010, so client 1000 is the last card.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
         "INSERT INTO clients (id, name_ar, sort_order, active) SELECT printf('many-%04d', i), "
         "printf('عميل %04d', i), 10 + i, 1 FROM n");
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
         "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, status_changed_at, weight_tons, "
         "truck_plate, driver_name, notes, created_at) SELECT printf('truck-%04d', i), printf('many-%04d', i), "
         "'2026-03-03', 's-done', 0, 5, '', '', '', 100 + i FROM n");
    openStatements();
    showStatements();
    auto* list = window_->findChild<QListView*>(QStringLiteral("AccountCards"));
    ASSERT_NE(list, nullptr);
    // The 1,000 clients added here and the fixture's two. The model has a row for each of them,
    // whether or not a card widget has been made.
    ASSERT_TRUE(test::spinUntil([&] { return list->model() && list->model()->rowCount() == 1002; }));
    test::spin(50);
    const auto shownCards = [&] { return visible<QWidget>("AccountCard").size(); };
    EXPECT_GT(shownCards(), 1);
    EXPECT_LT(shownCards(), 30);

    QScrollBar* page = window_->findChild<QScrollArea*>(QStringLiteral("StatementsScroll"))->verticalScrollBar();
    // Looks only among visible cards, so it gives null for a client whose card is not made at the
    // moment.
    const auto cardOf = [&](const QString& name) -> QWidget* {
        for (QWidget* card : visible<QWidget>("AccountCard")) {
            if (labelText(card, "AccountClient") == name) return card;
        }
        return nullptr;
    };
    // The end moves as the cards made there tell their heights: scrolled to it again until it holds still.
    ASSERT_TRUE(test::spinUntil([&] {
        // Compared before scrolling again, so the wait ends only if the last scroll is still at
        // the end. If the maximum grew from 90,000 to 91,200 as cards were measured, the value is
        // short of it and another turn follows.
        const bool atEnd = page->value() == page->maximum();
        page->setValue(page->maximum());
        return atEnd && cardOf(QString::fromUtf8("عميل 1000")) != nullptr;
    }));
    EXPECT_TRUE(test::wholeInView(cardOf(QString::fromUtf8("عميل 1000"))));
    EXPECT_LT(shownCards(), 30);

    page->setValue(page->maximum() / 2);
    test::spin(50);
    QWidget* middle = window_->findChild<QScrollArea*>(QStringLiteral("StatementsScroll"))->viewport();
    QString name;
    int before = 0;
    for (QWidget* card : visible<QWidget>("AccountCard")) {
        const int y = card->mapTo(middle, QPoint(0, 0)).y();
        // Takes the first card whose top edge is inside the upper half of the view. One cut off at
        // the top has y of 0 or less and is passed over, so the position compared later is that of
        // an edge in sight.
        if (y > 0 && y < middle->height() / 2) {
            name = labelText(card, "AccountClient");
            before = y;
            break;
        }
    }
    // Also fails if no card was found, as the name is then empty and would give no digits for the
    // id below.
    ASSERT_TRUE(name.startsWith(QString::fromUtf8("عميل "))) << name.toStdString();
    const int scrolled = page->value();
    // Name and id share their last four digits, so the card of client 0500 belongs to "many-0500".
    // The new weight differs from the 5 tons set before, so the card's text has to change.
    exec("UPDATE deliveries SET weight_tons = 6 WHERE client_id = ?", {u"many-"_s + name.right(4)});
    // The card is looked up anew on each turn and checked for null, as it may be missing while the
    // list takes in the change.
    ASSERT_TRUE(test::spinUntil(
        [&] { return cardOf(name) && labelText(cardOf(name), "AccountFigures") == QString::fromUtf8("1 عربية · 6 طن"); }));
    test::spin(50);
    // The scroll value alone would not show a shift caused by cards above changing height, so the
    // card's own position is compared too.
    EXPECT_EQ(page->value(), scrolled);
    EXPECT_EQ(cardOf(name)->mapTo(middle, QPoint(0, 0)).y(), before);
}

// Sheet names go through the workbook's cleaner: at most 31 UTF-16 units, never inside a character.
TEST(ClientStatementsSheetNamesTest, NamesAreCutToTheWorkbooksLimitAtCharacterBoundaries) {
    const QString plain = QString(40, QChar(u'م'));
    QString marked;
    // Each of the 20 characters takes two UTF-16 units, 40 in all, so a cut at an odd place would
    // part a letter from its mark.
    for (int i = 0; i < 20; ++i) marked += QStringLiteral(u"سّ");  // a letter and its shadda: one character
    const auto account = [](const QString& name) {
        const DayRange march{QDate(2026, 3, 1), QDate(2026, 3, 31)};
        // An account without plans or trucks is enough, because only the client's name matters
        // here.
        return ClientAccount::build(Client{"c", name, 0, true}, {}, PlanLedger(), {}, march, StatusBook(), {});
    };
    const QList<ExportTable> tables = ClientStatementsScreen::workbookTables({account(plain), account(marked)});
    ASSERT_EQ(tables.size(), 2);
    // The number and its blank take 2 of the 31 units, which leaves 29 for the name.
    EXPECT_EQ(tables[0].sheetName, QStringLiteral("1 ") + plain.left(29));
    // 29 units would end after the fifteenth letter but before its mark, so the cut falls back to
    // 28, which is 14 whole characters. The sheet name then has 30 units.
    EXPECT_EQ(tables[1].sheetName, QStringLiteral("2 ") + marked.left(28));
    EXPECT_LE(tables[1].sheetName.size(), 31);
    // The limit is for the sheet's name only; the title inside the sheet keeps the whole client
    // name.
    EXPECT_EQ(tables[0].title, QStringLiteral(u"كشف حساب ") + plain);
}

}  // namespace
}  // namespace tarvesk
