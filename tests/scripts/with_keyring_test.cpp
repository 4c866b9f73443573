// scripts/with-keyring: the command's error output reaches a log line by line, while it still runs, the
// session keyring's fd-limit noise is left out, and nothing it started outlives it.
#include "tests/support/async.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The processes whose environment holds this entry: those the script started for this keyring folder.
QStringList processesWith(const QByteArray& entry) {
    QStringList found;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        const QString folder = processes.next();
        QFile environment(folder + QStringLiteral("/environ"));
        if (!environment.open(QIODevice::ReadOnly)) continue;
        if (environment.readAll().split('\0').contains(entry)) found << processes.fileName();
    }
    return found;
}

TEST(WithKeyring, PassesEachErrorLineOnAtOnceWithoutTheKeyringsNoise) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString go = dir.filePath(QStringLiteral("go"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No desktop keyring: the script brings its own session bus and keyring, and filters the output.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("TARVESK_KEYRING_DIR"), dir.filePath(QStringLiteral("keyring")));
    env.insert(QStringLiteral("GO_FILE"), go);
    QProcess run;
    run.setProcessEnvironment(env);
    run.setStandardErrorFile(dir.filePath(QStringLiteral("log")));
    // Writes its lines, then waits (at most 30 s) until the test has seen them.
    const QString command = QStringLiteral(
        "echo 'Failed to set fd limit' >&2; echo 'first message' >&2; "
        "for _ in $(seq 300); do [ -e \"$GO_FILE\" ] && exit 0; sleep 0.1; done; exit 3");
    run.start(QStringLiteral("bash"), {qEnvironmentVariable("TARVESK_SOURCE_DIR") + QStringLiteral("/scripts/with-keyring"),
                                       QStringLiteral("bash"), QStringLiteral("-c"), command});
    ASSERT_TRUE(run.waitForStarted());

    QByteArray log;
    const bool seenWhileRunning = tarvesk::test::spinUntil(
        [&] {
            QFile file(dir.filePath(QStringLiteral("log")));
            log = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return log.contains("first message\n");
        },
        20000);
    EXPECT_TRUE(seenWhileRunning) << log.toStdString();
    EXPECT_EQ(run.state(), QProcess::Running);
    ASSERT_TRUE(QFile(go).open(QIODevice::WriteOnly));
    ASSERT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0);

    QFile file(dir.filePath(QStringLiteral("log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    log = file.readAll();
    EXPECT_TRUE(log.contains("first message")) << log.toStdString();
    EXPECT_FALSE(log.contains("Failed to set fd limit")) << log.toStdString();

    // The keyring would otherwise live on, holding the run's output open.
    const QByteArray keyringEntry = "XDG_DATA_HOME=" + dir.filePath(QStringLiteral("keyring")).toUtf8();
    QStringList left;
    EXPECT_TRUE(tarvesk::test::spinUntil([&] { return (left = processesWith(keyringEntry)).isEmpty(); }, 5000))
        << left.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
