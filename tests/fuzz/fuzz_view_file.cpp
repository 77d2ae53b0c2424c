// Fuzz target: the saved view reader on any bytes (a view file of a shared folder may be anything), the
// view applied to DBGrid's engine, and a view read written and read again unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "olap/display.h"
#include "olap/fill.h"
#include "olap/grid_layout.h"
#include "olap/memdata.h"
#include "olap/pivot.h"
#include "olap/view.h"
#include "olap/view_file.h"
#include "store/text1251.h"

namespace {

struct Grid {
    kv::olap::TMemData md;
    kv::olap::DisplayTexts texts;
    kv::olap::PivotEngine engine{md};
    Grid() {
        kv::olap::DefineDataSetFields(md);
        md.Open();
        md.Append();
        md.SetField("K", kv::olap::Value::Text(kv::W("Альфа")));
        md.SetField("DD", kv::olap::Value::DateTime(45000));
        md.SetField("SR1", kv::olap::Value::Float(10));
        md.Post();
        kv::olap::AddCatalogueFields(engine, md, texts);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Grid grid;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kv::olap::PivotView view;
    std::vector<std::string> problems;
    if (!kv::olap::ReadViewText(text, view, problems)) return 0;
    std::vector<std::string> leftOut;
    kv::olap::ApplyView(grid.engine, view, leftOut);
    (void)grid.engine.Result();
    (void)kv::olap::CaptureView(grid.engine);
    kv::olap::PivotView again;
    problems.clear();
    if (!kv::olap::ReadViewText(kv::olap::WriteViewText(view), again, problems) || !(again == view))
        __builtin_trap();
    return 0;
}
