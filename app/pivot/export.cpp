/*
 * Turns the pivot grid's current result into an Excel workbook on disk and drives the user's side
 * of that command. RunExport takes a name from the actions, settles the extension, asks its
 * questions and hands over to one of two writers. Both writers measure the report first, refuse
 * one too large for a sheet, and only then build the table. The .xls writer fills the sheet cell
 * by cell here, while the .xlsx writer passes the finished table to the olap layer. One extension
 * rule serves RunExport and both writers, so the name checked, the name written and the name
 * opened agree.
 */
#include "app/pivot/export.h"

#include <algorithm>
#include <string>
#include <vector>

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

#include "app/pivot/filedialog.h"
#include "app/pivot/pivotgrid.h"
#include "olap/report.h"
#include "olap/report_xls.h"
#include "olap/report_xlsx.h"
#include "store/error.h"
#include "store/text1251.h"
#include "xls/workbook.h"
#include "xls/xlsx.h"

namespace kv::app {

namespace {

QString WithExtension(const QString& chosen, const QString& extension) {
    // only the last part of the path has an extension: "dir.v2/report" has none
    const qsizetype slash = std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QLatin1Char('\\')));
    // With neither a separator nor a dot both positions are -1, so the whole name is the stem. For
    // "dir.v2/report" the dot is at 3 and the slash at 6, so the dot is ignored; "a.b.txt" loses
    // only its last part and becomes "a.b.xls".
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? chosen.left(dot) : chosen;
    return stem + extension;
}

// The widths of the row label columns as on screen, at about seven pixels to a character.
std::vector<double> RowLabelWidths(const olap::PivotResult& r, const olap::ReportTable& table) {
    std::vector<double> widths;
    const auto& rowFields = r.Fields(olap::Axis::Rows);
    for (int col = 0; col < table.headerCols; ++col) {
        // A header column without a row field behind it, or a field with no positive width, counts
        // as 100 pixels, which gives about 14.3 characters.
        const int px = col < static_cast<int>(rowFields.size()) && r.Field(rowFields[static_cast<size_t>(col)]).width > 0
                           ? r.Field(rowFields[static_cast<size_t>(col)]).width
                           : 100;
        // The limits take effect below 56 and above 420 pixels: a 30 pixel column still gets 8
        // characters, a 700 pixel one gets 60.
        widths.push_back(std::clamp(px / 7.0, 8.0, 60.0));
    }
    return widths;
}

// The size of the report a grid gives, known from its lines before anything is built.
struct ReportSize {
    size_t rows, cols;
};
// Rows are one per column field, one more, and the row lines; columns are the row fields (at least
// one) and a column per data field for each column line. With 2 column fields and 10 row lines
// that is 13 rows; with no row fields, 4 column lines and 3 data fields it is 1 + 12 = 13 columns.
// The sum has to follow the layout BuildReport produces, since the writers' limit checks rely on
// it.
ReportSize SizeOf(const olap::PivotResult& r, bool expanded) {
    const size_t rowLines = expanded ? r.LinesExpanded(olap::Axis::Rows).size() : r.Lines(olap::Axis::Rows).size();
    const size_t colLines =
        expanded ? r.LinesExpanded(olap::Axis::Columns).size() : r.Lines(olap::Axis::Columns).size();
    return {r.Fields(olap::Axis::Columns).size() + 1 + rowLines,
            std::max<size_t>(1, r.Fields(olap::Axis::Rows).size()) + colLines * r.DataFields().size()};
}

}  // namespace

QString XlsFileName(const QString& chosen) { return WithExtension(chosen, QStringLiteral(".xls")); }
QString XlsxFileName(const QString& chosen) { return WithExtension(chosen, QStringLiteral(".xlsx")); }
bool IsXlsxFileName(const QString& chosen) { return chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive); }

namespace {

xls::CellStyle styleOf(const olap::ReportCell& cell) {
    xls::CellStyle style;
    style.bold = cell.bold;
    if (cell.header) {
        style.fill = xls::Fill::Grey25;
        style.valign = xls::VAlign::Top;
    }
    if (cell.kind == olap::ReportCell::Kind::Number)
        style.format = olap::XlsNumberFormat(cell.pattern);
    // Header text keeps the default alignment; text standing among the values is set right, in
    // line with the numbers.
    if (cell.kind == olap::ReportCell::Kind::Text && !cell.header) style.align = xls::Align::Right;
    return style;
}

}  // namespace

bool ExportToXls(PivotGrid& grid, const QString& fileName, bool expanded, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    const olap::PivotResult& r = grid.result();
    const auto [rows, cols] = SizeOf(r, expanded);
    // Checked before BuildReport, so an oversized report is never laid out in memory. A report of
    // exactly the maximum size passes.
    if (rows > xls::kMaxRows || cols > xls::kMaxColumns)
        return fail(QStringLiteral("Отчет не помещается на лист Excel: %1 строк и %2 столбцов, а лист вмещает "
                                   "не более %3 строк и %4 столбцов. Выберите тип файла «%5» (его лист вмещает "
                                   "%6 строк и %7 столбцов) или сверните группы и уберите поля, и повторите "
                                   "экспорт.")
                        .arg(rows)
                        .arg(cols)
                        .arg(xls::kMaxRows)
                        .arg(xls::kMaxColumns)
                        .arg(QLatin1String(kXlsxFilter))
                        .arg(xls::kXlsxMaxRows)
                        .arg(xls::kXlsxMaxColumns));

    const olap::ReportTable table = olap::BuildReport(r, expanded);
    xls::Workbook book;
    xls::Sheet& sheet = book.AddSheet(W("Отчет"));
    sheet.Reserve(table.cells.size());
    for (int row = 0; row < table.rows; ++row)
        for (int col = 0; col < table.cols; ++col) {
            const olap::ReportCell& cell = table.at(row, col);
            // A covered cell lies under another cell's merge and gets its blank from that cell's
            // pass below; it has no content of its own to write.
            if (cell.covered) continue;
            const xls::CellStyle style = styleOf(cell);
            const auto ur = static_cast<uint32_t>(row), uc = static_cast<uint32_t>(col);
            switch (cell.kind) {
                case olap::ReportCell::Kind::Text: sheet.SetText(ur, uc, cell.text, style); break;
                case olap::ReportCell::Kind::Number: sheet.SetNumber(ur, uc, cell.number, style); break;
                case olap::ReportCell::Kind::Empty:
                    // An empty header cell is still written, because its grey fill needs a cell to
                    // sit on; an empty value cell is left out of the sheet.
                    if (cell.header) sheet.SetBlank(ur, uc, style);
                    break;
            }
            if (cell.rowSpan > 1 || cell.colSpan > 1) {
                // the cells under a merge carry its fill and frame
                for (int rr = row; rr < row + cell.rowSpan; ++rr)
                    for (int cc = col; cc < col + cell.colSpan; ++cc)
                        if (rr != row || cc != col) sheet.SetBlank(static_cast<uint32_t>(rr), static_cast<uint32_t>(cc), style);
                // Merge takes the last row and column inclusively, hence the -1: a cell at row 3
                // with rowSpan 2 covers rows 3 to 4.
                sheet.Merge(ur, uc, static_cast<uint32_t>(row + cell.rowSpan - 1), static_cast<uint32_t>(col + cell.colSpan - 1));
            }
        }
    const std::vector<double> widths = RowLabelWidths(r, table);
    for (size_t col = 0; col < widths.size(); ++col) sheet.SetColumnWidth(static_cast<uint32_t>(col), widths[col]);
    // The label widths above fill columns 0 to headerCols - 1, so the fixed width starts at the
    // first data column.
    for (int col = table.headerCols; col < table.cols; ++col) sheet.SetColumnWidth(static_cast<uint32_t>(col), 14);
    sheet.FreezePanes(static_cast<uint32_t>(table.headerRows), static_cast<uint32_t>(table.headerCols));

    std::string why;
    const QString target = XlsFileName(fileName);
    if (!book.Save(target.toStdString(), why))
        return fail(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(target, QString::fromStdString(why)));
    return true;
}

bool ExportToXlsx(PivotGrid& grid, const QString& fileName, bool expanded, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    const olap::PivotResult& r = grid.result();
    const auto [rows, cols] = SizeOf(r, expanded);
    if (rows > xls::kXlsxMaxRows || cols > xls::kXlsxMaxColumns)
        return fail(QStringLiteral("Отчет не помещается на лист Excel 2007: %1 строк и %2 столбцов, а лист "
                                   "вмещает не более %3 строк и %4 столбцов. Сверните группы или уберите поля и "
                                   "повторите экспорт.")
                        .arg(rows)
                        .arg(cols)
                        .arg(xls::kXlsxMaxRows)
                        .arg(xls::kXlsxMaxColumns));
    const olap::ReportTable table = olap::BuildReport(r, expanded);
    // A failed write arrives here as a RunError, unlike the .xls branch, where Save returns false
    // with a reason. Its text goes through U because fromStdString reads UTF-8.
    try {
        // the label columns as wide as on screen, the data columns as their numbers
        olap::WriteReportXlsx(table, XlsxFileName(fileName).toStdString(), RowLabelWidths(r, table));
    } catch (const RunError& e) {
        return fail(QString::fromStdString(U(e.text)));
    }
    return true;
}

void SetupExportDialog(QFileDialog& dialog) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QLatin1String(kXlsFilter), QLatin1String(kXlsxFilter)});
    dialog.setDefaultSuffix(QString());
    // The dialog knows only the name as typed, while the file written may differ: "report" is
    // typed, "report.xls" is written. RunExport puts the question about such a changed name.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Экспорт"));
    FitSaveDialog(dialog);
}

QString ChosenExportName(const QString& file, const QString& selectedFilter) {
    // Only the .xlsx filter changes a name: "report.txt" becomes "report.xlsx". A typed "a.xlsx"
    // stays even under the .xls filter and is then written as .xlsx, so the name outweighs the
    // filter.
    if (selectedFilter == QLatin1String(kXlsxFilter) && !IsXlsxFileName(file)) return XlsxFileName(file);
    return file;
}

QString ReplaceQuestion(const QString& file) {
    return QStringLiteral("Файл \"%1\" уже существует.\nЗаменить его?").arg(QDir::toNativeSeparators(file));
}

// The callbacks keep the bare owner pointer, so a non-null owner must outlive the returned
// actions.
ExportActions DefaultExportActions(QWidget* owner) {
    ExportActions actions;
    actions.chooseFile = [owner] {
        QFileDialog dialog(owner);
        dialog.setObjectName(QStringLiteral("SaveDialog"));
        SetupExportDialog(dialog);
        // An empty name is how RunExport learns of a cancelled dialog.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return ChosenExportName(dialog.selectedFiles().front(), dialog.selectedNameFilter());
    };
    // Any answer but Yes means the report as shown; this question does not cancel the export.
    actions.askExpanded = [owner] {
        return QMessageBox::question(owner, QStringLiteral("Запись файла"), QStringLiteral("Сохранить в развернутом виде?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    // No is the default button, so pressing Enter keeps the existing file.
    actions.askReplace = [owner](const QString& file) {
        return QMessageBox::question(owner, QStringLiteral("Запись файла"), ReplaceQuestion(file),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    actions.openFile = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    actions.reportError = [owner](const QString& text) {
        QMessageBox::critical(owner, owner ? owner->window()->windowTitle() : QString(), text);
    };
    return actions;
}

// Each action may be left unset: without chooseFile nothing is exported, without askExpanded the
// report goes out as shown, and without askReplace an existing file under the changed name is
// replaced.
QString RunExport(PivotGrid& grid, bool filterFieldsHidden, const ExportActions& actions) {
    const QString chosen = actions.chooseFile ? actions.chooseFile() : QString();
    if (chosen.isEmpty()) return {};
    const bool xlsx = IsXlsxFileName(chosen);
    const QString file = xlsx ? XlsxFileName(chosen) : XlsFileName(chosen);
    // The dialog asks nothing for the name the user picked; a file the user did not pick is not replaced unasked.
    if (QFileInfo(file) != QFileInfo(chosen) && QFileInfo(file).isFile() && actions.askReplace &&
        !actions.askReplace(file))
        return {};
    const bool expanded = actions.askExpanded ? actions.askExpanded() : false;
    grid.setFilterFieldsVisible(false);
    QString error;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The writers get the chosen name and apply the extension rule themselves, which leads to the
    // same name as file.
    const bool written = xlsx ? ExportToXlsx(grid, chosen, expanded, &error) : ExportToXls(grid, chosen, expanded, &error);
    QGuiApplication::restoreOverrideCursor();
    // Visibility comes from the caller's flag, not from the grid's earlier state. Cursor and
    // filter area are both restored before the outcome is looked at, so an error box appears over
    // the normal window.
    grid.setFilterFieldsVisible(!filterFieldsHidden);
    if (!written) {
        if (actions.reportError) actions.reportError(error);
        return {};
    }
    if (actions.openFile) actions.openFile(file);
    return file;
}

}  // namespace kv::app
