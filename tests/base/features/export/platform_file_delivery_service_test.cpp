/*
 * Drives PlatformFileDeliveryService through Qt file dialogs, both for opening and for saving.
 * Each test starts the service call as a coroutine that stores its outcome in a local, finds the
 * dialog with openDialog, answers it as a user would, and spins the event loop until the outcome
 * is there. The order matters: the call stays suspended until its dialog is answered, so waiting
 * first would gain nothing. The last folder used outlives a single service object, so one dialog
 * can affect where the next one opens.
 */
#include "base/features/export/platform_file_delivery_service.h"

#include "base/core/errors/app_errors.h"
#include "tests/support/async.h"

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>

namespace tarvesk {
namespace {

// Spins the event loop until a visible file dialog is among the top-level widgets, and gives null
// if the wait ends without one, so callers check before touching it. With several visible, the
// last one found wins.
QFileDialog* openDialog() {
    QFileDialog* found = nullptr;
    test::spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) found = d;
        }
        return found != nullptr;
    });
    return found;
}

TEST(PlatformFileDeliveryService, PicksAFileAndReadsItWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trucks.pdf"));
    {
        // The inner scope closes the file, so its bytes are written out before the service reads
        // them.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("%PDF-1.7 and the rest"));
    }
    PlatformFileDeliveryService service;
    // Two levels of optional keep two states apart: the outer is empty while the call runs, the
    // inner is empty when the user cancelled.
    std::optional<std::optional<PickedImportFile>> picked;
    // The lambda needs a name that outlives the coroutine: its captures stay in the closure object
    // and are not copied into the coroutine frame.
    auto pick = [&]() -> QCoro::Task<void> { picked = co_await service.pickImportFile(); };
    auto task = pick();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Excel / PDF (*.xlsx *.pdf)")});
    dialog->selectFile(path);
    // accept is protected in QFileDialog, so it is called by name through the meta-object system;
    // reject is public and can be called directly.
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(test::spinUntil([&] { return picked.has_value(); }));
    ASSERT_TRUE(picked->has_value());
    EXPECT_EQ((*picked)->name, QStringLiteral("trucks.pdf"));
    EXPECT_EQ((*picked)->bytes, QByteArray("%PDF-1.7 and the rest"));

    std::optional<std::optional<PickedImportFile>> cancelled;
    auto cancel = [&]() -> QCoro::Task<void> { cancelled = co_await service.pickImportFile(); };
    auto second = cancel();
    QFileDialog* again = openDialog();
    ASSERT_NE(again, nullptr);
    again->reject();
    ASSERT_TRUE(test::spinUntil([&] { return cancelled.has_value(); }));
    EXPECT_FALSE(cancelled->has_value());
}

// Runs deliver and answers its save dialog with `typed` (empty: cancel).
DeliveryResult saveAs(PlatformFileDeliveryService& service, const QByteArray& bytes, const QString& suggested,
                      const QString& typed, QStringList* filters = nullptr) {
    std::optional<DeliveryResult> result;
    auto save = [&]() -> QCoro::Task<void> { result = co_await service.deliver(bytes, suggested); };
    auto task = save();
    QFileDialog* dialog = openDialog();
    EXPECT_NE(dialog, nullptr);
    // EXPECT above does not stop the function, and ASSERT needs a void one, so the null case
    // returns by hand.
    if (!dialog) return {};
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    if (filters) *filters = dialog->nameFilters();
    if (typed.isEmpty()) {
        dialog->reject();
    } else {
        dialog->selectFile(typed);
        QMetaObject::invokeMethod(dialog, "accept");
    }
    EXPECT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    return result.value_or(DeliveryResult{});
}

// Gives an empty array for a file that cannot be opened, so a missing file fails a comparison with
// non-empty bytes instead of stopping the test.
QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(PlatformFileDeliveryService, SavesUnderTheSuggestedExtensionAndTreatsCancelAsAnOutcome) {
    QTemporaryDir dir;
    PlatformFileDeliveryService service;
    const QByteArray bytes("PK workbook bytes");

    QStringList filters;
    // Typed without an extension, so the suggested name's is added: report becomes report.xlsx.
    const QString bare = dir.filePath(QStringLiteral("report"));
    const DeliveryResult saved = saveAs(service, bytes, QStringLiteral("report.xlsx"), bare, &filters);
    EXPECT_EQ(filters, QStringList{QStringLiteral("XLSX (*.xlsx)")});
    ASSERT_TRUE(saved.saved());
    EXPECT_EQ(saved.path, bare + QStringLiteral(".xlsx"));
    EXPECT_EQ(contentOf(saved.path), bytes);

    const QString typedOther = dir.filePath(QStringLiteral("notes.txt"));
    const DeliveryResult other = saveAs(service, bytes, QStringLiteral("report.xlsx"), typedOther);
    ASSERT_TRUE(other.saved());
    EXPECT_EQ(other.path, typedOther);
    EXPECT_EQ(contentOf(typedOther), bytes);

    const DeliveryResult cancelled = saveAs(service, bytes, QStringLiteral("report.xlsx"), QString());
    EXPECT_EQ(cancelled, DeliveryResult{});
    EXPECT_FALSE(cancelled.saved());
}

TEST(PlatformFileDeliveryService, AFailedWriteIsThrownAndLeavesNoFile) {
    QTemporaryDir dir;
    PlatformFileDeliveryService service;
    // Neither gone nor inner is created, so the write has no folder to go to.
    const QString missingFolder = dir.filePath(QStringLiteral("gone/inner/report.png"));
    bool failed = false;
    bool done = false;
    auto save = [&]() -> QCoro::Task<void> {
        try {
            co_await service.deliver(QByteArray("png"), QStringLiteral("report.png"));
        } catch (const AppError&) {
            failed = true;
        }
        // Set whether or not an AppError was thrown, so the wait ends either way and failed alone
        // tells which it was.
        done = true;
    };
    auto task = save();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(missingFolder);
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(QFile::exists(missingFolder));
}

// Opens the import dialog, notes its folder and answers it with `path` (empty: cancel).
QString folderOfDialogPicking(PlatformFileDeliveryService& service, const QString& path) {
    std::optional<std::optional<PickedImportFile>> picked;
    auto pick = [&]() -> QCoro::Task<void> { picked = co_await service.pickImportFile(); };
    auto task = pick();
    QFileDialog* dialog = openDialog();
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return {};
    // Read before answering, because selecting an absolute path moves the dialog to that file's
    // folder.
    const QString folder = dialog->directory().absolutePath();
    if (path.isEmpty()) {
        dialog->reject();
    } else {
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    }
    EXPECT_TRUE(test::spinUntil([&] { return picked.has_value(); }));
    return folder;
}

void writeFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.7");
}

TEST(PlatformFileDeliveryService, OpensInTheLastFolderUsedWhileItExistsElseInTheDocuments) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    // Held by pointer so that the folder can be deleted in the middle of the test.
    auto first = std::make_unique<QTemporaryDir>();
    QTemporaryDir second;
    writeFile(first->filePath(QStringLiteral("week.pdf")));
    writeFile(second.filePath(QStringLiteral("other.pdf")));
    PlatformFileDeliveryService service;

    // Whatever an earlier dialog chose, a folder that is gone sends the next one to the documents.
    folderOfDialogPicking(service, first->filePath(QStringLiteral("week.pdf")));
    first.reset();
    EXPECT_EQ(folderOfDialogPicking(service, QString()), QDir(documents).absolutePath());
    EXPECT_EQ(folderOfDialogPicking(service, second.filePath(QStringLiteral("other.pdf"))),
              QDir(documents).absolutePath());
    // A cancelled dialog changes nothing; the save dialog shares the folder.
    EXPECT_EQ(folderOfDialogPicking(service, QString()), QDir(second.path()).absolutePath());
    // This dialog follows a cancelled one, so a folder lost on cancel would show here.
    EXPECT_EQ(folderOfDialogPicking(service, QString()), QDir(second.path()).absolutePath());
    // A fresh service object still starts in the second folder, so the memory is not kept per
    // object. The typed name is relative, so the saved path reveals the dialog's folder.
    PlatformFileDeliveryService another;
    const DeliveryResult saved =
        saveAs(another, QByteArray("x"), QStringLiteral("report.xlsx"), QStringLiteral("report.xlsx"));
    EXPECT_EQ(saved.path, QDir(second.path()).filePath(QStringLiteral("report.xlsx")));
}

TEST(PlatformFileDeliveryService, AFileNameKeepsItsOwnDirectionInTheRightToLeftDialog) {
    struct Case {
        QString suggested;
        Qt::LayoutDirection direction;
    };
    // The second name mixes Arabic words with digits and a Latin extension, and is still expected
    // right to left.
    const Case cases[] = {
        {QStringLiteral("report 2026-03-08.xlsx"), Qt::LeftToRight},
        {QStringLiteral(u"كشف الخطة 2026-03-08.xlsx"), Qt::RightToLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggested.toStdString());
        PlatformFileDeliveryService service;
        std::optional<DeliveryResult> result;
        auto save = [&]() -> QCoro::Task<void> { result = co_await service.deliver(QByteArray("x"), c.suggested); };
        auto task = save();
        QFileDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->layoutDirection(), Qt::RightToLeft);
        // These object names belong to Qt's own dialog widgets, so the lookups depend on the
        // dialog not being the platform's native one.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), c.suggested);
        EXPECT_EQ(name->layoutDirection(), c.direction);
        // Typing another name turns the field with it.
        name->setText(c.direction == Qt::LeftToRight ? QStringLiteral(u"تقرير.xlsx") : QStringLiteral("r.xlsx"));
        EXPECT_NE(name->layoutDirection(), c.direction);
        auto* folder = dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo"));
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(folder->view()->layoutDirection(), Qt::LeftToRight);
        auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(files, nullptr);
        // Column 2 of Qt's file system model is the file type.
        EXPECT_EQ(files->header()->sectionResizeMode(2), QHeaderView::ResizeToContents);
        // The call must finish inside this pass of the loop, as the coroutine writes to result,
        // which is gone after it.
        dialog->reject();
        ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    }
}

}  // namespace
}  // namespace tarvesk
