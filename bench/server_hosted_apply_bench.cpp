// apply_changes on the hosted bundle (a throwaway PostgreSQL 15) against the local backend, over one
// demo plant: 1,000 single-row session writes by the operator, in calls of 50, one call after the
// other. Prints calls a second and p99 of each side; the aim is the bundle within 2x of the local
// backend. The local figures include its HTTP round trip; the bundle's are libpq calls on a socket,
// without the platform's REST layer in front.

#include "backend/testing/api_session.h"
#include "backend/testing/pg_cluster.h"
#include "backend/testing/pg_connection.h"
#include "backend/testing/plant_copy.h"
#include "bench/server_support.h"
#include "server/sql_database.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;
using bench::kAnonKey;
using bench::kPassword;
constexpr int kWrites = 1000;
// Should divide `kWrites` evenly, as the number of calls is their integer quotient: 1,000 / 50
// gives 20 calls.
constexpr int kPerCall = 50;

// All zeros stand for a side whose calls did not all succeed.
struct Figures {
    double callsPerSecond = 0;
    double p99Ms = 0;
};

// The calls' bodies: new finished sessions on one machine, one after the other (none overlaps).
QList<QByteArray> changeLists(const QString& machine, const QString& prefix) {
    // The prefix keeps the ids of the two sides apart, as in local-0 and hosted-0, while the rest
    // of the payload is the same for both.
    QList<QByteArray> lists;
    const qint64 start = 1767330000000;
    for (int call = 0; call < kWrites / kPerCall; ++call) {
        QJsonArray changes;
        for (int i = 0; i < kPerCall; ++i) {
            // Numbers the sessions through all calls, so neither ids nor times start over with a
            // new call: the second entry of the second call is 1 * 50 + 1 = 51.
            const int n = call * kPerCall + i;
            // Sessions start 3,600,000 apart and last 1,800,000, which leaves a gap as long as the
            // session before the next one. Session 51 starts 183,600,000 after `start`. The
            // widening to 64 bits is needed, because from session 597 on the product no longer
            // fits an int.
            const qint64 at = start + qint64(n) * 3600000;
            changes.append(QJsonObject{{u"table"_s, u"machine_sessions"_s},
                                       {u"id"_s, prefix + QString::number(n)},
                                       {u"op"_s, u"PUT"_s},
                                       {u"data"_s, QJsonObject{{u"machine_id"_s, machine},
                                                               {u"session_type"_s, u"normal"_s},
                                                               {u"production_date"_s, u"2026-01-02"_s},
                                                               {u"started_at"_s, at},
                                                               {u"ended_at"_s, at + 1800000},
                                                               {u"conflict_status"_s, u"none"_s}}}});
        }
        lists.append(QJsonDocument(changes).toJson(QJsonDocument::Compact));
    }
    return lists;
}

// Runs the prepared bodies strictly one after another, so both sides are measured without
// concurrency and building the JSON stays out of the times.
Figures measure(const QList<QByteArray>& lists, const std::function<bool(const QByteArray&)>& call) {
    std::vector<double> times;
    QElapsedTimer total;
    total.start();
    for (const QByteArray& list : lists) {
        QElapsedTimer one;
        one.start();
        if (!call(list)) {
            std::fprintf(stderr, "a call failed\n");
            // One failed call ends the measurement, and its side is printed with zeros.
            return {};
        }
        times.push_back(double(one.nsecsElapsed()) / 1e6);
    }
    // Read before the sort, so sorting does not count in the throughput.
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    std::sort(times.begin(), times.end());
    // With 20 calls the index is 0.99 * 20 = 19.8, cut to 19, so the p99 printed here is the
    // slowest call. The minimum keeps the index inside the list.
    return {double(times.size()) / seconds, times[std::min(times.size() - 1, size_t(0.99 * double(times.size())))]};
}

int run() {
    bench::SeededPlant plant;
    if (!plant.prepare()) return 1;
    const QString& file = plant.seeded();
    backend::PgCluster cluster;
    cluster.createBundleDatabase(u"plant"_s, QString::fromUtf8(TARVESK_SOURCE_DIR));
    backend::PgConnection pg(cluster.connectionString(u"plant"_s));
    // Loads the same seeded file the ids below are read from, so the machine and the operator
    // exist on both sides under the same ids.
    backend::copyPlant(file, pg);

    // Ordering by code makes the choice of machine repeatable. The result is used without a check,
    // so the seeded plant must have at least one machine.
    const QString machine =
        server::SqlDatabase(file).queryOne(u"SELECT id FROM machines ORDER BY code"_s)->value(0).toString();
    // Only the hosted side needs this id; the local side identifies the same user through the
    // access token.
    const QString operatorId = server::SqlDatabase(file)
                                   .queryOne(u"SELECT id FROM auth_users WHERE email = 'operator@tarvesk.local'"_s)
                                   ->value(0)
                                   .toString();

    if (!plant.start(u"server"_s)) {
        std::fprintf(stderr, "%s\n", qPrintable(plant.output()));
        return 1;
    }
    httplib::Client client("127.0.0.1", plant.port());
    // All local calls share one connection, so setting up a connection is not part of each call's
    // time.
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    const auto signIn = client.Post(
        "/auth/v1/token?grant_type=password", {{"apikey", kAnonKey}},
        R"({"email":"operator@tarvesk.local","password":")" + std::string(kPassword) + "\"}", "application/json");
    // The result is empty when no answer came at all, so it has to be tested before the status is
    // read.
    if (!signIn || signIn->status != 200) {
        std::fprintf(stderr, "sign-in failed: %s\n", signIn ? signIn->body.c_str() : "no answer");
        return 1;
    }
    const std::string token = QJsonDocument::fromJson(QByteArray::fromStdString(signIn->body))
                                  .object()
                                  .value(u"access_token"_s)
                                  .toString()
                                  .toStdString();
    const httplib::Headers headers{{"apikey", kAnonKey}, {"Authorization", "Bearer " + token}};

    // The local side is finished before the hosted session is opened, so the two never make calls
    // at the same time.
    const Figures local = measure(changeLists(machine, u"local-"_s), [&](const QByteArray& list) {
        // The list is already a JSON array in text form, so it can be placed directly as the value
        // of "changes".
        const auto answer = client.Post("/rest/v1/rpc/apply_changes", headers,
                                        "{\"changes\":" + list.toStdString() + "}", "application/json");
        return answer && answer->status == 200;
    });
    // Opens its own session with the API login, apart from the connection that loaded the plant,
    // and reuses it for every hosted call.
    backend::ApiSession api(cluster.connectionString(u"plant"_s, QString::fromLatin1(backend::PgCluster::kApiLogin)));
    const Figures hosted = measure(changeLists(machine, u"hosted-"_s), [&](const QByteArray& list) {
        try {
            // Here the function takes the bare array as a bound parameter, without the "changes"
            // object of the HTTP call, and the role and user id are passed along in place of a
            // token.
            api.query(u"authenticated"_s, operatorId, u"SELECT public.apply_changes($1::jsonb)"_s, {QString::fromUtf8(list)});
            return true;
        } catch (const backend::PgError& error) {
            // Turns a database error into a failed call, so it ends the measurement just as a
            // status other than 200 does on the local side.
            std::fprintf(stderr, "%s\n", error.what());
            return false;
        }
    });

    std::printf("apply_changes, %d session writes in calls of %d:\n", kWrites, kPerCall);
    std::printf("  %-16s %10s %10s\n", "", "calls/s", "p99 ms");
    std::printf("  %-16s %10.1f %10.1f\n", "local backend", local.callsPerSecond, local.p99Ms);
    std::printf("  %-16s %10.1f %10.1f\n", "hosted bundle", hosted.callsPerSecond, hosted.p99Ms);
    // At 100 calls a second locally, the bundle meets the aim from 50 up. The p99 figures are
    // printed but not compared.
    return bench::reportAim("bundle within 2x of the local backend", hosted.callsPerSecond * 2 >= local.callsPerSecond);
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return tarvesk::run();
}
