#pragma once
// Export of the pivot report to an Excel workbook (.xls or .xlsx) and the pieces of the export command: the file
// name rule, the save dialog, and the whole flow with its dialogs and the opening of the written file
// replaceable, so that tests run it without showing or opening anything.

#include <functional>

#include <QString>

class QFileDialog;
class QWidget;

namespace kv::app {

class PivotGrid;

// The chosen name with its extension replaced by ".xls", or ".xls" added when it has none:
// "report" -> "report.xls", "a.txt" -> "a.xls", "b.xls" stays.
QString XlsFileName(const QString& chosen);

// The chosen name with its extension replaced by ".xlsx", or ".xlsx" added when it has none.
QString XlsxFileName(const QString& chosen);
// Whether a chosen name asks for an Excel 2007 workbook: its extension is ".xlsx" in any case.
bool IsXlsxFileName(const QString& chosen);

// Writes the grid's report, as shown or with every group expanded, to XlsFileName(fileName). A report
// beyond the format's 65,536 rows or 256 columns is refused with the advice to choose .xlsx; false with
// the reason in error (Russian) when nothing was written (an existing file is then left as it was).
bool ExportToXls(PivotGrid& grid, const QString& fileName, bool expanded, QString* error);
// The same as an Excel 2007 workbook under XlsxFileName(fileName), up to 1,048,576 rows and 16,384 columns.
bool ExportToXlsx(PivotGrid& grid, const QString& fileName, bool expanded, QString* error);

// The save dialog's filters: "MS Excel (*.xls)" first, then "MS Excel 2007 (*.xlsx)".
inline constexpr const char* kXlsFilter = "MS Excel (*.xls)";
inline constexpr const char* kXlsxFilter = "MS Excel 2007 (*.xlsx)";

// The save dialog of the export: the two filters, the accept button "Экспорт", no default suffix and no
// question before overwriting.
void SetupExportDialog(QFileDialog& dialog);
// The name the dialog gives the export: with the .xlsx filter chosen, a name that does not end in .xlsx
// gets that extension; otherwise the name as typed (the export then applies the .xls rule to it).
QString ChosenExportName(const QString& file, const QString& selectedFilter);

// The question before a file the user did not pick is replaced: "Файл "…" уже существует." and "Заменить его?".
QString ReplaceQuestion(const QString& file);

// What the export command asks of the user and of the system.
struct ExportActions {
    std::function<QString()> chooseFile;                 // the save dialog; empty when cancelled
    std::function<bool()> askExpanded;                   // "Сохранить в развернутом виде?": Yes = true
    std::function<bool(const QString&)> askReplace;      // an existing file other than the one chosen: replace it?
    std::function<void(const QString&)> openFile;        // opens the written workbook
    std::function<void(const QString&)> reportError;     // tells about a failed write
};
// The dialogs, message boxes and the system's open action, owned by the window owner.
ExportActions DefaultExportActions(QWidget* owner);

// The export command after its StartupFlag check: the dialog; when the name written is not the name chosen
// (its extension replaced or added) and a file of that name exists, the question whether to replace it (No
// stops with nothing written); the question of the expanded export; the filter header area hidden
// while the report is written and shown again after it (also after a failure) unless filterFieldsHidden,
// then the written file opened, or the failure reported and nothing opened. A chosen name ending in .xlsx
// is written as an Excel 2007 workbook, any other as .xls. Returns the written file's name; empty when
// cancelled or failed.
QString RunExport(PivotGrid& grid, bool filterFieldsHidden, const ExportActions& actions);

}  // namespace kv::app
