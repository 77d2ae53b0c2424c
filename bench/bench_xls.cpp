// Writing pivot-report workbooks: filling the cells and building the file, and saving it to disk.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/text1251.h"
#include "xls/workbook.h"

namespace {

using kv::xls::CellStyle;
using kv::xls::NumberFormat;

// A report like the pivot export: a bold header, a product and a manager text, six sums.
void FillReport(kv::xls::Workbook& book, uint32_t rows, uint32_t columns, uint32_t rowsPerSheet,
                const std::vector<std::string>& products, const std::vector<std::string>& managers) {
    const CellStyle header{.bold = true, .align = kv::xls::Align::Center, .fill = kv::xls::Fill::Grey25};
    const CellStyle money{.format = NumberFormat::TwoDecimals};
    kv::xls::Sheet* sheet = nullptr;
    uint32_t sheetRow = 0;
    for (uint32_t row = 0; row < rows; ++row, ++sheetRow) {
        if (row % rowsPerSheet == 0) {
            sheet = &book.AddSheet(kv::W("Отчёт ") + std::to_string(row / rowsPerSheet + 1));
            sheet->Reserve(static_cast<size_t>(std::min(rowsPerSheet, rows - row) + 1) * columns);
            for (uint32_t column = 0; column < columns; ++column)
                sheet->SetText(0, column, kv::W("Поле ") + std::to_string(column), header);
            sheet->FreezePanes(1, 2);
            sheetRow = 1;
        }
        sheet->SetText(sheetRow, 0, products[row % products.size()]);
        sheet->SetText(sheetRow, 1, managers[row % managers.size()]);
        for (uint32_t column = 2; column < columns; ++column)
            sheet->SetNumber(sheetRow, column, (row * 31 + column * 7) % 100000 / 100.0 + 0.001, money);
    }
}

struct Names {
    std::vector<std::string> products, managers;
    Names() {
        for (int i = 0; i < 5000; ++i) products.push_back(kv::W("Товар номер ") + std::to_string(i) + kv::W(", упак."));
        for (int i = 0; i < 40; ++i) managers.push_back(kv::W("Менеджер ") + std::to_string(i));
    }
};

const Names& TheNames() {
    static const Names names;
    return names;
}

void BuildReport(benchmark::State& state, uint32_t rows, uint32_t columns, uint32_t rowsPerSheet) {
    const Names& names = TheNames();
    size_t size = 0;
    for (auto _ : state) {
        kv::xls::Workbook book;
        FillReport(book, rows, columns, rowsPerSheet, names.products, names.managers);
        std::string bytes, error;
        if (!book.Build(bytes, error)) state.SkipWithError(error.c_str());
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["cells"] = static_cast<double>(rows) * columns;
}

// 20,000 rows x 8 columns, filled and built in memory.
void BM_Report20000x8(benchmark::State& state) { BuildReport(state, 20000, 8, 65535); }
// 100,000 rows x 10 columns over two sheets, filled and built in memory.
void BM_Report100000x10(benchmark::State& state) { BuildReport(state, 100000, 10, 50000); }

// 20,000 rows x 8 columns, filled, built and saved to a file.
void BM_SaveReport20000x8(benchmark::State& state) {
    const Names& names = TheNames();
    const auto path = std::filesystem::temp_directory_path() / "kv_bench_xls.xls";
    for (auto _ : state) {
        kv::xls::Workbook book;
        FillReport(book, 20000, 8, 65535, names.products, names.managers);
        std::string error;
        if (!book.Save(path.string(), error)) state.SkipWithError(error.c_str());
    }
    std::filesystem::remove(path);
}

// Building only, from a filled workbook: the cost of the records and the container.
void BM_BuildOnly100000x10(benchmark::State& state) {
    const Names& names = TheNames();
    kv::xls::Workbook book;
    FillReport(book, 100000, 10, 50000, names.products, names.managers);
    std::string bytes, error;
    for (auto _ : state) {
        if (!book.Build(bytes, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(bytes.data());
    }
}

}  // namespace

BENCHMARK(BM_Report20000x8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveReport20000x8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report100000x10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildOnly100000x10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
