#pragma once
// A check of a finished .xlsx file: that it is a whole zip archive and that every XML part in it inflates
// to its recorded size and checksum and ends with the close of its root element. libxlsxwriter builds the
// parts in temporary files without checking those writes, so a temporary folder that fills up gives a
// workbook whose sheet is cut short; this check tells such a file from a complete one.

#include <filesystem>
#include <string>

namespace kv::xls {

// True when the file is complete; otherwise false with the reason (UTF-8, Russian) in reason.
bool CheckXlsxFile(const std::filesystem::path& file, std::string& reason);

}  // namespace kv::xls
