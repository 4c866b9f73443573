// From the start of the real application binary to its shell's first paint, as scripts/run starts it: the
// local backend over the demo plant, the demo manager signed in by the application itself, offscreen.
// Each profile is a fresh data folder with a keyring of its own (a session bus and a keyring daemon,
// started before the timing): its first start signs in and makes the encrypted database, a repeat start
// opens them again. The application quits once the shell is painted (TARVESK_QUIT_AFTER_SHELL_PAINT);
// its peak memory is the child's maximum resident size. Aims: first under 600 ms, repeat under 450 ms,
// peak under 80 MB. --profiles=N (default 4) fresh profiles, --repeats=N (default 3) repeat starts each.

#include "bench/bench_args.h"
#include "tests/support/server_process.h"

#include "tarvesk/build_settings.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Spawns the application as a child process with a pipe on its stdout and times how long one
// expected line takes to arrive. main starts the local server, then runs two benchmarks in the
// order they are registered: the first makes a Profile per iteration, launches it once and keeps
// it, the second launches the kept profiles again in turn. A Profile owns the folders and the
// Keyring, and its launch hands both to the child through environment variables. Results pass
// through one recording lambda into a shared Figures, from which main prints medians and peaks and
// takes its exit code.
extern char** environ;

namespace tarvesk {
namespace {

constexpr char kJwtSecret[] = "bench-secret-0123456789-abcdefghijklmnop";
// Goes both to the server's environment and to the application's, and the two must agree or the
// sign-in fails.
constexpr char kDemoPassword[] = "bench demo password";
constexpr char kKeyringPassword[] = "bench keyring";
constexpr int kPaintTimeoutMs = 60000;
constexpr int kExitTimeoutMs = 30000;

// The application under test is the file tarvesk in this folder, so the bench's environment has to
// name it.
QString binDir() { return qEnvironmentVariable("TARVESK_BIN_DIR"); }

// One start of the application: the time to its "shell painted" line and its peak resident size.
struct Start {
    // Rests only on the painted line having been read, not on the exit status. ms is filled in
    // even when no paint was seen, so it counts only when this is true.
    bool ok = false;
    double ms = 0;
    double peakMb = 0;
    std::string why;
};

// A session bus with an unlocked keyring of the profile's own, alive while the object is.
class Keyring {
public:
    // Brings up the bus, then the keyring daemon on it, and returns true only once the daemon
    // answers for its name. Each step blocks with a timeout of its own; a failed one leaves its
    // reason in why_.
    bool start(const QString& dataDir) {
        bus_.setProgram(QStringLiteral("dbus-daemon"));
        bus_.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        bus_.start();
        if (!bus_.waitForStarted(10000)) return fail("dbus-daemon did not start");
        // The address may not have arrived when the process counts as started. The loop ends at a
        // full line, or when ten seconds pass without output or the bus exits, and then the
        // address read is empty.
        while (!bus_.canReadLine() && bus_.waitForReadyRead(10000)) {
        }
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        if (address_.isEmpty()) return fail("dbus-daemon named no address");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        // The daemon keeps its keyring files under this folder, so each profile has its own and
        // the user's keyring is not touched.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataDir);
        daemon_.setProcessEnvironment(env);
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.start(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!daemon_.waitForStarted(10000)) return fail("gnome-keyring-daemon did not start");
        daemon_.write(kKeyringPassword);
        daemon_.waitForBytesWritten(5000);  // no event loop runs here to write it
        // With --unlock the daemon reads the password from stdin up to its end, so the channel has
        // to be closed after the write.
        daemon_.closeWriteChannel();
        // Ready once it owns the secrets service's name on the bus.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 10000) {
            QProcess ask;
            ask.setProcessEnvironment(env);
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                       QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                       QStringLiteral("string:org.freedesktop.secrets")});
            ask.waitForFinished(5000);
            // dbus-send prints the reply as "boolean true" or "boolean false", so looking for the
            // word is enough. A failed or late call prints neither and is tried again.
            if (ask.readAllStandardOutput().contains("true")) return true;
            QThread::msleep(20);
        }
        return fail("the keyring did not come up: " + daemon_.readAll().toStdString());
    }
    // The daemon is stopped before the bus it is connected to. Each gets five seconds to end on
    // its own before it is killed, and the last wait collects a killed process; it returns at once
    // for one already gone.
    ~Keyring() {
        for (QProcess* p : {&daemon_, &bus_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) p->kill();
            p->waitForFinished(2000);
        }
    }
    const QString& address() const { return address_; }
    const std::string& why() const { return why_; }

private:
    // Keeps the reason and returns false, so that a step of start can leave with a single return.
    bool fail(std::string why) {
        why_ = std::move(why);
        return false;
    }

    QProcess bus_;
    QProcess daemon_;
    QString address_;
    std::string why_;
};

// A device's profile: its folders and its keyring.
class Profile {
public:
    bool prepare() {
        if (!dir_.isValid()) return false;
        for (const char* sub : {"data", "config", "cache", "runtime", "keyring"}) {
            if (!QDir(dir_.path()).mkpath(QString::fromLatin1(sub))) return false;
        }
        // The XDG rules ask for a runtime folder that only its owner can use, mode 0700.
        QFile::setPermissions(path("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return keyring_.start(path("keyring"));
    }
    const std::string& why() const { return keyring_.why(); }

    // Starts the application once in this profile. It is const and changes no member, so the same
    // profile can be launched again and finds on disk what the earlier start left.
    Start launch() const {
        std::vector<std::string> env;
        const QStringList replaced{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                   QStringLiteral("XDG_DATA_HOME"),
                                   QStringLiteral("XDG_CONFIG_HOME"),
                                   QStringLiteral("XDG_CACHE_HOME"),
                                   QStringLiteral("XDG_RUNTIME_DIR"),
                                   QStringLiteral("QT_QPA_PLATFORM"),
                                   QStringLiteral("TARVESK_DEMO_EMAIL"),
                                   QStringLiteral("TARVESK_DEMO_PASSWORD"),
                                   QStringLiteral("TARVESK_QUIT_AFTER_SHELL_PAINT")};
        // The inherited variables are copied except the replaced ones. Without this filter a name
        // could stand twice in the child's environment, and a lookup could find the bench's own
        // value first. Any name newly passed to set below belongs in the list too.
        for (char** e = environ; *e; ++e) {
            const QString entry = QString::fromLocal8Bit(*e);
            if (!replaced.contains(entry.section(u'=', 0, 0))) env.emplace_back(*e);
        }
        const auto set = [&env](const char* name, const QString& value) {
            env.push_back(std::string(name) + "=" + value.toStdString());
        };
        set("DBUS_SESSION_BUS_ADDRESS", keyring_.address());
        set("XDG_DATA_HOME", path("data"));
        set("XDG_CONFIG_HOME", path("config"));
        set("XDG_CACHE_HOME", path("cache"));
        set("XDG_RUNTIME_DIR", path("runtime"));
        set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
        set("TARVESK_DEMO_EMAIL", QStringLiteral("manager@") + QString::fromLatin1(build::kSignInDomain));
        set("TARVESK_DEMO_PASSWORD", QString::fromLatin1(kDemoPassword));
        set("TARVESK_QUIT_AFTER_SHELL_PAINT", QStringLiteral("1"));
        return run(binDir().toStdString() + "/tarvesk", env, path("app.log").toStdString());
    }

private:
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // Runs the binary to its painted line and then to its exit. ms is taken at the line and the
    // peak only after the exit, so a slow shutdown does not lengthen the measured time.
    static Start run(const std::string& binary, const std::vector<std::string>& env, const std::string& log) {
        Start start;
        int out[2];
        if (pipe(out) != 0) return start;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Opened for appending, so the errors of all starts of one profile gather in one log.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<char*> envp;
        // The pointers lead into the strings of env, which must stay unchanged until the spawn;
        // the null pointer added after them ends the list.
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(binary.c_str()), nullptr};

        // Started right before the spawn, so that creating and loading the process is part of the
        // time.
        QElapsedTimer clock;
        clock.start();
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end must go, or read would never report the end of the
        // output when the child exits early.
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            start.why = "could not start " + binary;
            return start;
        }
        std::string seen;
        bool painted = false;
        while (!painted && clock.elapsed() < kPaintTimeoutMs) {
            pollfd fd{out[0], POLLIN, 0};
            // Waits at most 100 ms at a time, so the paint timeout is checked even while the child
            // prints nothing.
            if (poll(&fd, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            // Zero means the child closed its output, normally by exiting, before the line was
            // seen; the start then counts as failed.
            if (n <= 0) break;
            seen.append(buffer, size_t(n));
            // Searched in all the text so far, because the line may come in pieces, such as "shell
            // pai" and then "nted".
            painted = seen.find("shell painted\n") != std::string::npos;
        }
        start.ms = double(clock.nsecsElapsed()) / 1e6;
        close(out[0]);

        // It quits by itself after the paint; the resident peak is known once it has gone.
        int status = 0;
        // wait4 fills this for the one child it collects, so earlier starts and the server do not
        // mix into the peak.
        rusage usage{};
        QElapsedTimer waited;
        waited.start();
        pid_t done = 0;
        while ((done = wait4(pid, &status, WNOHANG, &usage)) == 0 && waited.elapsed() < kExitTimeoutMs)
            QThread::msleep(5);
        // Still running after the 30 seconds: it is killed, and the blocking wait both collects it
        // and fills in its usage.
        if (done == 0) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
        }
        // Linux gives ru_maxrss in units of 1024 bytes, so 81920 becomes 80.
        start.peakMb = double(usage.ru_maxrss) / 1024.0;
        start.ok = painted;
        if (!painted) start.why = "no shell painted (see " + log + ")";
        return start;
    }

    // Declared before the keyring and so destroyed after it: the daemons are stopped before their
    // folder is removed.
    QTemporaryDir dir_;
    Keyring keyring_;
};

struct Figures {
    std::vector<double> first;
    std::vector<double> repeat;
    double peakFirst = 0;
    double peakRepeat = 0;
};

// Takes a copy, so the caller's list keeps its order. An even count gives the upper of the two
// middle values: of 400, 420, 450 and 500 it is index 2, 450.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    using namespace tarvesk;
    // Taken before the benchmark library parses the arguments, since ReportUnrecognizedArguments
    // ends the run over any option left.
    const int profiles = bench::takeIntArgument(argc, argv, "--profiles=", 4);
    const int repeats = bench::takeIntArgument(argc, argv, "--repeats=", 3);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // The application reaches the backend its build names; the demo plant is seeded by the server.
    const QUrl backend(QString::fromLatin1(build::kBackendUrl));
    // Declared before the server, so the folder with the plant's database is removed only after
    // the server object is gone.
    QTemporaryDir serverDir;
    test::ServerBinary server;
    if (!server.start(
            backend.port(),
            {QStringLiteral("--db"), serverDir.filePath(QStringLiteral("plant.sqlite")), QStringLiteral("--demo")},
            test::serverEnvironment(kJwtSecret, build::kAnonKey, kDemoPassword))) {
        std::fprintf(stderr, "the local backend did not start on %s:\n%s\n", build::kBackendUrl,
                     qPrintable(server.output()));
        return 1;
    }

    std::vector<std::unique_ptr<Profile>> devices;
    Figures figures;
    // Adds a good start to the given list and peak. On a failed one it marks the benchmark as
    // skipped and returns false, and the caller must then leave its loop.
    const auto record = [](benchmark::State& state, const Start& start, std::vector<double>& times, double& peak) {
        if (!start.ok) {
            state.SkipWithError(start.why.c_str());
            return false;
        }
        // The library expects seconds: 450 ms is passed as 0.45.
        state.SetIterationTime(start.ms / 1000);
        times.push_back(start.ms);
        peak = std::max(peak, start.peakMb);
        return true;
    };
    // Has to stay registered before the repeat benchmark, which launches the profiles this one
    // keeps.
    benchmark::RegisterBenchmark("startup_first",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         // The reported time is the one record sets, so preparing
                                         // the profile is outside it; the pause keeps it out of
                                         // the library's own clock as well.
                                         state.PauseTiming();
                                         auto device = std::make_unique<Profile>();
                                         const bool ready = device->prepare();
                                         state.ResumeTiming();
                                         if (!ready) {
                                             state.SkipWithError(device->why().c_str());
                                             break;
                                         }
                                         if (!record(state, device->launch(), figures.first, figures.peakFirst)) break;
                                         // Only a profile whose first start painted is kept.
                                         // Letting it go here would stop its keyring and delete
                                         // its folders before the repeat starts.
                                         devices.push_back(std::move(device));
                                     }
                                 })
        ->Iterations(profiles)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RegisterBenchmark(
        "startup_repeat",
        [&](benchmark::State& state) {
            size_t next = 0;
            for (auto _ : state) {
                // Happens when every first start failed or a filter left the first benchmark out;
                // it also guards the modulo below against zero.
                if (devices.empty()) {
                    state.SkipWithError("no profile was made");
                    break;
                }
                // Goes round the profiles: with 4 profiles and 3 repeats, the 12 launches take 0,
                // 1, 2, 3, 0 and so on, three for each.
                if (!record(state, devices[next++ % devices.size()]->launch(), figures.repeat, figures.peakRepeat))
                    break;
            }
        })
        ->Iterations(int64_t(profiles) * repeats)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    devices.clear();

    // Without values in both lists there is nothing to judge, and max_element below would have no
    // element to point at.
    if (figures.first.empty() || figures.repeat.empty()) return 1;
    const double first = median(figures.first);
    const double repeat = median(figures.repeat);
    const double peak = std::max(figures.peakFirst, figures.peakRepeat);
    std::printf("\nstart to shell painted, median of %zu first and %zu repeat starts:\n", figures.first.size(),
                figures.repeat.size());
    std::printf("  first  %.0f ms, slowest %.0f (aim under 600 ms: %s)\n", first,
                *std::max_element(figures.first.begin(), figures.first.end()), first < 600 ? "met" : "MISSED");
    std::printf("  repeat %.0f ms, slowest %.0f (aim under 450 ms: %s)\n", repeat,
                *std::max_element(figures.repeat.begin(), figures.repeat.end()), repeat < 450 ? "met" : "MISSED");
    std::printf("  peak memory %.1f MB (first %.1f, repeat %.1f; aim under 80 MB: %s)\n", peak, figures.peakFirst,
                figures.peakRepeat, peak < 80 ? "met" : "MISSED");
    // The times are judged by their medians, the memory by the highest peak of any recorded start.
    return first < 600 && repeat < 450 && peak < 80 ? 0 : 1;
}
