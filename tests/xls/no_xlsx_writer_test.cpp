// A build without libxlsxwriter (the Windows cross build) refuses .xlsx workbooks with a message and
// writes nothing; the Linux build's writer is tested in xlsx_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"
#include "support.h"
#include "xls/xlsx.h"

namespace kv::xls {
namespace {

#if !KV_HAVE_XLSX
class NoXlsxWriter : public test::ScratchTest {};

TEST_F(NoXlsxWriter, WorkbookIsRefusedAndNothingWritten) {
    const std::string path = os::Utf8Of(dir_ / "итоги.xlsx");
    std::string error;
    bool filled = false;
    EXPECT_FALSE(WriteXlsx(path, "S", [&](XlsxSheet&) { filled = true; }, error));
    EXPECT_NE(error.find("не пишет книги .xlsx"), std::string::npos) << error;
    EXPECT_FALSE(filled);
    EXPECT_FALSE(os::Exists(path));
}
#endif

}  // namespace
}  // namespace kv::xls
