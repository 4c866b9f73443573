// One reading of a 1200 x 1600 receipt photo with about 40 lines (67 text boxes), drawn by the
// training tool, by the on-device reader on 2 compute threads: the model load, the first (cold)
// reading after it and warm readings. Prints the medians; the CPU column is the processor time of all
// the program's threads.

#include "receipt_ocr/paddle_ocr_service.h"

#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tarvesk {
namespace {

const QString kPhoto = QStringLiteral(TARVESK_BENCH_DATA "/receipt_1200x1600.jpg");
constexpr int kThreads = 2;

double seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

void warmReading(benchmark::State& state) {
    PaddleOcrService service;
    QCoro::waitFor(service.warmUp());
    QCoro::waitFor(service.recognize(kPhoto));
    for (auto _ : state) {
        const QString text = QCoro::waitFor(service.recognize(kPhoto));
        benchmark::DoNotOptimize(text);
    }
}

BENCHMARK(warmReading)
    ->Name("warm_reading_1200x1600")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->MeasureProcessCPUTime();  // the reading runs on the reader's threads, not on the one timing it

void summary() {
    std::vector<double> loads, colds, warms;
    qsizetype lines = 0;
    for (int round = 0; round < 3; ++round) {
        PaddleOcrService service;
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(service.warmUp());
        loads.push_back(seconds(t));
        t.restart();
        QCoro::waitFor(service.recognize(kPhoto));
        colds.push_back(seconds(t));
        for (int i = 0; i < 3; ++i) {
            t.restart();
            lines = QCoro::waitFor(service.recognize(kPhoto)).count(u'\n') + 1;
            warms.push_back(seconds(t));
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("\nmodel load: median %.3f s\n", median(loads));
    std::printf("first reading after the load: median %.2f s\n", median(colds));
    std::printf("warm reading (%lld lines read): median %.2f s on %d threads\n", static_cast<long long>(lines),
                median(warms), kThreads);
}

}  // namespace
}  // namespace tarvesk

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    cv::setNumThreads(tarvesk::kThreads);
    QThreadPool::globalInstance()->setMaxThreadCount(tarvesk::kThreads);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    tarvesk::summary();
    benchmark::Shutdown();
    return 0;
}
