/*
 * Works the week screen of trucks by clicks, taps and scrolling over a database, and checks both
 * the stored rows and the widgets shown. Most tests run in one order: plant clients, trucks and
 * plans, open the session with openAs, build the screen with showScreen, act, spin until the
 * database or the screen shows the result, then settle before the last checks, so that a late
 * second write would still be seen. The week runs from 6 to 12 March 2026 with today on the 11th,
 * and planted dates are placed around that day.
 */
#include "base/core/utils/fmt.h"
#include "base/features/trucks/truck_dialogs.h"
#include "base/features/trucks/truck_import_preview.h"
#include "base/features/widgets/elided_label.h"
#include "base/providers/trucks/truck_import_seams.h"
#include "tests/base/features/trucks/truck_screen_fixture.h"
#include "tests/support/list_place.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>

namespace tarvesk {
namespace {

// The two clients differ in their plan. farm_ has one in tons, so finishing a truck of its asks
// for the weight, while mill_ starts without a plan. The numbers 1 and 2 set the order of their
// columns.
class TruckMatrixScreenTest : public test::TruckScreenFixture {
protected:
    void SetUp() override {
        TruckScreenFixture::SetUp();
        plantStatuses();
        mill_ = client(QString::fromUtf8("مطحن النور"), 1);
        farm_ = client(QString::fromUtf8("مزرعة الهدى"), 2);
        plan(farm_, "tons", 100, "2026-03-01");
    }
    QString mill_;
    QString farm_;
};

TEST_F(TruckMatrixScreenTest, ADoubleClickOnAnEmptyCellAddsOneTruckWithTheInitialStatus) {
    // The first flag lets the user manage trucks, the second shows prices. Without prices an add
    // writes straight away and opens no dialog, so nothing on screen stands between the two
    // clicks.
    openAs(true, false);
    showScreen();
    QToolButton* add = cell(mill_, today)->addButton();
    ASSERT_TRUE(add->isVisible());
    doubleClick(add);
    ASSERT_TRUE(test::spinUntil([this] { return liveTrucks() == 1; }));
    // The count reaches 1 as soon as the first click's write lands. Settling gives a second truck
    // time to arrive before the recount.
    settle();
    EXPECT_EQ(liveTrucks(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM deliveries WHERE client_id = ? AND status_id = 's-new'", {mill_}), 1);
    // The cell now shows the truck itself.
    EXPECT_TRUE(cell(mill_, today)->chip()->isVisible());
    EXPECT_FALSE(cell(mill_, today)->addButton()->isVisible());
}

TEST_F(TruckMatrixScreenTest, ADoubleClickOnAnotherTruckInTheCellDialogAddsOne) {
    // Two trucks on one day make the cell show its many() face in place of a single chip, and a
    // tap on that face opens the dialog.
    truck(mill_, "2026-03-11", "s-new", QVariant(), 1);
    truck(mill_, "2026-03-11", "s-new", QVariant(), 2);
    openAs(true, false);
    showScreen();
    ASSERT_TRUE(cell(mill_, today)->many()->isVisible());
    tap(cell(mill_, today)->many()->face());
    QDialog* dialog = waitDialog("CellTrucksDialog");
    ASSERT_NE(dialog, nullptr);
    doubleClick(test::child<QPushButton>(dialog, "AnotherTruckButton"));
    ASSERT_TRUE(test::spinUntil([this] { return liveTrucks() == 3; }));
    settle();
    EXPECT_EQ(liveTrucks(), 3);
    // The dialog follows the week: three rows now.
    EXPECT_TRUE(test::spinUntil([&] { return dialog->findChildren<QWidget*>("CellTruckRow").size() == 3; }));
}

// A truck advanced inside the cell's dialog offers its undo in that dialog, where it can be pressed.
TEST_F(TruckMatrixScreenTest, TheUndoOfATruckAdvancedInTheCellDialogIsInThatDialog) {
    // This truck, planted with 1, has to be the first row of the dialog: the test taps the first
    // row and then waits on this id.
    const QString id = truck(mill_, "2026-03-11", "s-new", QVariant(), 1);
    truck(mill_, "2026-03-11", "s-new", QVariant(), 2);
    openAs(true, false);
    showScreen();
    tap(cell(mill_, today)->many()->face());
    QDialog* dialog = waitDialog("CellTrucksDialog");
    ASSERT_NE(dialog, nullptr);
    // Hidden row widgets are left out, so the count is of the trucks shown and not of the widgets
    // that exist.
    const auto rows = [&] {
        QList<QWidget*> shown;
        for (QWidget* row : dialog->findChildren<QWidget*>("CellTruckRow"))
            if (row->isVisible()) shown << row;
        return shown;
    };
    ASSERT_TRUE(test::spinUntil([&] { return rows().size() == 2; }));
    tap(rows().first()->findChild<TruckChip*>()->face());
    ASSERT_TRUE(test::spinUntil([&] { return truckRow(id).value(0) == "s-loading"; }));
    settle();
    QPushButton* undo = nullptr;
    // The condition also stores the button it finds. The search starts at the dialog, so a message
    // bar in the window behind it would not end the wait.
    ASSERT_TRUE(test::spinUntil([&] { return (undo = dialog->findChild<QPushButton*>("MessageBarAction")) != nullptr; }));
    EXPECT_TRUE(undo->isVisible());
    QTest::mouseClick(undo, Qt::LeftButton);
    EXPECT_TRUE(test::spinUntil([&] { return truckRow(id).value(0) == "s-new"; }));
}

// A truck advanced in the middle of a long cell's list leaves the list scrolled where it was, with the
// same truck under the pointer, so the next tap lands where the user aims.
TEST_F(TruckMatrixScreenTest, ATruckAdvancedInALongCellKeepsTheListsPlace) {
    QStringList ids;
    // Forty trucks in one cell make the list scroll, and the plates P100 to P139 each name one
    // truck.
    for (int i = 0; i < 40; ++i) {
        ids << truck(mill_, "2026-03-11", "s-new", QVariant(), 1 + i);
        exec("UPDATE deliveries SET truck_plate = ? WHERE id = ?", {QStringLiteral("P%1").arg(100 + i), ids.last()});
    }
    openAs(true, false);
    showScreen(QSize(1024, 700));
    tap(cell(mill_, today)->many()->face());
    QDialog* dialog = waitDialog("CellTrucksDialog");
    ASSERT_NE(dialog, nullptr);
    auto* list = test::child<QAbstractItemView>(dialog, "CellTrucksList");
    // With a maximum of 0 the halfway position would be 0 too, and a list that jumps back to its
    // top would pass unnoticed.
    ASSERT_TRUE(test::spinUntil([&] { return list->verticalScrollBar()->maximum() > 0; }));
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    // Gives the list time to lay out the rows at the new position before a widget is looked up
    // there.
    test::spin(50);
    const QPoint point(list->viewport()->width() / 2, list->viewport()->height() / 2);
    // childAt returns the innermost widget under the point, so the loop climbs its parents up to
    // the row.
    QWidget* row = list->viewport()->childAt(point);
    while (row != nullptr && row->objectName() != "CellTruckRow") row = row->parentWidget();
    ASSERT_NE(row, nullptr);
    auto* chip = row->findChild<TruckChip*>();
    const QString id = chip->truck().id;
    // Looks the row up afresh on each call, because another widget may stand at that point after
    // the change. The plate tells whether it is still the same truck.
    const auto plateUnder = [&] {
        QWidget* under = list->viewport()->childAt(point);
        while (under != nullptr && under->objectName() != "CellTruckRow") under = under->parentWidget();
        return under == nullptr ? QString() : under->findChild<TruckChip*>()->truck().truckPlate;
    };
    const QString plate = plateUnder();
    test::expectKeepsPlace(list, point, [&] { tap(chip->face()); },
                           [&] { return truckRow(id).value(0) == "s-loading"; }, "cell trucks");
    settle();
    EXPECT_EQ(plateUnder(), plate);
    // The maximum is read again here, so the check needs both the position and, but for rounding,
    // the scroll range to be unchanged.
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum() / 2);
}

TEST_F(TruckMatrixScreenTest, AFastDoubleTapOnAChipWritesOneStatusChange) {
    // A truck of mill_ is used because it has no tons plan, so no weight question could be what
    // stops the second tap.
    const QString id = truck(mill_, "2026-03-11", "s-new");
    openAs(true, false);
    showScreen();
    // Taken after the planting, so the difference counts the changes made by the taps alone.
    const qint64 before = queued();
    doubleClick(chipOf(mill_, today));
    ASSERT_TRUE(test::spinUntil([&] { return truckRow(id).value(0) == "s-loading"; }));
    settle();
    EXPECT_EQ(truckRow(id).value(0), "s-loading");
    EXPECT_EQ(queued() - before, 1);
    EXPECT_EQ(messageText(), QString::fromUtf8("الحالة الآن: جاري التحميل"));
}

TEST_F(TruckMatrixScreenTest, ATonsPlanAsksTheWeightWhichIsReadInArabicDigitsAndUndoRestoresStatusAndWeight) {
    // One step before s-done, so a tap would finish the truck, and the tons plan of farm_ asks for
    // a weight at that step.
    const QString id = truck(farm_, "2026-03-11", "s-loading");
    openAs(true, false);
    showScreen();
    tap(chipOf(farm_, today));
    QDialog* ask = waitDialog("WeightDialog");
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->windowTitle(), QString::fromUtf8("وزن الحمولة"));
    // Eight, the Arabic decimal separator and five, in Arabic-Indic digits, which have to be
    // stored as the number 8.5.
    test::child<QLineEdit>(ask, "WeightField")->setText(QString::fromUtf8("٨٫٥"));
    QTest::mouseClick(test::child<QPushButton>(ask, "SaveButton"), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return truckRow(id).value(0) == "s-done"; }));
    EXPECT_DOUBLE_EQ(truckRow(id).value(1).toDouble(), 8.5);
    settle();

    auto* undo = window_->findChild<QPushButton*>("MessageBarAction");
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QString::fromUtf8("تراجع"));
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return truckRow(id).value(0) == "s-loading"; }));
    // Read once, without waiting, as soon as the status is back, so the undo has to restore both
    // together. The weight was null before the tap.
    EXPECT_TRUE(truckRow(id).value(1).isNull());
}

TEST_F(TruckMatrixScreenTest, CancellingTheWeightQuestionWritesNothing) {
    const QString id = truck(farm_, "2026-03-11", "s-loading");
    openAs(true, false);
    showScreen();
    const qint64 before = queued();
    tap(chipOf(farm_, today));
    QDialog* ask = waitDialog("WeightDialog");
    ASSERT_NE(ask, nullptr);
    QTest::mouseClick(test::child<QPushButton>(ask, "CancelButton"), Qt::LeftButton);
    // Nothing signals a write that does not happen, so the event loop runs for a while before the
    // queue is compared.
    test::spin(100);
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(truckRow(id).value(0), "s-loading");
    // The truck can be tapped again once its question ended.
    tap(chipOf(farm_, today));
    EXPECT_NE(waitDialog("WeightDialog"), nullptr);
}

TEST_F(TruckMatrixScreenTest, ATapOnAFinalOrCancelledTruckShowsItsMessageAndWritesNothing) {
    const struct {
        const char* status;
        const char* message;
    } cases[] = {
        {"s-done", "تم تحميل العربية. اضغط مطولاً لتغيير حالتها."},
        {"s-cancel", "العربية ملغاة. اضغط مطولاً لتغيير حالتها."},
    };
    // The first case is planted today and the second tomorrow, in step with days[] below, so the
    // cell tapped in pass i holds the truck of cases[i].
    const QString first = truck(mill_, "2026-03-11", cases[0].status);
    const QString second = truck(mill_, "2026-03-12", cases[1].status);
    openAs(true, false);
    showScreen();
    const qint64 before = queued();
    const QDate days[] = {today, today.addDays(1)};
    for (int i = 0; i < 2; ++i) {
        tap(chipOf(mill_, days[i]));
        test::spin(50);
        EXPECT_EQ(messageText(), QString::fromUtf8(cases[i].message)) << cases[i].status;
    }
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(truckRow(first).value(0), "s-done");
    EXPECT_EQ(truckRow(second).value(0), "s-cancel");
}

TEST_F(TruckMatrixScreenTest, ATapWhileTheWeekReloadsWritesNothing) {
    const QString id = truck(mill_, "2026-03-11", "s-new");
    openAs(true, false);
    showScreen();
    const qint64 before = queued();
    TruckChipFace* face = chipOf(mill_, today);
    // Another write holds the database, so the week's reload waits for it.
    auto hold = [](WriteContext&) -> QCoro::Task<void> { co_await QCoro::sleepFor(std::chrono::milliseconds(400)); };
    // The 400 ms keep the reload waiting while the steps up to the tap are made. The lambda
    // captures nothing, so its coroutine does not depend on the moved object.
    auto held = db_->writeTransaction(std::move(hold));
    container().invalidate(truckWeekProvider);
    // Without this wait the tap could land before the reload begins and count as an ordinary one.
    ASSERT_TRUE(test::spinUntil([&] { return container().read(truckWeekProvider).isRefreshing(); }));
    test::spin(20);
    EXPECT_TRUE(screen_->table()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A QProgressBar whose minimum and maximum are both 0 shows as busy, without a percentage.
    EXPECT_TRUE(test::child<QProgressBar>(screen_, "ReloadBar")->maximum() == 0);
    tap(face);
    // The reload can't finish before this transaction ends, so the transaction is awaited first
    // and the screen settled after it.
    test::await(std::move(held));
    settle();
    EXPECT_EQ(queued(), before);
    EXPECT_EQ(truckRow(id).value(0), "s-new");
    EXPECT_FALSE(screen_->table()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(TruckMatrixScreenTest, AStatusChangeRemakesOnlyTheHeadingWhoseFiguresMoved) {
    // A plan counted in trucks asks for no weight, so one tap finishes the truck and moves the
    // figure to 1/10.
    plan(mill_, "trucks", 10, "2026-03-01");
    const QString id = truck(mill_, "2026-03-11", "s-loading");
    openAs(true, false);
    showScreen();
    // A heading may also hold plan labels that are hidden, so the visible one is picked; null
    // means that none is shown.
    const auto planLabel = [this](const QString& client) -> QLabel* {
        for (QLabel* label : screen_->table()->heading(client)->findChildren<QLabel*>("PlanLabel")) {
            if (label->isVisible()) return label;
        }
        return nullptr;
    };
    ASSERT_NE(planLabel(mill_), nullptr);
    ASSERT_NE(planLabel(farm_), nullptr);
    const QString millBefore = planLabel(mill_)->text();
    // QPointer turns null when its label is deleted, so a new label made at the same address can't
    // pass for the old one.
    const QPointer<QLabel> farmBefore = planLabel(farm_);
    tap(chipOf(mill_, today));
    ASSERT_TRUE(test::spinUntil([&] { return truckRow(id).value(0) == "s-done"; }));
    settle();
    ASSERT_NE(planLabel(mill_), nullptr);
    EXPECT_NE(planLabel(mill_)->text(), millBefore);
    EXPECT_TRUE(planLabel(mill_)->text().startsWith("1/10")) << planLabel(mill_)->text().toStdString();
    // The farm's figures did not move: its heading is the one drawn before.
    EXPECT_EQ(planLabel(farm_), farmBefore.data());
}

TEST_F(TruckMatrixScreenTest, ANewClientKeepsTheOtherClientsCellsWithWhatTheyShow) {
    const QString lone = truck(mill_, "2026-03-11", "s-new");
    truck(farm_, "2026-03-10", "s-new", 4.5);
    truck(farm_, "2026-03-10", "s-cancel", 3.0);
    openAs(true, false);
    showScreen();
    const QDate tuesday(2026, 3, 10);
    // Kept for comparison after the new client arrives: equal pointers mean the cells were moved
    // and not built again.
    const QPointer<WeekCell> millCell = cell(mill_, today);
    const QPointer<WeekCell> farmCell = cell(farm_, tuesday);
    // The cancelled truck's weight is left out; the open truck of a past day is late.
    const QString farmFigures = QString::fromUtf8("2 سيارات، 4.5 طن، بينها متأخر");
    // Both trucks are in the count of 2, but the weight reads 4.5 and not 4.5 + 3.0 = 7.5.
    EXPECT_EQ(farmCell->many()->face()->accessibleName(), farmFigures);

    // Order 0 sorts before mill_ with 1 and farm_ with 2, so both existing columns have to shift.
    const QString first = client(QString::fromUtf8("شركة الأمل"), 0);
    settle();
    ASSERT_NE(cell(first, today), nullptr);
    // isVisibleTo asks whether the button would show if the cell did, so the answer doesn't depend
    // on the widgets around the cell.
    EXPECT_TRUE(cell(first, today)->addButton()->isVisibleTo(cell(first, today)));
    EXPECT_EQ(cell(mill_, today), millCell.data());
    EXPECT_EQ(cell(farm_, tuesday), farmCell.data());
    EXPECT_EQ(cell(mill_, today)->chip()->truck().id, lone);
    EXPECT_TRUE(cell(mill_, today)->chip()->isVisibleTo(millCell));
    EXPECT_EQ(farmCell->many()->face()->accessibleName(), farmFigures);
    // The new client's column comes first, right to left: the kept columns moved over for it.
    screen_->table()->widget()->adjustSize();
    // x grows to the right, so the first column has the largest x, then mill_, then farm_. The
    // adjustSize above lets the layout place the columns before these positions are read.
    const int firstX = screen_->table()->heading(first)->x();
    EXPECT_GT(firstX, screen_->table()->heading(mill_)->x());
    EXPECT_GT(screen_->table()->heading(mill_)->x(), screen_->table()->heading(farm_)->x());
    EXPECT_EQ(cell(first, today)->x(), firstX);
    EXPECT_EQ(millCell->x(), screen_->table()->heading(mill_)->x());
}

TEST_F(TruckMatrixScreenTest, ASecondAddOnTheSameCellWhileItsDialogIsOpenIsIgnored) {
    openAs(true, true);  // a price viewer is asked for the new truck's price
    showScreen();
    QToolButton* add = cell(mill_, today)->addButton();
    QTest::mouseClick(add, Qt::LeftButton);
    QDialog* dialog = waitDialog("NewTruckDialog");
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(add, Qt::LeftButton);
    test::spin(50);
    // Looking one dialog up by name would not reveal a second, so the visible top-level windows of
    // that name are counted; each comparison adds 0 or 1.
    int open = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        open += widget->objectName() == "NewTruckDialog" && widget->isVisible();
    EXPECT_EQ(open, 1);
    QTest::mouseClick(test::child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([this] { return liveTrucks() == 1; }));
    settle();
    EXPECT_EQ(liveTrucks(), 1);
    EXPECT_EQ(test::shownDialog<QDialog>("NewTruckDialog"), nullptr);
}

// Truck details fit a laptop's window, buttons in view, and Enter in a field saves.
TEST_F(TruckMatrixScreenTest, DetailsFitTheWindowAndEnterInAFieldSaves) {
    const QString id = truck(mill_, "2026-03-11", "s-new");
    openAs(true, true);
    // The same session and truck serve all three sizes; showScreen is called again for each.
    for (const QSize size : {QSize(1024, 700), QSize(1280, 720), QSize(1280, 800)}) {
        showScreen(size);
        rightClick(chipOf(mill_, today));
        QDialog* dialog = waitDialog("TruckDetailsDialog");
        ASSERT_NE(dialog, nullptr);
        test::spin(30);
        EXPECT_EQ(test::buttonsOutside(dialog), QStringList()) << size.width() << "x" << size.height();
        EXPECT_LE(dialog->height(), size.height()) << size.width() << "x" << size.height();
        auto* plate = test::child<QLineEdit>(dialog, "PlateField");
        // The plate comes from the height, P700, P720 and then P800, so a value left by the pass
        // before can't satisfy the wait below.
        plate->setText(QStringLiteral("P%1").arg(size.height()));
        QTest::keyClick(plate, Qt::Key_Return);
        // The stored plate is compared with what the field holds, so a change the field makes to
        // the typed text is taken into account.
        const QString typed = plate->text();
        const auto stored = [&] {
            return rows("SELECT truck_plate FROM deliveries WHERE id = ?", {id}).first().value("truck_plate").toString();
        };
        ASSERT_TRUE(test::spinUntil([&] { return stored() == typed; }))
            << size.width() << "x" << size.height();
        // Lets the save and the reload it causes finish before the next pass calls showScreen
        // again.
        settle();
    }
}

TEST_F(TruckMatrixScreenTest, DetailsRefuseAFinalStatusWithoutWeightOnATonsPlan) {
    const QString id = truck(farm_, "2026-03-11", "s-loading");
    openAs(true, false);
    showScreen();
    rightClick(chipOf(farm_, today));
    QDialog* dialog = waitDialog("TruckDetailsDialog");
    ASSERT_NE(dialog, nullptr);
    // Choices are told apart by their statusId property, so the test does not depend on their
    // captions.
    for (QPushButton* chip : dialog->findChildren<QPushButton*>("StatusChoice")) {
        if (chip->property("statusId") == "s-done") QTest::mouseClick(chip, Qt::LeftButton);
    }
    QTest::mouseClick(test::child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    // An accepted save would have time to close the dialog here. A refused one leaves it open,
    // with the reason beside the weight field.
    test::spin(20);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(test::child<QLabel>(dialog, "WeightFieldError")->text(), QString::fromUtf8("أدخل الوزن"));
    // A status that is not final needs no weight.
    for (QPushButton* chip : dialog->findChildren<QPushButton*>("StatusChoice")) {
        if (chip->property("statusId") == "s-new") QTest::mouseClick(chip, Qt::LeftButton);
    }
    // Saved from the same dialog that refused before, so the earlier error must not block a later
    // valid choice.
    QTest::mouseClick(test::child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return truckRow(id).value(0) == "s-new"; }));
}

TEST_F(TruckMatrixScreenTest, APriceViewerWhoClearsThePriceRemovesIt) {
    const QString id = truck(mill_, "2026-03-11", "s-new");
    // The price row has the same id as its truck, which is how the count at the end finds it.
    exec("INSERT INTO delivery_prices (id, price_per_ton, created_at) VALUES (?, 1250, 1)", {id});
    openAs(true, true);
    showScreen();
    rightClick(chipOf(mill_, today));
    QDialog* dialog = waitDialog("TruckDetailsDialog");
    ASSERT_NE(dialog, nullptr);
    auto* price = test::child<QLineEdit>(dialog, "PriceField");
    // The field is read only once it is enabled, which may be some time after the dialog appears.
    // The stored 1250 has to be in it by then.
    ASSERT_TRUE(test::spinUntil([&] { return price->isEnabled(); }));
    EXPECT_EQ(price->text(), "1250");
    price->clear();
    QTest::mouseClick(test::child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    // Counts the rows without deleted_at, so marking the price as deleted and removing its row
    // both satisfy the wait.
    ASSERT_TRUE(test::spinUntil(
        [&] { return count("SELECT count(*) FROM delivery_prices WHERE id = ? AND deleted_at IS NULL", {id}) == 0; }));
}

TEST_F(TruckMatrixScreenTest, AUserWithoutPricesNeverSendsAPriceChange) {
    const QString id = truck(mill_, "2026-03-11", "s-new");
    // A price is stored although this user is not shown one, so a save that sent an empty price
    // would be noticed in the last check.
    exec("INSERT INTO delivery_prices (id, price_per_ton, created_at) VALUES (?, 1250, 1)", {id});
    openAs(true, false);
    showScreen();
    rightClick(chipOf(mill_, today));
    QDialog* dialog = waitDialog("TruckDetailsDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLineEdit*>("PriceField"), nullptr);
    test::child<QLineEdit>(dialog, "PlateField")->setText(QString::fromUtf8("ق ر ١٢٣"));
    // ps_crud holds the changes waiting for upload. Planting the price may already have put one
    // there, so the later count is compared with this one and not with zero.
    const qint64 before = count("SELECT count(*) FROM ps_crud WHERE data LIKE '%delivery_prices%'");
    QTest::mouseClick(test::child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    // The price checks below would hold even if nothing had been saved. Waiting for the plate, on
    // the one truck there is, proves that the save went through.
    ASSERT_TRUE(test::spinUntil([&] { return count("SELECT count(*) FROM deliveries WHERE truck_plate <> ''") == 1; }));
    settle();
    EXPECT_EQ(count("SELECT count(*) FROM ps_crud WHERE data LIKE '%delivery_prices%'"), before);
    EXPECT_EQ(count("SELECT count(*) FROM delivery_prices WHERE id = ? AND deleted_at IS NULL AND price_per_ton = 1250",
                    {id}),
              1);
}

TEST_F(TruckMatrixScreenTest, TheSummaryCountsEveryTruckAndFiltersByStatusAndLateness) {
    truck(mill_, "2026-03-09", "s-new");  // a past day, not loaded: late
    truck(mill_, "2026-03-11", "s-cancel");
    truck(farm_, "2026-03-11", "s-done", 20.0);
    openAs(false, false);
    showScreen();
    QStringList shown;
    for (auto* chip : screen_->findChildren<StatusCountChip*>("StatusCountChip")) shown << chip->shownText();
    // The late chip has an object name of its own, so it is gathered in a second pass and stands
    // last in the list.
    for (auto* chip : screen_->findChildren<StatusCountChip*>("LateChip")) shown << chip->shownText();
    // The late truck counts twice, as new and as late, so the parts add up to 4 beside a total of
    // 3. Loading has no truck this week and no chip.
    EXPECT_EQ(shown,
              (QStringList{QString::fromUtf8("الكل: 3"), QString::fromUtf8("جديد: 1"), QString::fromUtf8("تم: 1"),
                           QString::fromUtf8("ملغي: 1"), QString::fromUtf8("متأخر: 1")}));
    tap(test::child<StatusCountChip>(screen_, "LateChip"));
    test::spin(20);
    EXPECT_EQ(screen_->filter(), QString("late"));
    // Only the late truck passes: the cancelled one's cell shows nothing, not an add button.
    EXPECT_TRUE(cell(mill_, QDate(2026, 3, 9))->chip()->isVisible());
    EXPECT_FALSE(cell(mill_, today)->chip()->isVisible());
    EXPECT_FALSE(cell(mill_, today)->addButton()->isVisible());
    EXPECT_TRUE(cell(mill_, QDate(2026, 3, 9))->chip()->ring()->isLate());
    // The user cannot manage: no new client in the menu.
    QStringList items;
    // Actions are identified by their data and not by their captions, so the expected list also
    // pins their order.
    for (QAction* action : test::child<QMenu>(screen_, "MoreMenu")->actions()) items << action->data().toString();
    EXPECT_EQ(items, (QStringList{"copy", "alerts", "refresh"}));
}

TEST_F(TruckMatrixScreenTest, CopyingTheWeekTwiceReportsNothingToCopyTheSecondTime) {
    // 4 March lies in the week before the one shown, which starts on the 6th, and so it is what
    // the copy takes.
    truck(mill_, "2026-03-04", "s-done");
    openAs(true, false);
    showScreen();
    QMenu* menu = test::child<QMenu>(screen_, "MoreMenu");
    // Runs the action directly, found by its data, without opening the menu.
    const auto trigger = [&] {
        for (QAction* action : menu->actions()) {
            if (action->data() == "copy") action->trigger();
        }
    };
    trigger();
    ASSERT_TRUE(
        test::spinUntil([&] { return messageText() == QString::fromUtf8("تم نسخ 1 عربية من الأسبوع الماضي."); }));
    // The first copy has to be finished before the second is triggered, as the second is meant to
    // find it there.
    settle();
    trigger();
    // The truck of 4 March is still in last week, so this message comes from the copy made before
    // and not from an empty week.
    ASSERT_TRUE(test::spinUntil([&] {
        return messageText() == QString::fromUtf8("لا يوجد ما يُنسخ — الأسبوع الماضي فارغ أو تم نسخه بالفعل.");
    }));
}

// Answers the file picker at once, without a dialog. The reader is replaced too and ignores the
// file it is given, so the empty second field does no harm.
QCoro::Task<std::optional<PickedImportFile>> pickedWeek() { co_return PickedImportFile{"old-weeks.xlsx", {}}; }
// Takes the rows by value, so the coroutine owns its copy. The override lambda only calls this and
// is no coroutine itself, so nothing reads its captures after it returns.
QCoro::Task<TruckImport> readRows(TruckImport rows) { co_return rows; }

// An import holding rows older than the device's data stops before writing and asks to switch the older
// data on; cancelling leaves the data and the switch as they were.
TEST_F(TruckMatrixScreenTest, AnImportWithRowsOlderThanTheDevicesDataAsksFirstAndCancelImportsNothing) {
    TruckImport rows;
    // One row a year back, on 11 March 2025, and one today, so a single row falls before the
    // window. The client is named like mill_ and is therefore already known.
    for (const QDate& day : {today.addYears(-1), today}) {
        ImportedTruck truck;
        truck.clientName = QString::fromUtf8("مطحن النور");
        truck.date = day;
        rows.trucks.append(truck);
    }
    // Records each call of the switch. The lambda in controls holds it by reference, so it has to
    // outlive the session's use of them.
    QList<bool> switched;
    SessionControls controls;
    // Reports the older data as switched off, the state in which the import has something to ask.
    controls.loadOlderData = [] { return false; };
    controls.disconnect = []() -> QCoro::Task<void> { co_return; };
    controls.setOlderData = [&switched](bool on) -> QCoro::Task<void> {
        switched.append(on);
        co_return;
    };
    openAs(true, false,
           {importFilePickerProvider.overrideWithValue(ImportFilePicker(pickedWeek)),
            truckImportReaderProvider.overrideWithValue(
                TruckImportReader([rows](PickedImportFile, ImportStatusNames) { return readRows(rows); })),
            sessionControlsProvider.overrideWithValue(std::optional<SessionControls>(controls))});
    TruckMatrixScreen* screen = showScreen();

    // importTable waits at two dialogs in turn, the preview and the question; done turns true once
    // it has returned.
    bool done = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await screen->importTable();
        done = true;
    };
    auto task = run();
    QDialog* preview = waitDialog("TruckImportPreview");
    ASSERT_NE(preview, nullptr);
    for (QPushButton* button : preview->findChildren<QPushButton*>())
        if (button->text() == QString::fromUtf8("استيراد")) button->click();
    QDialog* question = waitDialog("ConfirmDialog");
    ASSERT_NE(question, nullptr);
    // Taken from the same rule as the window itself, so the expected day moves along if the rule
    // changes.
    const QDate start = TruckImportRules::windowStart(today);
    EXPECT_EQ(test::child<QLabel>(question, "DialogText")->text(), olderDataQuestion(RowsBeforeWindow{1, start}));
    EXPECT_EQ(liveTrucks(), 0);  // asked before anything is written
    QTest::mouseClick(test::child<QPushButton>(question, "CancelButton"), Qt::LeftButton);
    // The trucks are counted after the import has returned, so a write made on its way out would
    // be seen.
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(liveTrucks(), 0);
    EXPECT_TRUE(switched.isEmpty());
}

}  // namespace
}  // namespace tarvesk

namespace tarvesk {
namespace {

// A week of many clients: only the columns in view (and a few either side) are made; scrolled to the
// far end, its columns are made where they stand, right to left, and a tap there acts on its truck.
TEST_F(TruckMatrixScreenTest, ManyClientsMakeOnlyTheColumnsInViewAndTheFarOnesWhenScrolledTo) {
    QStringList clients{mill_, farm_};
    // Forty clients in all. The new ones get the order numbers 10 to 47, behind 1 and 2, so the
    // client added last has the last column.
    for (int i = 0; i < 38; ++i) clients << client(QString::fromUtf8("عميل %1").arg(i + 1), 10 + i);
    const QString far = clients.last();
    const QString id = truck(far, "2026-03-11", "s-new");
    openAs(true, false);
    showScreen({1280, 820});
    WeekTable* table = screen_->table();
    // Cells let go of are hidden at once, deleted later.
    const auto made = [&] {
        int shown = 0;
        // isVisibleTo(table) is also true for a cell that is scrolled out of the viewport but not
        // hidden, so this measures the columns kept and not just those in sight.
        for (QWidget* one : table->findChildren<QWidget*>(QStringLiteral("WeekCell"))) shown += one->isVisibleTo(table);
        return shown;
    };
    ASSERT_NE(cell(mill_, today), nullptr);
    EXPECT_EQ(cell(far, today), nullptr);
    // A column is seven day cells, so the two bounds mean fewer than 16 columns and at least 7,
    // where all forty would give 280 cells.
    EXPECT_LT(made(), 7 * 16);
    EXPECT_GE(made(), 7 * 7);  // the columns in view at least

    // Right to left, the maximum of the bar is the left end, where the last client stands.
    table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    ASSERT_TRUE(test::spinUntil([&] { return cell(far, today) != nullptr; }));
    test::spin(30);
    EXPECT_EQ(cell(mill_, today), nullptr);  // let go of, far out of view
    EXPECT_LT(made(), 7 * 16);
    // The last client's column stands at the left end, in view, under its heading.
    const QRect shown = table->viewport()->rect();
    const QPoint at = cell(far, today)->mapTo(table->viewport(), QPoint());
    // The whole rectangle of the cell has to lie inside the viewport, so a column partly cut off
    // fails.
    EXPECT_TRUE(shown.contains(QRect(at, cell(far, today)->size())));
    EXPECT_EQ(cell(far, today)->x(), table->heading(far)->x());
    EXPECT_LT(cell(far, today)->x(), cell(clients[clients.size() - 2], today)->x());
    tap(chipOf(far, today));
    ASSERT_TRUE(test::spinUntil([&] { return truckRow(id).value(0) == "s-loading"; }));
    settle();
    EXPECT_EQ(cell(far, today)->chip()->truck().statusId, "s-loading");
}

// Columns let go of are shown again for other clients: every cell in view shows its own client's
// content alone, a chip its truck's colour at once (no fade from the last truck it showed), a heading
// its client's name, there and back again.
TEST_F(TruckMatrixScreenTest, ColumnsShownAgainForOtherClientsShowOnlyTheirOwnTrucks) {
    QStringList clients{mill_, farm_};
    // Runs parallel to clients: names[c] is the name of clients[c], so both lists have to grow
    // together.
    QStringList names{QString::fromUtf8("مطحن النور"), QString::fromUtf8("مزرعة الهدى")};
    for (int i = 0; i < 38; ++i) {
        names << QString::fromUtf8("عميل %1").arg(i + 1);
        clients << client(names.last(), 10 + i);
    }
    truck(mill_, "2026-03-11", "s-new", QVariant(), 1);
    truck(mill_, "2026-03-11", "s-new", QVariant(), 2);
    // One truck today for every other client, done in the first half and loading in the far one, so
    // that a chip shown again across the halves changes colour; one more on another day at the far end.
    exec("UPDATE delivery_statuses SET color = '#66BB6A' WHERE id = 's-done'");
    exec("UPDATE delivery_statuses SET color = '#FFB74D' WHERE id = 's-loading'");
    // Starts at 1 because mill_, at 0, already has two trucks and shows many(). Clients 1 to 19
    // get a done truck and 20 to 39 a loading one.
    for (qsizetype c = 1; c < clients.size(); ++c)
        truck(clients[c], "2026-03-11", c < 20 ? "s-done" : "s-loading", QVariant(), int(c) + 2);
    // Index 37 is the third client from the end, in view once the table is scrolled there. The day
    // before stays empty for it, which is checked as well.
    truck(clients[37], "2026-03-10", "s-new", QVariant(), 50);
    // A trucks plan of its own target for every client after the first two.
    for (qsizetype c = 2; c < clients.size(); ++c) plan(clients[c], "trucks", double(10 + c), "2026-03-01");
    openAs(true, false);
    showScreen({1280, 820});
    WeekTable* table = screen_->table();
    QScrollBar* across = table->horizontalScrollBar();
    // Hidden labels are passed over, and an ElidedLabel is asked for its full text, so a name
    // shortened to fit still compares equal. The result is empty when no such label is visible.
    const auto visibleText = [&](const QString& id, const QString& part) {
        for (QLabel* label : table->heading(id)->findChildren<QLabel*>(part)) {
            if (!label->isVisibleTo(table)) continue;
            const auto* elided = qobject_cast<ElidedLabel*>(label);
            return elided ? elided->fullText() : label->text();
        }
        return QString();
    };
    // Every shown cell holds one kind of content; a lone truck's chip is in its status's colour.
    const auto checkShown = [&](const char* where) {
        // The same checks run three times, so a failure has to name the stage it happened in.
        SCOPED_TRACE(where);
        int cells = 0;
        for (qsizetype c = 0; c < clients.size(); ++c) {
            // A client without a heading has no column made and is skipped. The count of cells at
            // the end keeps the check from passing with too few columns.
            if (!table->heading(clients[c])) continue;
            EXPECT_EQ(visibleText(clients[c], QStringLiteral("ClientName")), names[c]);
            if (c >= 2) {
                const QString figures = visibleText(clients[c], QStringLiteral("PlanLabel"));
                // The target differs for each client, /12 for c = 2 and /49 for c = 39, so a
                // heading that kept another client's plan is caught.
                EXPECT_TRUE(figures.contains(u'/' + QString::number(10 + c))) << c << " " << figures.toStdString();
            }
            for (int d = 0; d < 7; ++d) {
                WeekCell* one = cell(clients[c], QDate(2026, 3, 6).addDays(d));
                // A failed ASSERT leaves this lambda only; the test goes on after the call.
                ASSERT_NE(one, nullptr);
                ++cells;
                // The sum is 2 when something from the client shown before stays beside the new
                // content, and 0 when the cell is left blank.
                const int kinds = int(one->addButton()->isVisibleTo(one)) + int(one->chip()->isVisibleTo(one)) +
                                  int(one->many()->isVisibleTo(one));
                EXPECT_EQ(kinds, 1) << c << " " << d;
                if (one->chip()->isVisibleTo(one)) {
                    TruckChipFace* face = one->chip()->face();
                    // Compared without waiting: the colour drawn now against the colour its look
                    // asks for. A chip still fading between the done and loading colours would
                    // differ here.
                    EXPECT_EQ(face->shownBackground().name(), face->look().background.name()) << c << " " << d;
                    EXPECT_EQ(one->chip()->truck().clientId, clients[c]);
                }
            }
        }
        EXPECT_GE(cells, 7 * 7);
    };
    checkShown("first shown");
    ASSERT_TRUE(cell(mill_, today)->many()->isVisible());
    EXPECT_EQ(cell(farm_, today)->chip()->truck().statusId, "s-done");

    across->setValue(across->maximum());
    // clients[39] is the last of the forty, so its cell appearing means the far columns are made.
    ASSERT_TRUE(test::spinUntil([&] { return cell(clients[39], today) != nullptr; }));
    checkShown("at the far end");
    EXPECT_EQ(cell(clients[39], today)->chip()->truck().statusId, "s-loading");
    EXPECT_TRUE(cell(clients[37], QDate(2026, 3, 10))->chip()->isVisible());
    EXPECT_TRUE(cell(clients[37], QDate(2026, 3, 9))->addButton()->isVisible());

    // The way back puts the first clients into columns that have just shown others, so mill_ must
    // return to many() and farm_ to its done truck.
    across->setValue(across->minimum());
    ASSERT_TRUE(test::spinUntil([&] { return cell(mill_, today) != nullptr; }));
    checkShown("back at the start");
    EXPECT_TRUE(cell(mill_, today)->many()->isVisible());
    EXPECT_EQ(cell(farm_, today)->chip()->truck().statusId, "s-done");
}

// The day labels follow the week shown: the next week's days, no today tag, and back again today's
// tag on today's row alone, each label in its row.
TEST_F(TruckMatrixScreenTest, TheDayLabelsFollowTheWeekThereAndBack) {
    openAs(true, false);
    showScreen();
    WeekTable* table = screen_->table();
    // The shown labels' texts from the top row down, and the rows holding a shown today tag.
    const auto shownDays = [&] {
        // Each label is kept with its y, because findChildren gives no promise about the order on
        // screen; the sort below puts the rows from top to bottom.
        QList<std::pair<int, QStringList>> rows;
        for (QWidget* label : table->findChildren<QWidget*>(QStringLiteral("DayLabel"))) {
            if (!label->isVisibleTo(table)) continue;
            QStringList texts;
            for (QLabel* text : label->findChildren<QLabel*>())
                if (text->isVisibleTo(label)) texts << text->text();
            rows.append({label->y(), texts});
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        QList<QStringList> texts;
        for (const auto& row : rows) texts << row.second;
        return texts;
    };
    // A day never equals an empty optional, so nullopt gives seven rows without the tag. On
    // today's row the tag stands between the day's name and its date.
    const auto expected = [](const QDate& first, const std::optional<QDate>& today) {
        QList<QStringList> texts;
        for (int d = 0; d < 7; ++d) {
            const QDate day = first.addDays(d);
            texts << (day == today ? QStringList{Fmt::dayAr(day), QString::fromUtf8("اليوم"), Fmt::dayMonth(day)}
                                   : QStringList{Fmt::dayAr(day), Fmt::dayMonth(day)});
        }
        return texts;
    };
    EXPECT_EQ(shownDays(), expected(QDate(2026, 3, 6), today));
    tap(test::child<QWidget>(screen_, "NextWeekButton"));
    // The next week starts at 6 + 7 = 13 March and does not contain today.
    ASSERT_TRUE(test::spinUntil([&] { return shownDays() == expected(QDate(2026, 3, 13), std::nullopt); }));
    tap(test::child<QWidget>(screen_, "PreviousWeekButton"));
    ASSERT_TRUE(test::spinUntil([&] { return shownDays() == expected(QDate(2026, 3, 6), today); }));
    settle();
    // Checked once more after settling, in case a reload that ends late changes the labels again.
    EXPECT_EQ(shownDays(), expected(QDate(2026, 3, 6), today));
}

// A narrow week of thousands of trucks: only the day card rows in view (a day's top, or one client's
// section) are made, not a chip per truck; a truck advanced from the middle of the list keeps its place.
TEST_F(TruckMatrixScreenTest, ManyTrucksMakeOnlyTheDayCardRowsInViewAndAnAdvanceKeepsThePlace) {
    // Includes mill_ and farm_, so the loop below adds 58.
    constexpr int kClients = 60;
    constexpr int kTrucks = 3000;
    for (int i = 0; i < kClients - 2; ++i) client(QString::fromUtf8("عميل %1").arg(i + 1), 10 + i);
    // One statement plants all the trucks. Truck i goes to client i % 60 in column order and to
    // day (i / 60) % 7 of the week: i = 125 gives client 5 and 125 / 60 = 2, so 8 March. Each
    // client gets 50 trucks, 7 or 8 on each day.
    exec(QStringLiteral(
             "INSERT INTO deliveries (id, client_id, scheduled_date, status_id, status_changed_at, weight_tons,"
             " truck_plate, driver_name, notes, created_at)"
             " WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1),"
             " c(id, k) AS (SELECT id, row_number() OVER (ORDER BY sort_order) - 1 FROM clients)"
             " SELECT 'bulk-' || i, c.id, date('2026-03-06', '+' || ((i / %2) % 7) || ' days'), 's-new', 0, NULL,"
             " '', '', '', 1 + i FROM n JOIN c ON c.k = i % %2")
             .arg(kTrucks - 1)
             .arg(kClients));
    openAs(true, false);
    // At this width the screen shows the day cards in place of the table.
    showScreen({420, 900});
    DayCards* cards = screen_->dayCards();
    ASSERT_TRUE(cards->isVisible());
    const auto chipsMade = [&] {
        int shown = 0;
        for (QWidget* chip : cards->findChildren<QWidget*>(QStringLiteral("TruckChip"))) shown += chip->isVisibleTo(cards);
        return shown;
    };
    // A top and a section per client on each of the seven days.
    ASSERT_EQ(cards->rows().rowCount(), 7 * (1 + kClients));
    // All 7 × 61 = 427 rows are known to the list before widgets exist for them, so the first
    // chips are waited for.
    ASSERT_TRUE(test::spinUntil([&] { return chipsMade() > 0; }));
    test::spin(50);
    EXPECT_NE(cards->card(today), nullptr);
    // The limits are fewer than 40 of the 427 rows and fewer than 300 chips for 3000 trucks.
    EXPECT_LT(cards->madeWidgets().size(), 40);
    EXPECT_LT(chipsMade(), kTrucks / 10);

    cards->verticalScrollBar()->setValue(cards->verticalScrollBar()->maximum() / 2);
    test::spin(100);
    EXPECT_EQ(cards->card(today), nullptr);  // let go of, far out of view
    EXPECT_LT(cards->madeWidgets().size(), 40);
    EXPECT_LT(chipsMade(), kTrucks / 10);
    // A chip in the middle of the view: advanced, the list stays where it is, the same row under it.
    TruckChip* chip = nullptr;
    // The middle third of the view, so the chip picked by the centre of its face is well away from
    // the top and bottom edges.
    const QRect middle(0, cards->viewport()->height() / 3, cards->viewport()->width(), cards->viewport()->height() / 3);
    for (QWidget* made : cards->findChildren<QWidget*>(QStringLiteral("TruckChip"))) {
        auto* one = dynamic_cast<TruckChip*>(made);
        if (one != nullptr && one->isVisibleTo(cards) &&
            middle.contains(one->face()->mapTo(cards->viewport(), one->face()->rect().center()))) {
            chip = one;
            break;
        }
    }
    ASSERT_NE(chip, nullptr);
    // The id and the point are kept as values, since the chip widget may be replaced or show
    // another truck after the tap.
    const QString id = chip->truck().id;
    const QPoint point = chip->face()->mapTo(cards->viewport(), chip->face()->rect().center());
    test::expectKeepsPlace(cards, point, [&] { tap(chip->face()); },
                           [&] { return truckRow(id).value(0) == "s-loading"; }, "day cards");
    settle();
    // Looks up whatever stands at the same point now and climbs to its chip, which has to hold the
    // same truck with its new status.
    QWidget* under = cards->viewport()->childAt(point);
    while (under != nullptr && under->objectName() != "TruckChip") under = under->parentWidget();
    const auto* shown = dynamic_cast<TruckChip*>(under);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->truck().id, id);
    EXPECT_EQ(shown->truck().statusId, "s-loading");
}

// A change written by another device (replicated into the database) repaints the cell it touches.
TEST_F(TruckMatrixScreenTest, AChangeFromAnotherDeviceRepaintsItsCell) {
    const QString id = truck(mill_, "2026-03-11", "s-new");
    openAs(true, false);
    showScreen();
    ASSERT_TRUE(cell(mill_, today)->chip()->isVisible());
    // Written straight to the database, with no call to the screen, so the screen has to notice
    // the change by itself.
    exec("UPDATE deliveries SET status_id = 's-loading' WHERE id = ?", {id});
    // The second change fills a cell that was empty, so its add button has to give way to a chip.
    truck(farm_, "2026-03-11", "s-new");
    // The cell is looked up again on each try, so the wait also works if the reload puts another
    // widget there.
    ASSERT_TRUE(test::spinUntil([&] { return cell(mill_, today)->chip()->truck().statusId == "s-loading"; }));
    ASSERT_TRUE(test::spinUntil([&] { return cell(farm_, today)->chip()->isVisible(); }));
    EXPECT_FALSE(cell(farm_, today)->addButton()->isVisible());
}

}  // namespace
}  // namespace tarvesk
