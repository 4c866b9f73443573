#include "base/features/export/platform_file_delivery_service.h"

#include "tests/support/async.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvesk {
namespace {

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
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("%PDF-1.7 and the rest"));
    }
    PlatformFileDeliveryService service;
    std::optional<std::optional<PickedImportFile>> picked;
    auto pick = [&]() -> QCoro::Task<void> { picked = co_await service.pickImportFile(); };
    auto task = pick();
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Excel / PDF (*.xlsx *.pdf)")});
    dialog->selectFile(path);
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

}  // namespace
}  // namespace tarvesk
