// Test programs never write into the home of the user who runs them.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

void writeInto(const QString& folder) {
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(QDir().mkpath(folder)) << folder.toStdString();
    QFile file(QDir(folder).filePath(QStringLiteral("written-by-a-test")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << folder.toStdString();
    file.write("x");
}

// Writes where a test may write for its user: the data, settings and cache folders, Qt's test-mode
// folder, and the file dialog's shared history. All of it lies in the program's own home.
TEST(PrivateHome, WhatATestKeepsForItsUserStaysInItsOwnHome) {
    const QString home = QDir::homePath();
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::GenericDataLocation,
                                QStandardPaths::AppConfigLocation, QStandardPaths::GenericConfigLocation,
                                QStandardPaths::CacheLocation, QStandardPaths::GenericCacheLocation,
                                QStandardPaths::AppLocalDataLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        EXPECT_TRUE(folder.startsWith(home + u'/')) << folder.toStdString();
        writeInto(folder);
    }
    QStandardPaths::setTestModeEnabled(true);
    writeInto(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QStandardPaths::setTestModeEnabled(false);
    {
        QSettings shared(QSettings::UserScope, QStringLiteral("QtProject"));
        shared.setValue(QStringLiteral("written-by-a-test"), 1);
    }
    {
        QFileDialog dialog(nullptr, QString(), QDir::tempPath());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QCoreApplication::processEvents();
        dialog.reject();
    }
    EXPECT_NE(home.toStdString(), qEnvironmentVariable("TARVESK_WATCHED_HOME").toStdString());
}

// Everything below `folder`, relative to it.
QStringList entriesBelow(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
    return found;
}

// Runs the test above as a program of its own with HOME set to a watched folder, the way a user's shell
// starts it: with or without XDG folders of its own below that home.
TEST(PrivateHome, ARunLeavesTheRealHomeUntouched) {
    struct Case {
        const char* name;
        bool xdgFolders;
    };
    for (const Case& c : {Case{"only HOME", false}, Case{"HOME and XDG folders", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir watched;
        ASSERT_TRUE(watched.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), watched.path());
        env.insert(QStringLiteral("TARVESK_WATCHED_HOME"), watched.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            env.remove(QString::fromLatin1(name));
        }
        if (c.xdgFolders) {
            env.insert(QStringLiteral("XDG_DATA_HOME"), watched.filePath(QStringLiteral(".local/share")));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), watched.filePath(QStringLiteral(".config")));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), watched.filePath(QStringLiteral(".cache")));
        }
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=PrivateHome.WhatATestKeepsForItsUserStaysInItsOwnHome")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
        const QStringList written = entriesBelow(watched.path());
        EXPECT_TRUE(written.isEmpty()) << written.join(QStringLiteral(", ")).toStdString();
    }
}

}  // namespace
