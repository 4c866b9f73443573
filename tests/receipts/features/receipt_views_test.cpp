/*
 * Builds the receipts table, the cards, the view button and the upload icon over a test container
 * and checks their texts, sizes and actions. Receipts made by a small helper go in through
 * setReceipts, and edit and delete come back through callbacks that record ids. Widgets are found
 * by object name and compared by pointer before and after a new list, which shows whether a row or
 * card was kept or rebuilt. Kept PDFs, thumbnails and upload states arrive asynchronously, so the
 * tests invalidate the provider after writing a file and turn the event loop until the widgets
 * catch up.
 */
#include "receipts/features/receipts/receipt_views.h"

#include "base/features/widgets/styling.h"
#include "receipts/features/receipts/column_resize_handle.h"
#include "receipts/features/receipts/receipt_photo.h"
#include "receipts/features/receipts/receipt_visuals.h"
#include "receipts/features/receipts/receipts_footer.h"
#include "tests/receipts/features/receipts_views_fixture.h"

#include <gtest/gtest.h>
#include <QDialog>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace tarvesk {
namespace {

ExpenseReceipt receipt(const QString& id, double amount, const QString& currency, const QString& category,
                       const QString& sender, const QString& recipient, const QString& reference,
                       ReceiptSource source = ReceiptSource::manual, std::optional<QString> imageId = std::nullopt) {
    // The date is fixed at 5 March 2026 because the card tests compare the date as text. The id is
    // set afterwards, and the recording callbacks dereference it, so a receipt without one must
    // not reach them.
    ExpenseReceipt r = ExpenseReceipt::create(amount, currency, QDate(2026, 3, 5), reference, category, sender,
                                              recipient, imageId, QString(), source);
    r.id = id;
    return r;
}

// The visible descendants of that type and name, in the order they were made.
template <typename T>
QList<T*> visible(const QWidget* root, const QString& name) {
    QList<T*> found;
    for (T* widget : root->findChildren<T*>(name)) {
        // isVisibleTo asks whether the widget would show if the root did, so the helper also works
        // while the root's window is hidden. Widgets under a hidden parent below the root are left
        // out.
        if (widget->isVisibleTo(root)) found << widget;
    }
    return found;
}

QStringList texts(const QList<QLabel*>& labels) {
    QStringList out;
    for (const QLabel* label : labels) {
        // An elided label may paint a shortened text, so the full text is compared and the result
        // does not depend on the column's width.
        const auto* elided = qobject_cast<const ElidedLabel*>(label);
        out << (elided ? elided->fullText() : label->text());
    }
    return out;
}

class ReceiptViewsTest : public test::ReceiptsViewsTest {
protected:
    void SetUp() override {
        test::ReceiptsViewsTest::SetUp();
        actions_.edit = [this](const ExpenseReceipt& r) { edited_ << *r.id; };
        actions_.remove = [this](const ExpenseReceipt& r) { removed_ << *r.id; };
    }
    LocalReceiptFiles files() const { return LocalReceiptFiles([root = root()] { return root; }); }
    // A wide table filling `page`.
    ReceiptsTable* tableOn(QWidget& page) {
        // The default columns take 1250 px together, so at 1400 the table fits without scrolling
        // sideways. The page owns the table and deletes it when the test's local page goes out of
        // scope.
        page.resize(1400, 600);
        auto* table = new ReceiptsTable(*container_, actions_, &page);
        table->resize(page.size());
        return table;
    }

    ReceiptActions actions_;
    QStringList edited_;
    QStringList removed_;
};

TEST_F(ReceiptViewsTest, TableRowsShowTheTextsAndTheirButtonsActOnTheirOwnReceipt) {
    QWidget page;
    ReceiptsTable* table = tableOn(page);
    table->setReceipts({receipt("a", 1250.5, "EGP", QStringLiteral(u"وقود"), QStringLiteral(u"أ"), QString(),
                                QStringLiteral("FT001")),
                        receipt("b", 300, "SAR", QString(), QString(), QString(), QString())});
    page.show();

    EXPECT_EQ(texts(visible<QLabel>(table, "PartiesCell")), QStringList{QStringLiteral(u"أ")});
    EXPECT_EQ(texts(visible<QLabel>(table, "CategoryCell")), QStringList{QStringLiteral(u"وقود")});
    // The second row has no category, parties nor reference: three muted dashes.
    const QList<QLabel*> dashes = visible<QLabel>(table, "EmptyCell");
    EXPECT_EQ(texts(dashes), QStringList(3, QStringLiteral(u"—")));
    EXPECT_EQ(dashes.first()->property("tone").toString(), "muted");
    // A whole amount is written without decimals and a fractional one with two, with thousands
    // grouped: 300 gives "300" and 1250.5 gives "1,250.50".
    EXPECT_EQ(texts(visible<QLabel>(table, "AmountFigure")), QStringList({"1,250.50", "300"}));
    EXPECT_EQ(texts(visible<QLabel>(table, "AmountCurrency")), QStringList({QStringLiteral(u"ج.م"), QStringLiteral(u"ريال")}));
    EXPECT_EQ(visible<QLabel>(table, "ReferenceCell").first()->toolTip(), "FT001");
    // An amount reads left to right: the figure, then its currency.
    EXPECT_LT(visible<QLabel>(table, "AmountFigure").first()->mapTo(table, QPoint()).x(),
              visible<QLabel>(table, "AmountCurrency").first()->mapTo(table, QPoint()).x());
    EXPECT_TRUE(table->findChild<QWidget*>("ReceiptsFooter")->isVisible());

    // Delete is clicked on the second row and edit on the first, so a button tied to the wrong row
    // would record the wrong id.
    QTest::mouseClick(visible<QToolButton>(table, "DeleteButton").at(1), Qt::LeftButton);
    QTest::mouseClick(visible<QToolButton>(table, "EditButton").at(0), Qt::LeftButton);
    EXPECT_EQ(removed_, QStringList{"b"});
    EXPECT_EQ(edited_, QStringList{"a"});
}

TEST_F(ReceiptViewsTest, DraggingAHandleTowardsTheColumnsEndEdgeWidensItInEitherDirection) {
    // Column 0 starts at 130. Right to left, a move of -100 gives 130 + 100 = 230 and a move of 40
    // gives 130 - 40 = 90. The two long drags would give 5090 and -4870, which are held to 900 and
    // 64.
    const struct {
        Qt::LayoutDirection direction;
        int dx;  // the pointer's move, rightwards positive
        int width;
    } cases[] = {
        {Qt::RightToLeft, -100, 230},  // the end edge is on the left
        {Qt::RightToLeft, 40, 90},
        {Qt::LeftToRight, 100, 230},
        {Qt::RightToLeft, 40 - 5000, 900},
        {Qt::RightToLeft, 5000, 64},
    };
    for (const auto& c : cases) {
        // A fresh page for each case makes the drag start from the default width, not from where
        // the last case left it. The direction is set before the table is built.
        QWidget page;
        page.setLayoutDirection(c.direction);
        page.resize(1400, 400);
        auto* table = new ReceiptsTable(*container_, actions_, &page);
        table->resize(page.size());
        table->setReceipts({receipt("a", 10, "EGP", "x", "", "", "")});
        page.show();
        ColumnResizeHandle* handle = table->resizeHandle(0);
        // The start is kept in screen coordinates because the handle moves during the drag. For a
        // drag of 100, once the handle has followed the first 50, the second target is at local x
        // 56 and not 106.
        const QPoint start = handle->mapToGlobal(QPoint(6, 20));
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(6, 20));
        // Two moves on the screen, as a drag reports itself step by step; the handle moves with its edge.
        QTest::mouseMove(handle, handle->mapFromGlobal(start + QPoint(c.dx / 2, 0)));
        QTest::mouseMove(handle, handle->mapFromGlobal(start + QPoint(c.dx, 0)));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(start + QPoint(c.dx, 0)));
        EXPECT_EQ(table->columnWidth(0), c.width) << c.dx;
        // The header and the row follow, and the table grows with them.
        for (QWidget* cell : table->findChildren<QWidget*>("HeaderCell").mid(0, 1)) EXPECT_EQ(cell->width(), c.width);
        // The other columns keep their widths, so the table grows by what column 0 gains: at 230
        // it is 1350 wide, and at 900 it is 2020, wider than the page, rather than squeezing its
        // neighbours.
        EXPECT_EQ(table->findChild<QWidget*>("Table")->width(), c.width + 150 + 160 + 300 + 190 + 150 + 168 + 2);
        EXPECT_EQ(table->columnWidth(1), 150);
    }
}

TEST_F(ReceiptViewsTest, ADoubleClickFitsTheColumnToItsLongestText) {
    QWidget page;
    page.resize(1400, 400);
    auto* table = new ReceiptsTable(*container_, actions_, &page);
    table->resize(page.size());
    const QString longCategory = QStringLiteral(u"صيانة المعدات الثقيلة ونقلها إلى الموقع الجديد في المنطقة الصناعية");
    table->setReceipts({receipt("a", 10, "EGP", QStringLiteral(u"نقل"), "", "", ""),
                        receipt("b", 10, "EGP", longCategory, "", "", ""),
                        receipt("c", 10, "EGP", QStringLiteral(u"شاي"), "", "", "", ReceiptSource::imported)});
    page.show();
    // The expected widths are measured with the theme's own body font, so the test holds on
    // machines where the font's metrics differ.
    const AppTheme theme = Styling::theme(table);
    const QFontMetrics body(theme.font(TextRole::bodyMedium));

    QTest::mouseDClick(table->resizeHandle(2), Qt::LeftButton, {}, QPoint(6, 20));
    EXPECT_EQ(table->columnWidth(2), body.horizontalAdvance(longCategory) + 32);

    // The source column leaves room for its icons: six blanks after the longest label.
    QTest::mouseDClick(table->resizeHandle(5), Qt::LeftButton, {}, QPoint(6, 20));
    EXPECT_EQ(table->columnWidth(5), body.horizontalAdvance(QStringLiteral(u"إدخال يدوي      ")) + 32);

    // Short texts still leave the column at 64 at least; the buttons' column has no handle.
    table->setReceipts({receipt("a", 1, "EGP", QStringLiteral(u"ن"), "", "", "")});
    QTest::mouseDClick(table->resizeHandle(2), Qt::LeftButton, {}, QPoint(6, 20));
    EXPECT_EQ(table->columnWidth(2), std::max(64, body.horizontalAdvance(QStringLiteral(u"البيان")) + 32));
    EXPECT_EQ(table->resizeHandle(6), nullptr);
}

TEST_F(ReceiptViewsTest, TheViewButtonOpensThePhotoOrTheKeptPdfOrSaysWhyNot) {
    const QString photoId = addPhoto(UploadStatus::uploaded);
    files().keep("kept", QByteArray("%PDF-1.4 stand-in"));
    // The file was written straight to disk, so the provider is invalidated to make it read the
    // kept ids again. Without this it could go on serving a list that lacks the new file.
    container_->invalidate(localReceiptFileIdsProvider);
    const struct {
        ExpenseReceipt receipt;
        bool enabled;
        QString tooltip;
    } cases[] = {
        {receipt("p", 1, "EGP", "", "", "", "", ReceiptSource::printedOcr, photoId), true, QStringLiteral(u"عرض الصورة")},
        {receipt("kept", 1, "EGP", "", "", "", "", ReceiptSource::imported), true,
         QStringLiteral(u"عرض ملف PDF (محفوظ على هذا الجهاز فقط)")},
        {receipt("gone", 1, "EGP", "", "", "", "", ReceiptSource::imported), false,
         QStringLiteral(u"الملف غير موجود على هذا الجهاز")},
        {receipt("typed", 1, "EGP", "", "", "", ""), false, QStringLiteral(u"لا توجد صورة")},
    };
    QWidget page;
    page.resize(600, 400);
    QList<ReceiptViewButton*> buttons;
    for (const auto& c : cases) buttons << new ReceiptViewButton(*container_, c.receipt, &page);
    page.show();
    // Waiting for the kept file's button makes sure the list of kept ids has arrived before the
    // button of the missing file is judged by it.
    ASSERT_TRUE(test::spinUntil([&] { return buttons[1]->isEnabled(); }));
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->isEnabled(), cases[i].enabled) << i;
        EXPECT_EQ(buttons[i]->toolTip(), cases[i].tooltip) << i;
    }
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([] { return test::shownDialog<QDialog>("ReceiptViewer") != nullptr; }));
    QDialog* viewer = test::shownDialog<QDialog>("ReceiptViewer");
    auto* photo = viewer->findChild<ReceiptPhoto*>();
    ASSERT_TRUE(test::spinUntil([&] { return photo->shown() == ReceiptPhoto::Shown::picture; }));
    // The viewer must open on the image of the button that was clicked, and with a single read of
    // a full picture.
    EXPECT_EQ(photo->key()->imageId, photoId);
    EXPECT_EQ(photos_->fulls, 1);
    viewer->reject();
}

TEST_F(ReceiptViewsTest, CardsShowTheReceiptTextsAndOfferEditAndDelete) {
    const QString photoId = addPhoto(UploadStatus::local);
    files().keep("kept", QByteArray("%PDF-1.4 stand-in"));
    container_->invalidate(localReceiptFileIdsProvider);
    ASSERT_TRUE(waitingKnown(photoId));
    QWidget page;
    page.resize(420, 800);
    auto* cards = new ReceiptCards(*container_, actions_, &page);
    cards->resize(page.size());
    cards->setReceipts({receipt("p", 1250.5, "EGP", QStringLiteral(u"وقود"), QStringLiteral(u"شركة النور"),
                                QStringLiteral(u"محطة الوادي"), "FT1", ReceiptSource::printedOcr, photoId),
                        receipt("kept", 40, "USD", QString(), QString(), QString(), QString(), ReceiptSource::imported)});
    page.show();
    // The PDF box appears once the kept ids have loaded, so the texts are compared after that
    // wait.
    ASSERT_TRUE(test::spinUntil([&] { return !visible<QWidget>(cards, "PdfBox").isEmpty(); }));

    // A card without a category shows a fixed phrase where the table shows a dash. Missing parties
    // or a missing reference leave no visible label, so those lists hold one entry for two cards.
    EXPECT_EQ(texts(visible<QLabel>(cards, "CardCategory")), QStringList({QStringLiteral(u"وقود"), QStringLiteral(u"بدون بيان")}));
    EXPECT_EQ(texts(visible<QLabel>(cards, "CardParties")), QStringList{QStringLiteral(u"شركة النور ← محطة الوادي")});
    EXPECT_EQ(texts(visible<QLabel>(cards, "CardSource")),
              QStringList({QStringLiteral(u"نص مطبوع · 5 مارس 2026"), QStringLiteral(u"استيراد · 5 مارس 2026")}));
    EXPECT_EQ(texts(visible<QLabel>(cards, "CardReference")), QStringList{"FT1"});
    EXPECT_EQ(texts(visible<QLabel>(cards, "AmountFigure")), QStringList({"1,250.50", "40"}));
    EXPECT_EQ(visible<QWidget>(cards, "PdfBox").first()->toolTip(), QStringLiteral(u"عرض ملف PDF"));

    // The photo's thumbnail, with its upload badge once the status is known.
    auto* photo = visible<ReceiptPhoto>(cards, "ReceiptPhoto").value(0);
    ASSERT_NE(photo, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return photo->shown() == ReceiptPhoto::Shown::picture; }));
    EXPECT_FALSE(photo->key()->full);
    EXPECT_TRUE(test::spinUntil([&] { return visible<QWidget>(cards, "UploadBadge").size() == 1; }));

    const QList<QWidget*> list = visible<QWidget>(cards, "ReceiptCard");
    ASSERT_EQ(list.size(), 2);
    // The click lands near the top middle of the second card and counts as edit. Menu action 1 is
    // delete and action 0 is edit, so the second card's id is recorded twice and the first card's
    // once as removed.
    QTest::mouseClick(list[1], Qt::LeftButton, {}, QPoint(list[1]->width() / 2, 10));
    list[0]->findChild<QMenu*>("CardMenu")->actions().at(1)->trigger();
    list[1]->findChild<QMenu*>("CardMenu")->actions().at(0)->trigger();
    EXPECT_EQ(edited_, QStringList({"kept", "kept"}));
    EXPECT_EQ(removed_, QStringList{"p"});
}

// The visible rows (or cards) from top to bottom, each with the text of its category label.
QList<std::pair<QString, QWidget*>> byCategory(const QWidget* root, const QString& itemName, const QString& labelName) {
    QList<std::pair<QString, QWidget*>> items;
    for (QWidget* item : visible<QWidget>(root, itemName)) {
        items.append({texts({item->findChild<QLabel*>(labelName)}).value(0), item});
    }
    // Children are listed in the order they were made, which stops matching the screen once rows
    // are kept and reordered. Sorting by y within the root gives the order a user sees.
    std::sort(items.begin(), items.end(), [root](const auto& a, const auto& b) {
        return a.second->mapTo(root, QPoint()).y() < b.second->mapTo(root, QPoint()).y();
    });
    return items;
}

QStringList categoriesOf(const QList<std::pair<QString, QWidget*>>& items) {
    QStringList out;
    for (const auto& item : items) out << item.first;
    return out;
}

QWidget* itemOf(const QList<std::pair<QString, QWidget*>>& items, const QString& category) {
    // The first match wins, so the tests give every receipt a category of its own. An absent
    // category gives null.
    for (const auto& item : items) {
        if (item.first == category) return item.second;
    }
    return nullptr;
}

TEST_F(ReceiptViewsTest, ANewListRebuildsOnlyTheTableRowsOfChangedOrNewReceiptsInItsOrder) {
    QWidget page;
    ReceiptsTable* table = tableOn(page);
    const ExpenseReceipt a = receipt("a", 10, "EGP", "A", "", "", "");
    const ExpenseReceipt b = receipt("b", 20, "EGP", "B", "", "", "");
    const ExpenseReceipt c = receipt("c", 30, "EGP", "C", "", "", "");
    table->setReceipts({a, b, c});
    page.show();
    test::spin();
    const auto before = byCategory(table, "ReceiptRow", "CategoryCell");
    ASSERT_EQ(categoriesOf(before), QStringList({"A", "B", "C"}));

    // b deleted, c edited, d synced in at the top.
    ExpenseReceipt edited = c;
    edited.amount = 5;
    table->setReceipts({receipt("d", 40, "EGP", "D", "", "", ""), edited, a});
    test::spin();
    const auto after = byCategory(table, "ReceiptRow", "CategoryCell");
    EXPECT_EQ(categoriesOf(after), QStringList({"D", "C", "A"}));
    // The same pointer means the row of the unchanged receipt was moved and not rebuilt, although
    // its place went from first to last.
    EXPECT_EQ(itemOf(after, "A"), itemOf(before, "A"));
    EXPECT_EQ(texts(visible<QLabel>(itemOf(after, "C"), "AmountFigure")), QStringList{"5"});

    // The rows kept still follow a column's new width.
    emit table->resizeHandle(2)->dragged(table->layoutDirection() == Qt::RightToLeft ? -40 : 40);
    for (const auto& [category, row] : after) {
        EXPECT_EQ(row->findChild<QLabel*>("CategoryCell")->parentWidget()->width(), 200) << category.toStdString();
    }

    // One button belongs to a kept row and the other to a row with changed content. Both must
    // still act on their own receipt after the reorder.
    QTest::mouseClick(itemOf(after, "A")->findChild<QToolButton*>("DeleteButton"), Qt::LeftButton);
    QTest::mouseClick(itemOf(after, "C")->findChild<QToolButton*>("EditButton"), Qt::LeftButton);
    EXPECT_EQ(removed_, QStringList{"a"});
    EXPECT_EQ(edited_, QStringList{"c"});
}

TEST_F(ReceiptViewsTest, CardsUpdateInPlaceSoUnchangedPhotosAreNotReadAgain) {
    const QString first = addPhoto(UploadStatus::uploaded);
    const QString second = addPhoto(UploadStatus::uploaded);
    ASSERT_TRUE(waitingKnown());
    QWidget page;
    page.resize(420, 900);
    auto* cards = new ReceiptCards(*container_, actions_, &page);
    cards->resize(page.size());
    const ExpenseReceipt p1 = receipt("p1", 10, "EGP", "P1", "", "", "FT1", ReceiptSource::printedOcr, first);
    const ExpenseReceipt p2 = receipt("p2", 20, "EGP", "P2", "", "", "", ReceiptSource::printedOcr, second);
    const ExpenseReceipt t = receipt("t", 30, "EGP", "T", "", "", "", ReceiptSource::imported);
    cards->setReceipts({p1, p2, t});
    page.show();
    auto pictures = [&] {
        int shown = 0;
        for (const ReceiptPhoto* photo : visible<ReceiptPhoto>(cards, "ReceiptPhoto"))
            shown += photo->shown() == ReceiptPhoto::Shown::picture ? 1 : 0;
        return shown;
    };
    ASSERT_TRUE(test::spinUntil([&] { return pictures() == 2; }));
    const auto before = byCategory(cards, "ReceiptCard", "CardCategory");
    const QList<ReceiptPhoto*> photos = visible<ReceiptPhoto>(cards, "ReceiptPhoto");
    // One thumbnail read per photo is the baseline. The later checks expect the same count, so a
    // card that loads its photo again would be noticed.
    ASSERT_EQ(photos_->thumbnails, 2);

    // p1 edited (its amount, its reference gone, parties added), a new receipt, another order.
    ExpenseReceipt edited = p1;
    edited.amount = 99;
    edited.referenceNo.clear();
    edited.sender = QStringLiteral(u"شركة النور");
    cards->setReceipts({p2, edited, t, receipt("n", 1, "EGP", "N", "", "", "")});
    test::spin();
    const auto after = byCategory(cards, "ReceiptCard", "CardCategory");
    EXPECT_EQ(categoriesOf(after), QStringList({"P2", "P1", "T", "N"}));
    // Unlike the table, the cards keep their widget even when the receipt changed, so the edited
    // P1 is expected at the same pointer as before.
    for (const QString& kept : QStringList({"P1", "P2", "T"}))
        EXPECT_EQ(itemOf(after, kept), itemOf(before, kept)) << kept.toStdString();
    QWidget* changed = itemOf(after, "P1");
    EXPECT_EQ(texts(visible<QLabel>(changed, "AmountFigure")), QStringList{"99"});
    EXPECT_TRUE(visible<QLabel>(changed, "CardReference").isEmpty());
    EXPECT_EQ(texts(visible<QLabel>(changed, "CardParties")), QStringList{QStringLiteral(u"شركة النور")});
    // The new card has no photo and the list is in creation order, so neither the extra receipt
    // nor the reordering may alter it.
    EXPECT_EQ(visible<ReceiptPhoto>(cards, "ReceiptPhoto"), photos);

    // A PDF kept for t changes t's picture alone.
    files().keep("t", QByteArray("%PDF-1.4 stand-in"));
    container_->invalidate(localReceiptFileIdsProvider);
    ASSERT_TRUE(test::spinUntil([&] { return visible<QWidget>(itemOf(after, "T"), "PdfBox").size() == 1; }));
    // This compares texts, widget pointers and order together, so the new PDF box must appear
    // inside the existing card.
    EXPECT_EQ(byCategory(cards, "ReceiptCard", "CardCategory"), after);
    EXPECT_EQ(visible<ReceiptPhoto>(cards, "ReceiptPhoto"), photos);
    EXPECT_EQ(pictures(), 2);
    EXPECT_EQ(photos_->thumbnails, 2);

    changed->findChild<QMenu*>("CardMenu")->actions().at(0)->trigger();
    EXPECT_EQ(edited_, QStringList{"p1"});
}

TEST_F(ReceiptViewsTest, ALongListMakesOnlyTheRowsInViewAndANewListKeepsTheScrollPosition) {
    QList<ExpenseReceipt> many;
    for (int i = 0; i < 2000; ++i) many << receipt(QString::number(i), i, "EGP", QString::number(i), "", "", "");
    QWidget page;
    ReceiptsTable* table = tableOn(page);
    table->setReceipts(many);
    page.show();
    test::spin();
    // 600 px hold about ten rows: a few more are made either side, not two thousand.
    const int made = int(visible<QWidget>(table, "ReceiptRow").size());
    EXPECT_GT(made, 5);
    EXPECT_LT(made, 40);

    QScrollBar* down = table->rows()->verticalScrollBar();
    down->setValue(down->maximum());
    test::spin();
    // rowWidget gives null for a row that has not been made, so this shows that the jump to the
    // end built the last row.
    QWidget* last = table->rows()->rowWidget(1999);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisibleTo(table));
    EXPECT_LT(visible<QWidget>(table, "ReceiptRow").size(), 40);

    // A new list (one receipt more at the top, one edited) leaves the view where it was.
    const int at = down->value();
    many[1999].amount = 5;
    many.prepend(receipt("new", 1, "EGP", "new", "", "", ""));
    table->setReceipts(many);
    test::spin();
    EXPECT_EQ(down->value(), at);
    QWidget* edited = table->rows()->rowWidget(2000);
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(texts(visible<QLabel>(edited, "AmountFigure")), QStringList{"5"});
    QTest::mouseClick(edited->findChild<QToolButton*>("EditButton"), Qt::LeftButton);
    // The recorded id is the receipt's and not its row number, which is now 2000.
    EXPECT_EQ(edited_, QStringList{"1999"});
}

// The rows in view are there as soon as the list shows them, with no turn of the event loop; the spare
// ones beyond the edge come on later turns, and no further.
TEST_F(ReceiptViewsTest, TheRowsInViewAreMadeAtOnceAndTheSpareOnesOnLaterTurns) {
    QList<ExpenseReceipt> many;
    for (int i = 0; i < 2000; ++i) many << receipt(QString::number(i), i, "EGP", QString::number(i), "", "", "");
    QWidget page;
    ReceiptsTable* table = tableOn(page);
    table->setReceipts(many);
    VisibleRowsView* rows = table->rows();
    QScrollBar* down = rows->verticalScrollBar();
    const auto inView = [&] {
        // indexAt gives row -1 where there is no row, and the assertions on top and bottom catch
        // that before the range is used. The last pixel is at height - 1.
        const int top = rows->indexAt(QPoint(1, 0)).row();
        const int bottom = rows->indexAt(QPoint(1, rows->viewport()->height() - 1)).row();
        return std::pair(top, bottom);
    };
    const auto allMade = [&](int from, int to) {
        for (int row = from; row <= to; ++row) {
            if (rows->rowWidget(row) == nullptr) return false;
        }
        return true;
    };
    // The first round covers the initial show at the top and the second a jump to the middle. No
    // event loop turn stands between either action and the check of the rows in view, since that
    // would hide rows made late.
    for (const bool scrolled : {false, true}) {
        if (scrolled) {
            down->setValue(down->maximum() / 2);
        } else {
            page.show();
        }
        const auto [top, bottom] = inView();
        ASSERT_GE(top, 0);
        ASSERT_GT(bottom, top);
        EXPECT_TRUE(allMade(top, bottom)) << scrolled;
        // At the top there are no rows above to spare, so the range is cut at 0. The end needs no
        // such cut because the test stays far from row 1999.
        const int first = std::max(0, top - VisibleRowsView::kSpareRows);
        const int last = bottom + VisibleRowsView::kSpareRows;
        ASSERT_TRUE(test::spinUntil([&] { return allMade(first, last); })) << scrolled;
        // The extra turns give surplus rows time to appear, so that the null checks below mean
        // they are not made at all.
        test::spin(50);
        EXPECT_EQ(rows->rowWidget(last + 1), nullptr) << scrolled;
        if (first > 0) EXPECT_EQ(rows->rowWidget(first - 1), nullptr) << scrolled;
    }
}

// A receipt photo as a phone takes it: a slip of paper with lines of text.
QByteArray slipPhoto(QColor paper) {
    QImage image(600, 800, QImage::Format_RGB32);
    image.fill(QColor(70, 80, 90));
    QPainter painter(&image);
    painter.fillRect(90, 60, 420, 680, paper);
    painter.setPen(QPen(QColor(60, 60, 60), 8));
    // The lines end alternately at x 450 and 390, like text of uneven length: y 140 gives 470 - 20
    // and y 200 gives 470 - 80.
    for (int y = 140; y < 640; y += 60) painter.drawLine(130, y, 470 - (y % 120), y);
    painter.end();
    return test::jpegOf(image);
}

TEST_F(ReceiptViewsTest, Screens) {
    const QString read = addPhoto(UploadStatus::uploaded, std::nullopt);
    const QString waiting = addPhoto(UploadStatus::local, std::nullopt);
    // The thumbnails are stored before any table or card exists, so the first read by a widget
    // already finds these pictures.
    queue_->store().write(ReceiptImages::thumbnailName(read), slipPhoto(QColor(250, 247, 238)));
    queue_->store().write(ReceiptImages::thumbnailName(waiting), slipPhoto(QColor(236, 244, 250)));
    files().keep("r4", QByteArray("%PDF-1.4 stand-in"));
    container_->invalidate(localReceiptFileIdsProvider);
    ASSERT_TRUE(waitingKnown(waiting));
    const QList<ExpenseReceipt> receipts{
        receipt("r1", 1250.5, "EGP", QStringLiteral(u"وقود"), QStringLiteral(u"شركة النور للتجارة"),
                QStringLiteral(u"محطة وقود الوادي"), "FT24031598221", ReceiptSource::printedOcr, read),
        receipt("r2", 18400, "EGP", QStringLiteral(u"صيانة المعدات"), QStringLiteral(u"محمد عبد الله"), QString(),
                "TRX-88120934", ReceiptSource::handwrittenAi, waiting),
        receipt("r3", 320, "USD", QStringLiteral(u"قطع غيار"), QString(), QStringLiteral(u"مؤسسة الأمل للتوريدات"),
                QString()),
        receipt("r4", 7650.75, "EGP", QStringLiteral(u"نقل بضائع"), QStringLiteral(u"البنك الأهلي"),
                QStringLiteral(u"شركة الفجر للنقل"), "000451239876", ReceiptSource::imported),
        receipt("r5", 95, "SAR", QString(), QString(), QString(), QString()),
    };

    test::Page wide;
    auto* table = new ReceiptsTable(*container_, actions_, &wide);
    table->setReceipts(receipts);
    wide.box()->addWidget(table);
    wide.resize(1280, 560);
    wide.show();
    // Two receipts carry a photo, so two status icons are expected. Saving the screen before they
    // appear would leave them out of the picture.
    ASSERT_TRUE(test::spinUntil([&] { return visible<QWidget>(table, "UploadStatusIcon").size() == 2; }));
    wide.showAndSave(QSize(1280, 560), "receipts/receipts-table-wide.png", 100);

    test::Page narrow;
    auto* cards = new ReceiptCards(*container_, actions_, &narrow);
    cards->setReceipts(receipts);
    narrow.box()->addWidget(cards);
    narrow.box()->setContentsMargins(0, 0, 0, 0);
    narrow.resize(420, 760);
    narrow.show();
    // Photos and kept files load independently, so the wait covers both before the cards are
    // saved.
    ASSERT_TRUE(test::spinUntil([&] {
        int pictures = 0;
        for (const ReceiptPhoto* photo : visible<ReceiptPhoto>(cards, "ReceiptPhoto"))
            pictures += photo->shown() == ReceiptPhoto::Shown::picture ? 1 : 0;
        return pictures == 2 && !visible<QWidget>(cards, "PdfBox").isEmpty();
    }));
    narrow.showAndSave(QSize(420, 760), "receipts/receipts-cards-narrow.png", 100);

    // The cards paint their boxes and badges themselves: the same in the dark theme.
    test::useAppTheme(AppTheme::dark());
    test::Page dark;
    auto* darkCards = new ReceiptCards(*container_, actions_, &dark);
    darkCards->setReceipts(receipts);
    dark.box()->addWidget(darkCards);
    dark.box()->setContentsMargins(0, 0, 0, 0);
    dark.showAndSave(QSize(420, 760), "receipts/receipts-cards-narrow-dark.png", 300);
    test::useAppTheme();
}

TEST_F(ReceiptViewsTest, APhotoRefusedForGoodSaysWhyAndItsIconOffersRetryAndRemoval) {
    const QString id = addPhoto(UploadStatus::failed);
    // The real bytes are kept aside so that the photo can be restored for the retry. Overwriting
    // the stored file is what gets the upload refused, and pumping the queue to its end records
    // that refusal before the icon is made.
    const QByteArray good = *queue_->store().read(ReceiptImages::fullName(id));
    queue_->store().write(ReceiptImages::fullName(id), "not a photo");
    test::await(queue_->pump());

    test::Page page;
    auto* icon = new UploadStatusIcon(*container_, id, 16, &page);
    page.box()->addWidget(icon);
    page.show();
    // The refusal and the upload status are separate values, so both must be in before the tooltip
    // is checked.
    ASSERT_TRUE(test::spinUntil([&] { return icon->refusal().has_value() && icon->status().has_value(); }));
    EXPECT_EQ(icon->toolTip(), QStringLiteral(u"رفض الخادم الصورة (حجمها أو نوعها غير مقبول)"));

    // A click opens the menu: retry, or remove from the upload queue.
    QTest::mouseClick(icon, Qt::LeftButton);
    QMenu* menu = icon->refusalMenu();
    ASSERT_TRUE(test::spinUntil([&] { return menu->isVisible(); }));
    // The menu holds actions that are hidden according to state, so only the visible ones are
    // compared: both after a refusal, retry alone after removal, and none once uploaded.
    const auto shownTexts = [menu] {
        QStringList texts;
        for (const QAction* action : menu->actions())
            if (action->isVisible()) texts << action->text();
        return texts;
    };
    EXPECT_EQ(shownTexts(), (QStringList{QStringLiteral(u"إعادة المحاولة"), QStringLiteral(u"إزالة من قائمة الرفع")}));
    // The menu is closed and its action triggered directly, so no popup is open when the
    // confirmation dialog comes up.
    menu->close();

    test::child<QAction>(menu, "DropUpload")->trigger();
    QDialog* ask = nullptr;
    ASSERT_TRUE(test::spinUntil([&] { return (ask = test::shownDialog<QDialog>("ConfirmDialog")) != nullptr; }));
    QTest::mouseClick(test::child<QAbstractButton>(ask, "ConfirmButton"), Qt::LeftButton);
    // Removal keeps the refusal and marks it as dropped. The tooltip can therefore still give the
    // reason, and retry stays on offer although the photo no longer counts as pending.
    ASSERT_TRUE(test::spinUntil([&] { return icon->refusal() && icon->refusal()->dropped; }));
    EXPECT_EQ(icon->toolTip(), QStringLiteral(u"رفض الخادم الصورة (حجمها أو نوعها غير مقبول) — أُزيلت من قائمة الرفع"));
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral(u"إعادة المحاولة")});
    EXPECT_FALSE(test::await(queue_->hasPendingUploads()));

    // Retried once the photo can pass: it is sent, and the icon says so.
    queue_->store().write(ReceiptImages::fullName(id), good);
    // The retry starts from the dropped state, so it has to bring back a photo that had left the
    // queue. Success clears the refusal along with the menu's entries.
    test::child<QAction>(menu, "RetryUpload")->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return icon->status() == UploadStatus::uploaded; }, 10000));
    EXPECT_FALSE(icon->refusal().has_value());
    EXPECT_EQ(icon->toolTip(), QStringLiteral(u"الصورة مرفوعة"));
    EXPECT_TRUE(shownTexts().isEmpty());
}

}  // namespace
}  // namespace tarvesk
