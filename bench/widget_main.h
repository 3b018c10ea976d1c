#pragma once
// The main of a benchmark that shows the application's screens: offscreen unless a platform is named,
// right to left, in the light look.

#include "utils/app_theme.h"
#include "widgets/theme_binding.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace qt_bench {

inline int runInWidgetApplication(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    orlumo::applyAppTheme(orlumo::AppTheme::of(false));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qt_bench
