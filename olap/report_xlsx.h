#pragma once
// The pivot report written as an Excel 2007 workbook (.xlsx) through libxlsxwriter: the same table as the
// .xls, on one sheet of up to 1,048,576 rows, headers shaded and merged as the report merges them, the
// column and row headers frozen, totals bold, numbers as numbers in the format the report table gives.

#include <string>
#include <string_view>
#include <vector>

#include "olap/report.h"

namespace kv::olap {

// Writes the table under path; throws RunError with a clear message (a report beyond 1,048,576 rows or
// 16,384 columns, a file that cannot be written). An existing file is replaced only by a complete one.
// widths: each column's width in characters; columns beyond it (all of them when it is empty) are sized
// to their texts.
void WriteReportXlsx(const ReportTable& table, const std::string& path, const std::vector<double>& widths = {});

// An ExportPivot writer that writes .xlsx workbooks.
ReportWriter XlsxReportWriter();

// Whether a chosen file name asks for an .xlsx workbook: its extension is ".xlsx" in any case.
bool IsXlsxName(std::string_view fileName);

}  // namespace kv::olap
