#pragma once
// The main of a benchmark that needs a Qt application object (event loop, settings, folders).

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

namespace qt_bench {

// Runs the registered benchmarks; quietDebug keeps the services' debug lines out of the figures' output.
inline int runInQtApplication(int argc, char **argv, bool quietDebug)
{
    QCoreApplication app(argc, argv);
    if (quietDebug)
        QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace qt_bench
