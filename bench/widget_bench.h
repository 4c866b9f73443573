#pragma once

// What the benchmarks that drive real widgets share: the percentile of their timings and a main that
// sets up the application as the program does (offscreen unless told otherwise, right to left, the
// theme and its fonts).

#include "base/core/theme/app_fonts.h"
#include "base/core/theme/app_theme.h"
#include "base/features/widgets/install_theme.h"

#include <QApplication>
#include <QList>

#include <algorithm>

namespace tarvesk::bench {

inline double percentile(QList<double> values, double share) {
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min<qsizetype>(values.size() - 1, static_cast<qsizetype>(share * values.size()));
    return values[at];
}

inline int runWithWidgets(int argc, char** argv, int (*run)()) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppFonts::registerAll();
    installTheme(app, AppTheme::light());
    return run();
}

}  // namespace tarvesk::bench
