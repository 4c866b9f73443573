#include "base/features/shell/tarvesk_app.h"

#include <gtest/gtest.h>
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>

namespace tarvesk {
namespace {

// Start-up gives Qt's own components their Arabic texts from the system's Qt catalogue, also the file
// dialog's type names that Qt 6 keeps under a context of their own.
TEST(ToolkitTranslations, StartUpShowsQtsStandardTextsInArabic) {
    TarveskApp::prepare(*qApp);

    const QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    for (QAbstractButton* button : buttons.buttons()) {
        EXPECT_TRUE(button->text().isRightToLeft()) << button->text().toStdString();
    }
    const QAbstractFileIconProvider types;
    const QString folder = types.type(QFileInfo(QDir::tempPath()));
    EXPECT_TRUE(folder.isRightToLeft()) << folder.toStdString();
    // A text the catalogue lacks under either context stays as Qt wrote it.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "no such text"), QStringLiteral("no such text"));
}

}  // namespace
}  // namespace tarvesk
