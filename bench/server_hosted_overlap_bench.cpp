// apply_changes on the hosted bundle (a throwaway PostgreSQL 15) with a grown plant: 100,000 sessions on
// one machine, then a device's 400 new sessions in one call, three calls on one connection (from a
// connection's sixth look-up on, PostgreSQL may plan it once for any values). Prints each call's time
// against the authenticated role's 8 s statement timeout; the aim is each call within a tenth of it.

#include "backend/testing/api_session.h"
#include "backend/testing/grown_plant.h"
#include "backend/testing/pg_cluster.h"
#include "backend/testing/pg_connection.h"
#include "bench/server_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace tarvesk {
namespace {

using namespace Qt::Literals::StringLiterals;

constexpr qint64 kSessions = 100000;
constexpr int kPerCall = 400;
constexpr int kCalls = 3;
constexpr double kTimeoutMs = 8000;

QString sessionsCall(qint64 first) {
    QJsonArray changes;
    for (qint64 n = first; n < first + kPerCall; ++n)
        changes.append(QJsonObject{{u"table"_s, u"machine_sessions"_s},
                                   {u"id"_s, u"new-"_s + QString::number(n)},
                                   {u"op"_s, u"PUT"_s},
                                   {u"data"_s, QJsonObject{{u"machine_id"_s, u"m1"_s},
                                                           {u"production_date"_s, u"2026-01-02"_s},
                                                           {u"started_at"_s, n * 3600000},
                                                           {u"ended_at"_s, n * 3600000 + 1800000}}}});
    return QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact));
}

int run() {
    backend::PgCluster cluster;
    cluster.createBundleDatabase(u"plant"_s, QString::fromUtf8(TARVESK_SOURCE_DIR));
    backend::PgConnection db(cluster.connectionString(u"plant"_s));
    const QString uid = backend::growSessionsOnOneMachine(db, kSessions);

    backend::ApiSession api(cluster.connectionString(u"plant"_s, QString::fromLatin1(backend::PgCluster::kApiLogin)));
    std::printf("apply_changes, %d new sessions a call over %lld sessions on one machine:\n", kPerCall,
                static_cast<long long>(kSessions));
    double slowest = 0;
    for (int call = 0; call < kCalls; ++call) {
        const QString changes = sessionsCall(kSessions + 1 + qint64(call) * kPerCall);
        QElapsedTimer timer;
        timer.start();
        try {
            api.query(u"authenticated"_s, uid, u"SELECT public.apply_changes($1::jsonb)"_s, {changes});
        } catch (const backend::PgError& error) {
            std::fprintf(stderr, "call %d refused: %s %s\n", call + 1, qPrintable(error.sqlState()), error.what());
            return 1;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        slowest = std::max(slowest, ms);
        std::printf("  call %d: %8.1f ms (statement timeout %.0f ms)\n", call + 1, ms, kTimeoutMs);
    }
    return bench::reportAim("each call within a tenth of the timeout", slowest * 10 <= kTimeoutMs);
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return tarvesk::run();
}
