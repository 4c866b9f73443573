/*
 * These tests run the real server program on a temporary folder, change the manifest file it
 * serves, and look at what the update check then offers a session. The server and folder are
 * shared by the whole suite, so a manifest stays in place until another test replaces or removes
 * it. Each check reads the provider through a container whose overrides supply the session and the
 * installer. Failures are observed through captured log lines, and the environment variable that
 * silences the check is cleared before each test and set again afterwards.
 */
#include "base/providers/updates/available_update_provider.h"
#include "base/core/updates/self_update.h"
#include "base/providers/session/session_values.h"

#include "tests/support/async.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include "base/data/services/http_client.h"

#include <chrono>
#include <memory>
#include <vector>

namespace tarvesk {
namespace {

using namespace std::chrono_literals;

// The local backend serving DIR/latest.json at /updates/latest.json, on a free loopback port.
class UpdateServer {
public:
    // Starts the server on port 0, which lets the system pick a free port, and learns the number
    // from the server's own output. If the process ends or never prints its address, port_ stays 0
    // and SetUp fails the test.
    explicit UpdateServer(const QString& root)
        : root_(root) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TARVESK_SERVER_JWT_SECRET", "update-test-secret-0123456789-abcdefgh");
        env.insert("TARVESK_SERVER_ANON_KEY", "tarvesk-local-anon-key");
        process_.setProcessEnvironment(env);
        // Merged so that the address line is found whether the server writes it to standard output
        // or standard error.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // Created up front because publish() opens a file inside this folder, and opening a file
        // does not create its directory.
        QDir(root).mkpath("updates");
        process_.start(qEnvironmentVariable("TARVESK_BIN_DIR") + "/tarvesk-server",
                       {"--db", root + "/server.sqlite", "--port", "0", "--updates", root + "/updates"});
        QByteArray output;
        // A loaded machine may take a while to start it: wait up to 20 s, not one quiet spell.
        for (int i = 0; i < 40 && port_ == 0 && process_.state() != QProcess::NotRunning; ++i) {
            process_.waitForReadyRead(500);
            output += process_.readAll();
            const qsizetype at = output.indexOf("listening on http://127.0.0.1:");
            const qsizetype end = output.indexOf('\n', at);
            if (at >= 0 && end > at) port_ = output.mid(at + 30, end - at - 30).trimmed().toInt();
        }
    }
    ~UpdateServer() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
    }

    int port() const { return port_; }
    QString host() const { return QString("http://127.0.0.1:%1/updates").arg(port_); }

    // Replaces the whole manifest. The file object closes on return, so the content is written out
    // before the next request. The ASSERT leaves only this function, not the calling test.
    void publish(const QByteArray& manifest) const {
        QFile file(root_ + "/updates/latest.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(manifest);
    }
    void withdraw() const { QFile::remove(root_ + "/updates/latest.json"); }

private:
    QString root_;
    QProcess process_;
    int port_ = 0;
};

// The debug log lines written while it lives.
class LogCapture {
public:
    // The handler must be a plain function pointer, so the lambda captures nothing and finds its
    // object through the static active_. That allows one capture at a time. Messages are collected
    // and not passed on to the previous handler.
    LogCapture() {
        active_ = this;
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { active_->lines.push_back(text); });
    }
    ~LogCapture() {
        // The old handler goes back first: a message arriving after active_ is cleared would
        // otherwise go through a null pointer.
        qInstallMessageHandler(previous_);
        active_ = nullptr;
    }
    bool has(const QString& start) const {
        for (const QString& line : lines)
            if (line.startsWith(start)) return true;
        return false;
    }

    std::vector<QString> lines;

private:
    static inline LogCapture* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

const QString kFailed = "Update check failed: ";

class AvailableUpdateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new QTemporaryDir;
        server_ = new UpdateServer(dir_->path());
    }
    static void TearDownTestSuite() {
        // The server goes before the folder, because its process works with the database and
        // manifest inside it.
        delete server_;
        delete dir_;
    }

    void SetUp() override {
        ASSERT_GT(server_->port(), 0) << "tarvesk-server did not start";
        // The checker stays quiet under the test runner; these tests want it to talk.
        qunsetenv(kTestRunVariable);
    }
    void TearDown() override { qputenv(kTestRunVariable, "1"); }

    std::shared_ptr<AppInstaller> installer(const QString& host, std::chrono::milliseconds timeout = 5s) {
        return std::make_shared<AppInstaller>(http_, host, timeout);
    }
    std::unique_ptr<ProviderContainer> session(const QString& flavor, const QString& version,
                                               std::shared_ptr<AppInstaller> with = nullptr) {
        return std::make_unique<ProviderContainer>(QList<Override>{
            appSessionProvider.overrideWithValue(AppSession{"u1", flavor, version}),
            appInstallerProvider.overrideWithValue(with ? with : installer(server_->host())),
        });
    }
    // Builds a new container for every call, so a result held by an earlier one cannot hide a
    // manifest published since. The temporary container lives until the await has finished.
    std::optional<AppRelease> offered(const QString& flavor, const QString& version) {
        return test::await(session(flavor, version)->future(availableUpdateProvider));
    }

    static inline QTemporaryDir* dir_ = nullptr;
    static inline UpdateServer* server_ = nullptr;
    std::shared_ptr<HttpClient> http_ = std::make_shared<HttpClient>();
};

const QByteArray kManifest = R"({
  "admin": {"version": "2.0.0", "notes": "admin build", "windows": "https://downloads.example/admin.exe"},
  "staff": {"version": "1.4.10", "notes": "fixes", "windows": "https://downloads.example/staff.exe"}
})";

TEST_F(AvailableUpdateTest, OffersOnlyANewerReleaseOfTheSessionsFlavour) {
    server_->publish(kManifest);
    // Versions compare number by number: 10 is above 2, so 1.4.10 is newer than 1.4.2, though as
    // plain text it would sort before it.
    const std::optional<AppRelease> newer = offered("staff", "1.4.2");
    ASSERT_TRUE(newer.has_value());
    EXPECT_EQ(*newer, (AppRelease{"1.4.10", "fixes", QString("https://downloads.example/staff.exe")}));

    EXPECT_FALSE(offered("staff", "1.4.10").has_value());  // same
    EXPECT_FALSE(offered("staff", "1.5").has_value());     // older
    // The staff build never sees the admin release, even though it is newer.
    EXPECT_FALSE(offered("staff", "1.9.0").has_value());
    EXPECT_EQ(offered("admin", "1.9.0")->version, "2.0.0");
}

TEST_F(AvailableUpdateTest, NeedsAnHttpsDownloadAndAMatchingRelease) {
    // Both releases are newer than 1.0, so only the download decides: one has a plain http
    // address, the other has none.
    server_->publish(R"({"staff": {"version": "9.0", "windows": "http://downloads.example/staff.exe"},
                         "admin": {"version": "9.0"}})");
    EXPECT_FALSE(offered("staff", "1.0").has_value());
    EXPECT_FALSE(offered("admin", "1.0").has_value());
    server_->publish(R"({"staff": {"version": "1.5.0+7", "windows": "https://d/s.exe"}})");
    EXPECT_FALSE(offered("staff", "1.5.0").has_value());  // the build suffix is dropped
    EXPECT_FALSE(offered("admin", "1.0").has_value());    // no admin release at all
}

TEST_F(AvailableUpdateTest, AMalformedManifestIsLoggedAndOffersNothing) {
    for (const QByteArray& body : {QByteArray("{\"staff\": {\"version\": "), QByteArray("\xff\xfe{}", 4)}) {
        server_->publish(body);
        // A fresh capture for each body, so the line logged for the first cannot satisfy the check
        // for the second.
        LogCapture log;
        EXPECT_FALSE(offered("staff", "1.0").has_value());
        EXPECT_TRUE(log.has(kFailed)) << body.toStdString();
    }
    // Valid JSON of the wrong shape also offers nothing. The captures above have ended, so whether
    // it is logged is not checked here.
    server_->publish(R"(["not", "an", "object"])");
    EXPECT_FALSE(offered("staff", "1.0").has_value());
}

TEST_F(AvailableUpdateTest, AnErrorStatusOffersNothingWithoutALogLine) {
    server_->withdraw();  // the server answers 404
    LogCapture log;
    EXPECT_FALSE(offered("staff", "1.0").has_value());
    EXPECT_FALSE(log.has(kFailed));
}

TEST_F(AvailableUpdateTest, AServerThatNeverAnswersTimesOut) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Keeps the accepted sockets open, so the client waits for an answer instead of seeing the
    // connection close. Declared after the server so that it is destroyed first: the sockets are
    // also the server's children, and the server would otherwise delete them before their owners
    // here do.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection()) held.emplace_back(socket);
    });
    const auto slow = installer(QString("http://127.0.0.1:%1").arg(silent.serverPort()), 300ms);
    LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(test::await(session("staff", "1.0", slow)->future(availableUpdateProvider)).has_value());
    // The limit equals the installer's default timeout of 5 s, so a request that ignored the 300
    // ms given here would not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_TRUE(log.has(kFailed));
    // Shows that the connection reached the silent server, so the logged failure was not a refused
    // connection.
    EXPECT_FALSE(held.empty());
}

TEST_F(AvailableUpdateTest, NoCheckWithoutSessionVersionOrUnderTheTestRunner) {
    server_->publish(kManifest);
    // This container has an installer but no session override, unlike those made by session().
    ProviderContainer outside({appInstallerProvider.overrideWithValue(installer(server_->host()))});
    EXPECT_FALSE(test::await(outside.future(availableUpdateProvider)).has_value());
    EXPECT_FALSE(offered("staff", "").has_value());

    // Staff 1.0 would be offered 1.4.10 from this manifest, so the variable alone accounts for the
    // empty result.
    qputenv(kTestRunVariable, "1");
    EXPECT_FALSE(offered("staff", "1.0").has_value());
}

TEST_F(AvailableUpdateTest, ChecksAgainAfterTheIntervalAndStopsWithTheContainer) {
    // Wraps the same check in a provider of its own, so that the interval can be 200 ms.
    const auto rechecking = FutureProvider<std::optional<AppRelease>>(
        "recheckingUpdate", [](Ref& ref) { return checkForUpdate(ref, 200ms); });
    server_->publish(R"({"staff": {"version": "1.0", "windows": "https://d/s.exe"}})");
    auto container = session("staff", "1.0");
    std::vector<AsyncValue<std::optional<AppRelease>>> seen;
    Subscription subscription = container->listen(
        rechecking, [&](const AsyncValue<std::optional<AppRelease>>& next) { seen.push_back(next); }, true);
    ASSERT_TRUE(test::spinUntil([&] { return !seen.empty() && !seen.back().isLoading(); }));
    EXPECT_FALSE(seen.back().value().has_value());

    // Nothing asks for the provider again after this, so 1.1 can only appear through a repeated
    // check.
    server_->publish(R"({"staff": {"version": "1.1", "windows": "https://d/s.exe"}})");
    ASSERT_TRUE(test::spinUntil([&] { return seen.back().hasValue() && seen.back().value().has_value(); }));
    EXPECT_EQ(seen.back().value()->version, "1.1");

    container->dispose();
    // Any notification after disposal would make the list longer than this count.
    const size_t atDispose = seen.size();
    test::spin(600);
    EXPECT_EQ(seen.size(), atDispose);
}

TEST(AppInstaller, ManifestAddressCarriesTheDeviceTime) {
    const auto http = std::make_shared<HttpClient>();
    // A bare host gets https and the manifest's file name; the time passed in becomes the t
    // parameter.
    const QUrl hosted = AppInstaller(http, "updates.example.org").manifestUrl(1700000000123);
    EXPECT_EQ(hosted.toString(), "https://updates.example.org/latest.json?t=1700000000123");
    // An address that names its scheme keeps it, and its trailing slash is not doubled.
    const QUrl local = AppInstaller(http, "http://127.0.0.1:8080/updates/").manifestUrl(5);
    EXPECT_EQ(local.toString(), "http://127.0.0.1:8080/updates/latest.json?t=5");
}

}  // namespace
}  // namespace tarvesk
