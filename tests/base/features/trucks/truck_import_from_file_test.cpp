// The truck import from a real file: the window's open dialog picks a truck table of the test corpus,
// the document readers turn it into trucks, the preview shows them and the import writes them.

#include "base/features/export/platform_file_delivery_service.h"
#include "base/features/trucks/truck_import_preview.h"
#include "base/providers/trucks/truck_import_seams.h"
#include "base/providers/trucks/truck_week_notifier.h"
#include "tests/base/features/ui_support.h"
#include "tests/base/providers/trucks/trucks_session.h"
#include "tests/support/truck_pdf.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>

namespace tarvesk {
namespace {

class TruckImportFromFileTest : public test::TrucksSession {
protected:
    static void SetUpTestSuite() { test::useAppTheme(); }

    // Only one of the two clients named in the file is planted, so the other has to be reported as
    // unknown and created by the import. The clock is set a few days before the trucks' dates of 7
    // and 8 March.
    void SetUp() override {
        TrucksSession::SetUp();
        plantStatuses();
        client(QStringLiteral(u"شركة النور"), 1);
        setNow(QDateTime(QDate(2026, 3, 4), QTime(9, 0)));
    }

    // A week of trucks drawn as a PDF, saved where the dialog will find it.
    QString corpusFile() {
        test::PdfTableDrawing d;
        d.header = {QStringLiteral(u"التاريخ"), QStringLiteral(u"العميل"), QStringLiteral(u"السيارة"),
                    QStringLiteral(u"الحالة"), QStringLiteral(u"ملاحظات")};
        // Each row tests something different: a known client with plate and status, an unknown
        // client with only a note, and a cancelled truck without a plate. Dates are written day
        // first, so 7/3/2026 must be read as 7 March.
        d.rows = {
            {QStringLiteral("7/3/2026"), QStringLiteral(u"شركة النور"), QStringLiteral("ABC 123"),
             QStringLiteral(u"تم"), QString()},
            {QStringLiteral("7/3/2026"), QStringLiteral(u"مصنع الأمل"), QString(), QString(),
             QStringLiteral(u"بعد الظهر")},
            {QStringLiteral("8/3/2026"), QStringLiteral(u"شركة النور"), QString(), QStringLiteral(u"ملغي"), QString()}};
        d.widths = {70, 120, 80, 70, 150};
        const QString file = path(QStringLiteral("week-10.pdf"));
        // The file is closed when this local goes out of scope, so all bytes are on disk before
        // the caller has the dialog pick it.
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(test::drawTablePdf(d));
        return file;
    }
};

// Gives null while no file dialog is visible, so it serves both as the condition to spin on and as
// the way to reach the dialog.
QFileDialog* shownFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST_F(TruckImportFromFileTest, PicksAPdfReadsItShowsItAndImportsIt) {
    QWidget window;
    window.setLayoutDirection(Qt::RightToLeft);
    window.resize(900, 700);
    window.show();
    // The picker is bound to this window as the session opens, so the window has to exist first.
    open({importFilePickerOverride(&window)});
    ASSERT_TRUE(container().read(truckImportAvailableProvider));
    const auto week = container().read(truckWeekProvider.notifier());
    const QString file = corpusFile();

    // The outer optional says that the picker has finished, the inner one holds the file, if there
    // is one.
    std::optional<std::optional<PickedImportFile>> picked;
    auto pick = [&]() -> QCoro::Task<void> { picked = co_await container().read(importFilePickerProvider)(); };
    auto picking = pick();
    ASSERT_TRUE(test::spinUntil([] { return shownFileDialog() != nullptr; }));
    shownFileDialog()->selectFile(file);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(shownFileDialog(), "accept");
    ASSERT_TRUE(test::spinUntil([&] { return picked.has_value(); }));
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ((*picked)->name, QStringLiteral("week-10.pdf"));

    // The reader needs the plant's status names to recognise the words in the status column, so
    // they are fetched before the file is read.
    const ImportStatusNames names = test::await(week->statusNames());
    const TruckImport read = test::await(container().read(truckImportReaderProvider)(**picked, names));
    ASSERT_EQ(read.trucks.size(), 3);
    EXPECT_TRUE(read.warnings.isEmpty());
    // Trucks without a plate come before those keyed by one, day by day.
    EXPECT_EQ(read.trucks[0].clientName, QStringLiteral(u"مصنع الأمل"));
    EXPECT_EQ(read.trucks[0].notes, QStringLiteral(u"بعد الظهر"));
    EXPECT_EQ(read.trucks[1].plate, QStringLiteral("ABC 123"));
    EXPECT_EQ(read.trucks[1].statusName, std::optional<QString>(QStringLiteral(u"تم")));  // the plant's own word
    // Checked against the session's clients before anything is written, so the preview can show
    // the names that the import would create.
    const QStringList unknown = test::await(week->unknownClients(read));
    EXPECT_EQ(unknown, QStringList{QStringLiteral(u"مصنع الأمل")});

    std::optional<bool> answer;
    auto preview = [&]() -> QCoro::Task<void> {
        answer = co_await showTruckImportPreview(&window, true, (*picked)->name, read, unknown);
    };
    auto previewing = preview();
    ASSERT_TRUE(test::spinUntil([] { return test::shownDialog<QDialog>("TruckImportPreview") != nullptr; }));
    QDialog* dialog = test::shownDialog<QDialog>("TruckImportPreview");
    EXPECT_TRUE(test::clippedTexts(dialog).isEmpty());
    test::saveScreen(dialog, "truck_import_from_pdf.png");
    QPushButton* importButton = nullptr;
    // The import button is found by its visible text.
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral(u"استيراد")) importButton = b;
    }
    ASSERT_NE(importButton, nullptr);
    importButton->click();
    ASSERT_TRUE(test::spinUntil([&] { return answer.has_value(); }));
    ASSERT_TRUE(*answer);

    // The preview only gives an answer, and writing is this separate step. All three trucks count
    // as added, so the preview had not stored them already: a truck that is already there is not
    // added again.
    const ImportOutcome outcome = test::await(week->importTrucks(read, true));
    EXPECT_EQ(outcome.added, 3);
    EXPECT_EQ(outcome.createdClients, QStringList{QStringLiteral(u"مصنع الأمل")});
    // Date, status and plate are matched in one query, so they must sit on the same row. The word
    // in the file has become the status id.
    EXPECT_EQ(count("SELECT count(*) FROM deliveries WHERE scheduled_date = '2026-03-07' AND status_id = 's-done'"
                    " AND truck_plate = 'ABC 123'"),
              1);
    // The word for cancelled is likewise stored as its status id, and the truck is still imported.
    EXPECT_EQ(count("SELECT count(*) FROM deliveries WHERE scheduled_date = '2026-03-08' AND status_id = 's-cancel'"),
              1);
    // The same file again adds nothing.
    EXPECT_EQ(test::await(week->importTrucks(read, true)).added, 0);
}

}  // namespace
}  // namespace tarvesk
