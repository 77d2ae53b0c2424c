#pragma once
// Export of the pivot report to an Excel workbook (.xls) and the pieces of the export command: the file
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

// Writes the grid's report, as shown or with every group expanded, to XlsFileName(fileName). A report
// beyond the format's 65,536 rows or 256 columns is refused; false with the reason in error (Russian)
// when nothing was written (an existing file is then left as it was).
bool ExportToXls(PivotGrid& grid, const QString& fileName, bool expanded, QString* error);

// The save dialog of the export: the one filter "MS Excel (*.xls)", the accept button "Экспорт", no
// default suffix and no question before overwriting.
void SetupExportDialog(QFileDialog& dialog);

// What the export command asks of the user and of the system.
struct ExportActions {
    std::function<QString()> chooseFile;                 // the save dialog; empty when cancelled
    std::function<bool()> askExpanded;                   // "Сохранить в развернутом виде?": Yes = true
    std::function<void(const QString&)> openFile;        // opens the written workbook
    std::function<void(const QString&)> reportError;     // tells about a failed write
};
// The dialogs, message boxes and the system's open action, owned by the window owner.
ExportActions DefaultExportActions(QWidget* owner);

// The export command after its StartupFlag check: the dialog, the question, the filter header area hidden
// while the report is written and shown again after it (also after a failure) unless filterFieldsHidden,
// then the written file opened, or the failure reported and nothing opened. Returns the written file's
// name; empty when cancelled or failed.
QString RunExport(PivotGrid& grid, bool filterFieldsHidden, const ExportActions& actions);

}  // namespace kv::app
