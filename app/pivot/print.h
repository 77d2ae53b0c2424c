#pragma once
// Printing of the pivot report as shown, and its export to PDF. The report table is laid out on landscape
// pages: the column header rows stand at the top of every page and the row label columns at its left, a
// group's label is repeated on every page its lines reach, and the pages run down, then across. Every page
// carries the title, the period and the totals line of the analysis at its head and "Страница N из M" at
// its foot. The dialogs, the opening of the written file and the progress are replaceable, so that tests
// run the commands without showing anything.

#include <functional>
#include <vector>

#include <QString>

class QPagedPaintDevice;
class QPrinter;
class QFileDialog;
class QWidget;

namespace kv::olap {
struct ReportTable;
}

namespace kv::app {

class PivotGrid;

// What the head of every page says.
struct ReportPageHeader {
    QString title = QStringLiteral("OLAP-отчет");
    QString period;  // "Период: с 01.01.2024 по 31.12.2024"; empty leaves the line out
    QString totals;  // the totals line of the analysis; empty leaves the line out
};

// Called before each page is painted, with its number (from 1) and the page count.
using PageProgress = std::function<void(int page, int pages)>;

// One page of the report: the data rows and data columns it shows (inclusive) beside the header rows and
// the row label columns that every page shows.
struct ReportPage {
    int firstRow, lastRow, firstColumn, lastColumn;
};
// How the table is cut into pages on device, in the order they are printed: down the rows, then across.
std::vector<ReportPage> ReportPages(const olap::ReportTable& table, const ReportPageHeader& header,
                                    const QPagedPaintDevice& device);

// Paints the table on device, page after page. Returns the page count; 0 when the device could not be
// painted on (nothing printed).
int PaintReport(const olap::ReportTable& table, const ReportPageHeader& header, QPagedPaintDevice& device,
                const PageProgress& progress = {});

// The chosen name with its extension replaced by ".pdf", or ".pdf" added when it has none.
QString PdfFileName(const QString& chosen);

// Writes the table as a PDF file of A4 landscape pages under PdfFileName(fileName), through a temporary file
// that replaces an existing one only when complete. False with the reason in error (Russian) when nothing
// was written.
bool ExportReportToPdf(const olap::ReportTable& table, const ReportPageHeader& header, const QString& fileName,
                       QString* error, const PageProgress& progress = {});

// What the commands ask of the user and of the system.
struct PrintActions {
    std::function<bool(QPrinter&)> choosePrinter;      // the print dialog; false when cancelled
    std::function<QString()> choosePdfFile;            // the save dialog of the PDF; empty when cancelled
    std::function<void(const QString&)> openFile;      // opens the written PDF
    std::function<void(const QString&)> reportError;   // tells about a failure
    PageProgress progress;                             // shows the page being painted
};
// The print and save dialogs and the system's open action, owned by the window owner.
PrintActions DefaultPrintActions(QWidget* owner);
// The save dialog of "Экспорт в PDF…": the filter "Документ PDF (*.pdf)", the accept button "Экспорт".
void SetupPdfDialog(QFileDialog& dialog);

// "Печать...": the print dialog on a landscape printer, then the report as the grid shows it. True when it
// was printed; a cancelled dialog prints nothing.
bool RunPrint(PivotGrid& grid, const ReportPageHeader& header, const PrintActions& actions);
// "Экспорт в PDF...": the save dialog, the report as the grid shows it written as PDF, then the file
// opened, or the failure reported and nothing opened. Returns the written file's name; empty when
// cancelled or failed.
QString RunPdfExport(PivotGrid& grid, const ReportPageHeader& header, const PrintActions& actions);

}  // namespace kv::app
