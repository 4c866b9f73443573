/*
 * Drives the gallery picker through a real QFileDialog over a shown window, then asks the same
 * kind of source for photos with no window given to it. A pick is started first and left running
 * while the test looks for the open dialog among the application's top-level widgets, answers it,
 * and spins the event loop until the list arrives. A cancelled dialog and a source without a
 * picker both answer with an empty list, not with an error.
 */
#include "receipts/data/receipt_image_source.h"

#include "base/core/state/provider_container.h"
#include "receipts/features/receipts/library_image_picker.h"
#include "receipts/providers/receipt_reader_providers.h"
#include "tests/support/async.h"
#include "tests/support/photo_bytes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFile>
#include <QFileDialog>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

// The window's open-files dialog, answered as a user would.
class LibraryPickerTest : public test::TempDirTest {
protected:
    // The result stays null if no visible dialog of that name turns up while waiting, so callers
    // assert on it before use.
    QFileDialog* shownPicker() {
        QFileDialog* found = nullptr;
        test::spinUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == u"ImagePickerDialog"_s && widget->isVisible())
                    found = qobject_cast<QFileDialog*>(widget);
            return found != nullptr;
        });
        return found;
    }
    // The bytes are a JPEG whatever the name ends in, so b.png holds one too. The file is closed
    // as out leaves scope.
    QString photo(const QString& name) {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(test::jpegOf(test::halves(40, 30)));
        return file;
    }
};

TEST_F(LibraryPickerTest, TheLibraryGivesTheChosenFilesAndCancellingGivesNone) {
    QWidget window;
    window.show();
    ProviderContainer container({imagePickerOverride(&window)});
    const std::shared_ptr<ReceiptImageSource> source = container.read(receiptImageSourceProvider);
    const QString a = photo(u"a.jpg"_s);
    const QString b = photo(u"b.png"_s);

    std::optional<QStringList> picked;
    std::exception_ptr error;
    auto pick = test::detail::capture(source->fromGalleryMany(), picked, error);
    QFileDialog* dialog = shownPicker();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    dialog->setDirectory(root());
    // Several names go in as one string, each in double quotes, and are looked up in the directory
    // set just before.
    dialog->selectFile(u"\"a.jpg\" \"b.png\""_s);
    // QFileDialog makes accept protected, so the call goes through QDialog, where it is public; it
    // is virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    ASSERT_TRUE(test::spinUntil([&] { return picked.has_value(); }));
    EXPECT_EQ(QSet<QString>(picked->begin(), picked->end()), (QSet<QString>{a, b}));

    // Emptied so that the wait below can end with the second pick's answer and not with the first
    // one's.
    picked.reset();
    auto cancelled = test::detail::capture(source->fromGalleryMany(), picked, error);
    dialog = shownPicker();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    ASSERT_TRUE(test::spinUntil([&] { return picked.has_value(); }));
    EXPECT_TRUE(picked->isEmpty());

    // No camera on this desktop, and no pick is ever lost.
    EXPECT_EQ(test::await(source->fromCamera()), std::nullopt);
    EXPECT_EQ(test::await(source->retrieveLost()), std::nullopt);
}

TEST(ReceiptImageSourceTest, WithoutTheWindowsPickerEveryPickIsCancelled) {
    ProviderContainer container;
    const std::shared_ptr<ReceiptImageSource> source = container.read(receiptImageSourceProvider);
    EXPECT_TRUE(test::await(source->fromGalleryMany()).isEmpty());
    EXPECT_EQ(test::await(source->fromCamera()), std::nullopt);
}

}  // namespace
}  // namespace tarvesk
