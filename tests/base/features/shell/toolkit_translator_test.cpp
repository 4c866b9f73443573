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
    // No access key splits a word: "لا" keeps its lam-alef in the overwrite question.
    const QDialogButtonBox answers(QDialogButtonBox::Yes | QDialogButtonBox::No);
    for (QAbstractButton* button : answers.buttons()) {
        const QString text = button->text();
        for (qsizetype i = 1; i < text.size(); ++i)
            EXPECT_FALSE(text.at(i) == u'&' && text.at(i - 1).isLetter()) << text.toStdString();
    }
    // A text the catalogue lacks under either context stays as Qt wrote it.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "no such text"), QStringLiteral("no such text"));
}

}  // namespace
}  // namespace tarvesk
