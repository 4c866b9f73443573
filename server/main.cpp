// tarvesk-server: the local backend. Prints "listening on http://ADDR:PORT" once it accepts requests.

#include "server/auth_service.h"
#include "server/demo_seed.h"
#include "server/http_api.h"
#include "server/server_settings.h"
#include "server/store.h"

#include <sodium.h>

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <malloc.h>

#include <csignal>
#include <iostream>
#include <thread>

using namespace tarvesk::server;

namespace {

// Blocks SIGINT and SIGTERM in every thread; one thread waits for them and stops the server, so that
// requests in flight finish and the database closes cleanly.
sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

int main(int argc, char** argv) {
    // Request bodies are mapped and unmapped on their own, so their pages go back when the request ends.
    // Left to itself the allocator raises this threshold after the first large free and serves later
    // bodies from per-thread arenas, which keep the pages: clients holding bodies open would leave the
    // server several times their share of held bytes, long after they have gone.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.contains(QStringLiteral("--help"))) {
        std::cout << ServerSettings::usage().toStdString() << std::endl;
        return 0;
    }
    if (sodium_init() < 0) {
        std::cerr << "tarvesk-server: libsodium could not start" << std::endl;
        return 1;
    }
    const sigset_t stopSet = stopSignals();
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);

    try {
        const ServerSettings settings = ServerSettings::parse(arguments, QProcessEnvironment::systemEnvironment());
        Store store(settings.databasePath);
        if (settings.demo) {
            if (const auto accounts = DemoSeed::run(store, settings.demoPassword, settings.receiptBucketFolder())) {
                std::cout << "demo plant seeded; accounts (user name / password):" << '\n';
                // A password given through the environment is the caller's secret: it is never echoed.
                const bool madeHere = settings.demoPassword.isEmpty();
                for (const DemoAccount& account : *accounts)
                    std::cout << "  " << account.username.toStdString() << " <" << account.email.toStdString() << "> / "
                              << (madeHere ? account.password.toStdString() : "(TARVESK_SERVER_DEMO_PASSWORD)") << '\n';
            }
        }
        AuthService auth(store, settings.jwtSecret, settings.accessTokenSeconds);
        HttpApi api(store, auth, settings);
        const int port = api.bind();
        if (port <= 0) {
            std::cerr << "tarvesk-server: cannot listen on " << settings.bindAddress.toStdString() << ':'
                      << settings.port << ": " << api.bindError() << std::endl;
            return 1;
        }
        std::thread stopper([&api, stopSet] {
            int received = 0;
            sigwait(&stopSet, &received);
            api.stop();
        });
        std::cout << "listening on http://" << settings.bindAddress.toStdString() << ':' << port << std::endl;
        api.serve();
        // serve() also ends when listening fails; wake the waiting thread so it can be joined.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
        return 0;
    } catch (const SettingsError& error) {
        std::cerr << "tarvesk-server: " << error.what() << std::endl;
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "tarvesk-server: " << error.what() << std::endl;
        return 1;
    }
}
