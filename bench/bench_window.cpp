// The window's analysis run from the store files: "Рассчитать OLAP" in a program folder that holds the
// store files of the 2,000,000-line company and no package, as a run finds it when nothing is new, timed
// from the command to the grid painted, each time in a new main window, as after a start of the program.
// KV_THREADS sets the threads (the window's "ЧислоПотоков").
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QApplication>
#include <QImage>

#include "app/formmain.h"
#include "app/pivot/pivotgrid.h"
#include "bench/support/qt_bench_main.h"
#include "bench/support/bench_data.h"
#include "store/parallel.h"
#include "store/text1251.h"

namespace {

namespace fs = std::filesystem;
using namespace kv;
using namespace kv::bench;

// A program folder with the store files linked in and the thread count in Kalvera.ini.
std::string WindowFolder() {
    const fs::path store = BenchStoreFolder();
    const fs::path dir = fs::path(KV_BINARY_DIR) / "bench-data" / "window";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* name : {"KvDB.wbz", "KvDI.wbz"}) fs::create_hard_link(store / name, dir / name);
    std::ofstream(dir / "Kalvera.ini", std::ios::binary)
        << W("[Установки]\r\nЧислоПотоков=") << BenchThreads() << "\r\n";
    return dir.string() + "/";
}

void BM_WindowRunFromStore(benchmark::State& state) {
    const std::string folder = WindowFolder();
    QImage canvas(1600, 1000, QImage::Format_ARGB32_Premultiplied);
    size_t records = 0;
    for (auto _ : state) {
        auto form = std::make_unique<app::TFormMain>(QStringList{}, QString::fromStdString(folder));
        form->resize(1600, 1000);
        form->show();
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        form->Timer1Timer();
        QApplication::processEvents();
        form->render(&canvas);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        records = form->dataSet().RecordCount();
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["threads"] = ThreadCount();
    state.counters["peak_MB"] = PeakMemoryMB();
}
BENCHMARK(BM_WindowRunFromStore)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return kv::bench::RunWidgetBenchmarks(argc, argv); }
