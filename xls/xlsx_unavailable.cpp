// The .xlsx writer of a build without libxlsxwriter (the Windows cross build: Debian has no MinGW build
// of the library): every write is refused with a message, and the workbooks go out as .xls.
#include "xls/xlsx.h"

namespace kv::xls {

struct XlsxSheet::Book {};

XlsxSheet::XlsxSheet(Book& book) : book_(book) {}
XlsxSheet::~XlsxSheet() = default;
XlsxSheet::StyleId XlsxSheet::AddStyle(const XlsxStyle&) { return 0; }
void XlsxSheet::SetColumnWidth(uint32_t, double) {}
void XlsxSheet::FreezePanes(uint32_t, uint32_t) {}
void XlsxSheet::SetText(uint32_t, uint32_t, std::string_view, StyleId) {}
void XlsxSheet::SetNumber(uint32_t, uint32_t, double, StyleId) {}
void XlsxSheet::SetBlank(uint32_t, uint32_t, StyleId) {}
void XlsxSheet::MergeText(uint32_t, uint32_t, uint32_t, uint32_t, std::string_view, StyleId) {}

bool XlsxWritable() { return false; }

bool WriteXlsx(const std::string& path, std::string_view, const std::function<void(XlsxSheet&)>&,
               std::string& error) {
    error = "Файл «" + path + "» не записан: эта сборка программы не пишет книги .xlsx, сохраните отчет как .xls.";
    return false;
}

}  // namespace kv::xls
