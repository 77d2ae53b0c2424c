#pragma once
// The number formats of the report, in one place: each pattern the grid writes its numbers with, the
// number a workbook keeps for a text the grid shows, and the format each kind of workbook gives the cell.
// A new way of showing values adds its pattern to the table in report_format.cpp (and, for the .xls
// workbooks, its format to xls::NumberFormat).
//
// Patterns: "0" whole numbers, "0.00" amounts, "0%", "0.0%" and "0.00%" percentages (the number is the
// fraction).

#include <string>
#include <string_view>

#include "xls/workbook.h"

namespace kv::olap {

struct ReportFormat {
    std::string_view pattern;  // as the report's cells carry it
    xls::NumberFormat xls;     // in an Excel 97-2003 workbook
    std::string_view xlsx;     // Excel's format code in an Excel 2007 workbook; empty: General
};

// The format of a pattern; the General one for a pattern the table does not know.
const ReportFormat& FindReportFormat(std::string_view pattern);
// The .xls workbook's number format of a pattern; General for others.
xls::NumberFormat XlsNumberFormat(std::string_view pattern);
// The .xlsx workbook's format code of a pattern; empty (General) for others.
std::string XlsxFormatCode(std::string_view pattern);

// The number a report cell of that pattern is written as: an amount or a count as the number its text
// shows (ReadShownNumber), a percentage as its value; value when the text shows no number.
double WrittenNumber(std::string_view text, std::string_view pattern, double value);

// The number a grid's text of a sum shows ("78908,46", "-12", "0,00"): the double nearest to the decimal
// written, so that the workbook's cell is what the grid shows to the last cent (=A1=78908.46 holds).
// False for anything else (an empty text, letters, blanks, a second separator or minus).
bool ReadShownNumber(std::string_view text, double& value);

// A percentage text as a number: "18,9%" -> 0.189 with the pattern "0.0%", "-50%" -> -0.5 with "0%".
// False for anything else (an empty text, no "%" at the end, letters, a second separator).
bool ReadPercentText(std::string_view text, double& fraction, std::string& pattern);

}  // namespace kv::olap
