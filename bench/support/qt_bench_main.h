#pragma once
// The main function of a benchmark program that drives Qt widgets: an application on Qt's offscreen
// platform, then the benchmarks.

#include <benchmark/benchmark.h>

#include <QApplication>

namespace kv::bench {

inline int RunWidgetBenchmarks(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kv::bench
