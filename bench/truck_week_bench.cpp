// A week of trucks for 40 clients with 120 plans over 2,000 loaded trucks: TruckWeek::build, ledger and
// progress included, must stay well under 5 ms. The same at ten times the trucks, and at ten times the
// clients and trucks, should cost less than ten times as much.
#include "base/core/trucks/truck_week.h"
#include "tests/base/core/trucks/truck_fixtures.h"

#include <benchmark/benchmark.h>

#include <random>

namespace tarvesk {
namespace {

struct WeekInputs {
    QList<Client> clients;
    QList<ClientPlan> plans;
    QList<Delivery> trucks;
    StatusBook book;
};

// Every client has a renewing monthly plan, a tons contract and a batch; trucks spread over the
// three months the week's plan periods reach.
WeekInputs makeInputs(int clientCount, int truckCount) {
    WeekInputs in;
    in.book = test::standardBook();
    const QStringList statuses{"new", "loading", "done", "done", "cancelled"};
    for (int c = 0; c < clientCount; ++c) {
        const QString id = QStringLiteral("client-%1").arg(c);
        in.clients.append(Client{id, QStringLiteral("Client %1").arg(c), c % 7, c % 10 != 0});
        in.plans.append(ClientPlan{id + "-monthly", id, PlanUnit::trucks, 12, PlanPeriod::monthly, QDate(2024, 1, 1),
                                   std::nullopt, true});
        in.plans.append(ClientPlan{id + "-contract", id, PlanUnit::tons, 250, PlanPeriod::contract, QDate(2024, 2, 15),
                                   QDate(2024, 6, 30), false});
        in.plans.append(ClientPlan{id + "-batch", id, PlanUnit::trucks, 10, PlanPeriod::batch,
                                   QDate(2024, 3, 1).addDays(c % 5), std::nullopt, false});
    }
    std::mt19937 random(42);
    std::uniform_int_distribution<int> client(0, clientCount - 1);
    std::uniform_int_distribution<int> day(0, 89);
    std::uniform_int_distribution<int> status(0, int(statuses.size()) - 1);
    std::uniform_real_distribution<double> weight(5, 12);
    for (int t = 0; t < truckCount; ++t) {
        Delivery d;
        d.id = QStringLiteral("truck-%1").arg(t);
        d.clientId = QStringLiteral("client-%1").arg(client(random));
        d.scheduledDate = QDate(2024, 2, 1).addDays(day(random));
        d.statusId = statuses[status(random)];
        if (t % 3 == 0) d.weightTons = weight(random);
        d.createdAt = 1'700'000'000'000 + t;
        in.trucks.append(d);
    }
    return in;
}

void BM_TruckWeekBuild(benchmark::State& state) {
    const WeekInputs in = makeInputs(int(state.range(0)), int(state.range(1)));
    const QDate weekStart(2024, 3, 8);
    const QDate today(2024, 3, 11);
    for (auto _ : state) {
        TruckWeek week = TruckWeek::build(in.clients, in.trucks, in.plans, in.book, today, weekStart, 8.5);
        benchmark::DoNotOptimize(week);
    }
    state.counters["trucks"] = double(in.trucks.size());
    state.counters["plans"] = double(in.plans.size());
}
BENCHMARK(BM_TruckWeekBuild)
    ->ArgNames({"clients", "trucks"})
    ->Args({40, 2000})
    ->Args({40, 20000})
    ->Args({400, 20000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
