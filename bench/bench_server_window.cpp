// The window's re-layout from the server: "Анализ на сервере" over every company published in the database
// KV_BENCH_DATABASE of the servers KV_CH_URLS (bench/server.sh starts them and publishes the companies). An
// iteration puts "Месяц" into the columns in place of "Год", or the other way round, which needs another
// grouping: the window asks the server, refills its data set, the engine rebuilds and the grid paints what
// is visible.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "app/formmain.h"
#include "app/pivot/pivotgrid.h"
#include "app/server/serverwindow.h"
#include "bench/support/qt_bench_main.h"
#include "store/text1251.h"

namespace {

using namespace kv;

void BM_WindowReLayoutFromServer(benchmark::State& state) {
    if (!std::getenv("KV_CH_URLS") || !std::getenv("KV_BENCH_DATABASE")) {
        state.SkipWithError("no servers: KV_CH_URLS and KV_BENCH_DATABASE are not set (bench/server.sh sets them)");
        return;
    }
    QTemporaryDir folder;
    {
        QFile ini(folder.filePath(QStringLiteral("Kalvera.ini")));
        ini.open(QIODevice::WriteOnly);
        const std::string text = W("[Сервер]\r\nАдрес=" + std::string(std::getenv("KV_CH_URLS")) + "\r\nБазаДанных=" +
                                   std::getenv("KV_BENCH_DATABASE") + "\r\n");
        ini.write(text.data(), static_cast<qint64>(text.size()));
    }
    app::TFormMain::messageBox = [](const app::MessageRequest&) { return MsgResult::Ok; };
    app::TFormMain form({}, folder.path() + QLatin1Char('/'));
    form.BarBServerAnalysisClick();
    app::ServerWindow* window = form.serverWindow();
    window->companyList()->setCurrentIndex(0);  // every company
    window->refresh();
    app::PivotGrid& grid = *window->grid();
    grid.resize(1600, 1000);
    QImage canvas(grid.size(), QImage::Format_ARGB32_Premultiplied);
    grid.render(&canvas);
    olap::PivotEngine& engine = window->engine();
    const int month = engine.FieldIndex("DBGridD3"), year = engine.FieldIndex("DBGridD1");
    bool byMonth = false;
    for (auto _ : state) {
        byMonth = !byMonth;
        const int before = window->answers();
        engine.BeginUpdate();
        engine.MoveField(byMonth ? year : month, olap::Area::Filter, 0);
        engine.MoveField(byMonth ? month : year, olap::Area::Column, 0);
        engine.EndUpdate();
        // the window asks the server once the change is taken in
        QElapsedTimer waited;
        waited.start();
        while (window->answers() == before && waited.elapsed() < 30000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (window->answers() == before) {
            state.SkipWithError("the window did not ask the server");
            break;
        }
        grid.render(&canvas);
    }
    state.counters["rows"] = grid.rowCount();
    app::TFormMain::messageBox = nullptr;
}

}  // namespace

BENCHMARK(BM_WindowReLayoutFromServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

int main(int argc, char** argv) { return kv::bench::RunWidgetBenchmarks(argc, argv); }
