#pragma once
// The pivot report written as an Excel 97-2003 workbook: one sheet, headers shaded and merged as the
// report merges them, totals bold, numbers as numbers with their "0.00" or "0" format, percentages as
// numbers with "0%" or "0.0%".

#include <string>
#include <string_view>

#include "olap/report.h"
#include "olap/report_format.h"
#include "xls/workbook.h"

namespace kv::olap {

// Writes the table under path; throws RunError with a clear message (a report beyond 65,536 rows or
// 256 columns, a file that cannot be written). An existing file is replaced only by a complete one.
void WriteReportXls(const ReportTable& table, const std::string& path);

// An ExportPivot writer that writes .xls workbooks.
ReportWriter XlsReportWriter();

}  // namespace kv::olap
