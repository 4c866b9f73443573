#pragma once

// What the benchmarks that drive real widgets share: the percentile of their timings and a main that
// sets up the application as the program does (offscreen unless told otherwise, right to left, the
// theme and its fonts).

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "base/features/widgets/install_theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QList>

#include <algorithm>
#include <functional>

namespace tarvesk::bench {

inline double percentile(QList<double> values, double share) {
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min<qsizetype>(values.size() - 1, static_cast<qsizetype>(share * values.size()));
    return values[at];
}

// The longest single turn of the UI thread while a benchmark drives it: a handler that blocks shows as
// one long turn, which is what a user feels as a frozen window.
class UiTurns {
public:
    // Runs the event loop until done() holds or the limit passes, timing each turn; the check counts as
    // part of the turn, as reading a provider may compute it on the spot.
    bool spinUntil(const std::function<bool()>& done, int limitMs = 10'000) {
        QElapsedTimer total;
        total.start();
        for (;;) {
            bool finished = false;
            step([&] {
                finished = done();
                if (!finished) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            });
            if (finished) return true;
            if (total.elapsed() > limitMs) return false;
        }
    }
    // A step the benchmark runs on the UI thread itself (a tap, a repaint), timed as one turn.
    void step(const std::function<void()>& work) {
        QElapsedTimer turn;
        turn.start();
        work();
        longestMs_ = std::max(longestMs_, double(turn.nsecsElapsed()) / 1e6);
    }
    double longestMs() const { return longestMs_; }
    void reset() { longestMs_ = 0; }

private:
    double longestMs_ = 0;
};

inline int runWithWidgets(int argc, char** argv, int (*run)()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppFonts::registerAll();
    installTheme(app, AppTheme::light());
    return run();
}

}  // namespace tarvesk::bench
