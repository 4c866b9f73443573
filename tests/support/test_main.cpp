#include "tests/support/test_main.h"

#include <gmock/gmock.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Points the user's folders at `home`, before anything reads them: the data folder with the local
// databases, settings (Qt's file-dialog history among them), caches and Qt's test-mode folder all land
// in the run's own folder. The runtime folder stays the session's: its bus and keyring live there.
void useHome(const QString& home) {
    qputenv("HOME", QFile::encodeName(home));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home + QStringLiteral("/.local/state")));
}

}  // namespace

int main(int argc, char** argv) {
    // Outlives the application, so nothing writes into it after it is removed.
    const QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tarvesk-test-home-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "test: no temporary home folder: %s\n", qPrintable(home.errorString()));
        return 1;
    }
    useHome(home.path());
    QByteArray platform = qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen") {
        // A desktop's screen, not the platform's 800x600 one, so that windows of 1024x700 and 1280x800 (and
        // the dialogs kept inside the screen over them) stand on it as on a user's.
        const QString config = home.filePath(QStringLiteral("offscreen.json"));
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                       R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            platform += ":configfile=" + QFile::encodeName(config);
        }
    }
    qputenv("QT_QPA_PLATFORM", platform);
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Arabic));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
