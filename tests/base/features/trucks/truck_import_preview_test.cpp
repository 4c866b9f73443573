/*
 * Puts the dialogs a user answers before a table of trucks is imported, the preview and the
 * question about older data, through their cases, and checks the texts, buttons and answers they
 * give. The rows are made in memory. The first two tests construct the preview directly and look
 * inside it. The last two await the functions that show a dialog, find it among the shown ones,
 * answer it, and wait for the coroutine to hand the answer back.
 */
#include "base/features/trucks/truck_import_preview.h"

#include "base/core/utils/fmt.h"
#include "tests/base/features/ui_support.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace tarvesk {
namespace {

ImportedTruck row(const QString& client, const QDate& date, ImportedKind kind = ImportedKind::open) {
    ImportedTruck truck;
    truck.clientName = client;
    truck.date = date;
    truck.kind = kind;
    return truck;
}

// Texts come in the order findChildren returns the buttons, so comparing with a whole list also
// pins that order and fails on an extra button.
QStringList buttonTexts(const QWidget& dialog) {
    QStringList texts;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) texts.append(button->text());
    return texts;
}

// The whole text of a label must be equal, not merely contain the words, and a hidden label counts
// too.
bool showsText(const QWidget& dialog, const QString& text) {
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->text() == text) return true;
    }
    return false;
}

class TruckImportPreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    // Ten rows over three clients. The loop gives six open ones on the 7th, 8th and 9th in turn (n
    // = 4 lands on 7 + 1 = 8); the rows after it add two done, one cancelled and one more open.
    // The first test's figures, 7, 2 and 1, come from here and change with any row.
    TruckImport weekTable() const {
        TruckImport table;
        for (int n = 0; n < 6; ++n) table.trucks.append(row(QString::fromUtf8("شركة أ"), QDate(2026, 3, 7 + n % 3)));
        table.trucks.append(row(QString::fromUtf8("شركة ب"), QDate(2026, 3, 9), ImportedKind::done));
        table.trucks.append(row(QString::fromUtf8("مصنع النور"), QDate(2026, 3, 10), ImportedKind::done));
        table.trucks.append(row(QString::fromUtf8("مصنع النور"), QDate(2026, 3, 11), ImportedKind::cancelled));
        table.trucks.append(row(QString::fromUtf8("شركة ب"), QDate(2026, 3, 12)));
        table.warnings = {QString::fromUtf8("الورقة \"ملاحظات\": لا يوجد جدول عربيات")};
        return table;
    }
};

TEST_F(TruckImportPreviewTest, ShowsTheCountsNewClientsAndAMissingStatusAndImportsOnConfirm) {
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    TruckImportPreviewDialog dialog(&window, true, "week-11.xlsx", weekTable(), {QString::fromUtf8("مصنع النور")},
                                    {ImportedKind::cancelled});
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.show();
    // The visibility, clipping and screenshot steps below need a dialog that is really on screen
    // and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_TRUE(showsText(dialog, QString::fromUtf8("عدد العربيات: 10")));
    EXPECT_TRUE(showsText(dialog, QString::fromUtf8("العملاء: 3")));
    EXPECT_TRUE(showsText(dialog, QString::fromUtf8("لم تُحمَّل: 7 · تم التحميل: 2 · ملغاة: 1")));
    EXPECT_TRUE(showsText(dialog, QString::fromUtf8("عملاء جدد سيتم إضافتهم:")));
    EXPECT_TRUE(showsText(dialog, QString::fromUtf8("• الورقة \"ملاحظات\": لا يوجد جدول عربيات")));
    EXPECT_TRUE(dialog.findChild<QLabel*>("MissingStatusWarning")->isVisible());
    EXPECT_EQ(buttonTexts(dialog), (QStringList{QString::fromUtf8("استيراد"), QString::fromUtf8("إلغاء")}));
    EXPECT_TRUE(test::clippedTexts(&dialog).isEmpty()) << test::clippedTexts(&dialog).join(" | ").toStdString();
    test::saveScreen(&dialog, "truck_import_preview.png");

    // The dialog was opened with show() and not exec(), so its result is read from the object
    // right after the click.
    QTest::mouseClick(test::child<QPushButton>(&dialog, "ImportButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(TruckImportPreviewTest, OnlyCloseIsOfferedWhenNothingCanBeImported) {
    QWidget window;
    TruckImport everyoneUnknown;
    // The two spellings differ in case and in a trailing space, while the unknown list holds
    // "Ahmed" alone. Both rows must match that one name for nothing to be left to import.
    everyoneUnknown.trucks = {row("Ahmed", QDate(2026, 3, 7)), row("ahmed ", QDate(2026, 3, 8))};
    struct Case {
        const char* what;
        TruckImport import;
        QStringList unknown;
    };
    for (const Case& c : {Case{"every client unknown, written two ways", everyoneUnknown, {"Ahmed"}},
                          Case{"no rows", TruckImport{}, {}}}) {
        TruckImportPreviewDialog dialog(&window, false, "x.pdf", c.import, c.unknown, {});
        EXPECT_EQ(buttonTexts(dialog), QStringList{QString::fromUtf8("إغلاق")}) << c.what;
    }
    TruckImportPreviewDialog empty(&window, true, "x.pdf", TruckImport{}, {}, {});
    EXPECT_TRUE(showsText(empty, QString::fromUtf8("لم يتم العثور على عربيات في الملف.")));
}

TEST_F(TruckImportPreviewTest, TheAwaitedAnswerIsNoWhenTheDialogIsClosed) {
    QWidget window;
    window.show();
    // Starts as true, so the false expected at the end can only come from the awaited call.
    bool answer = true;
    bool done = false;
    // The lambda stays in a named variable until the coroutine ends, because the coroutine reaches
    // answer and done through the lambda's captures when it resumes.
    auto run = [&]() -> QCoro::Task<void> {
        answer = co_await showTruckImportPreview(&window, true, "a.xlsx", weekTable(), {});
        done = true;
    };
    auto task = run();
    ASSERT_TRUE(test::spinUntil([] { return test::shownDialog<QDialog>("TruckImportPreview") != nullptr; }));
    test::shownDialog<QDialog>("TruckImportPreview")->reject();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_FALSE(answer);
}

// Before rows older than the device's data are imported, the user is told how many and from which day,
// and answers whether the older data should be switched on first.
TEST_F(TruckImportPreviewTest, RowsOlderThanTheDevicesDataAskToSwitchTheOlderDataOnFirst) {
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(700, 500);
    window.show();
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "switch on" : "cancel");
        // Empty until the coroutine resumes, which tells "no answer yet" from a "no"; a plain bool
        // could not.
        std::optional<bool> answer;
        auto ask = [&]() -> QCoro::Task<void> {
            answer = co_await askOlderDataForImport(&window, RowsBeforeWindow{12, QDate(2025, 9, 14)});
        };
        auto task = ask();
        ASSERT_TRUE(test::spinUntil([] { return test::shownDialog<QDialog>("ConfirmDialog") != nullptr; }));
        QDialog* dialog = test::shownDialog<QDialog>("ConfirmDialog");
        EXPECT_TRUE(showsText(*dialog, QString::fromUtf8("عربيات أقدم من بيانات الجهاز")));
        const QString message = test::child<QLabel>(dialog, "DialogText")->text();
        // Equality with olderDataQuestion alone would hold for any wording, so the checks after it
        // pin the count, the day and the name of the button.
        EXPECT_EQ(message, olderDataQuestion(RowsBeforeWindow{12, QDate(2025, 9, 14)}));
        EXPECT_TRUE(message.startsWith(QString::fromUtf8("في الملف 12 عربية بتاريخ قبل ") +
                                       Fmt::date(QDate(2025, 9, 14)) + QString::fromUtf8("،")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8("«تنزيل البيانات الأقدم»")));
        EXPECT_TRUE(test::clippedTexts(dialog).isEmpty());
        QPushButton* button = test::child<QPushButton>(dialog, accept ? "ConfirmButton" : "CancelButton");
        EXPECT_TRUE(buttonTexts(*dialog).contains(QString::fromUtf8("تنزيل البيانات الأقدم")));
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, accept);
    }
}

}  // namespace
}  // namespace tarvesk
