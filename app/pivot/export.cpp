#include "app/pivot/export.h"

#include <algorithm>
#include <string>

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "app/pivot/pivotgrid.h"
#include "olap/report.h"
#include "olap/report_xls.h"
#include "store/text1251.h"
#include "xls/workbook.h"

namespace kv::app {

QString XlsFileName(const QString& chosen) {
    // only the last part of the path has an extension: "dir.v2/report" has none
    const qsizetype slash = std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? chosen.left(dot) : chosen;
    return stem + QStringLiteral(".xls");
}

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
    // the size is known from the lines before anything is built
    const size_t rowLines = expanded ? r.LinesExpanded(olap::Axis::Rows).size() : r.Lines(olap::Axis::Rows).size();
    const size_t colLines =
        expanded ? r.LinesExpanded(olap::Axis::Columns).size() : r.Lines(olap::Axis::Columns).size();
    const size_t rows = r.Fields(olap::Axis::Columns).size() + 1 + rowLines;
    const size_t cols = std::max<size_t>(1, r.Fields(olap::Axis::Rows).size()) + colLines * r.DataFields().size();
    if (rows > xls::kMaxRows || cols > xls::kMaxColumns)
        return fail(QStringLiteral("Отчет не помещается на лист Excel: %1 строк и %2 столбцов, а лист вмещает "
                                   "не более %3 строк и %4 столбцов. Сверните группы или уберите поля и повторите "
                                   "экспорт.")
                        .arg(rows)
                        .arg(cols)
                        .arg(xls::kMaxRows)
                        .arg(xls::kMaxColumns));

    const olap::ReportTable table = olap::BuildReport(r, expanded);
    xls::Workbook book;
    xls::Sheet& sheet = book.AddSheet(W("Отчет"));
    sheet.Reserve(table.cells.size());
    for (int row = 0; row < table.rows; ++row)
        for (int col = 0; col < table.cols; ++col) {
            const olap::ReportCell& cell = table.at(row, col);
            if (cell.covered) continue;
            const xls::CellStyle style = styleOf(cell);
            const auto ur = static_cast<uint32_t>(row), uc = static_cast<uint32_t>(col);
            switch (cell.kind) {
                case olap::ReportCell::Kind::Text: sheet.SetText(ur, uc, cell.text, style); break;
                case olap::ReportCell::Kind::Number: sheet.SetNumber(ur, uc, cell.number, style); break;
                case olap::ReportCell::Kind::Empty:
                    if (cell.header) sheet.SetBlank(ur, uc, style);
                    break;
            }
            if (cell.rowSpan > 1 || cell.colSpan > 1) {
                // the cells under a merge carry its fill and frame
                for (int rr = row; rr < row + cell.rowSpan; ++rr)
                    for (int cc = col; cc < col + cell.colSpan; ++cc)
                        if (rr != row || cc != col) sheet.SetBlank(static_cast<uint32_t>(rr), static_cast<uint32_t>(cc), style);
                sheet.Merge(ur, uc, static_cast<uint32_t>(row + cell.rowSpan - 1), static_cast<uint32_t>(col + cell.colSpan - 1));
            }
        }
    // widths as on screen, at about seven pixels to a character
    const auto& rowFields = r.Fields(olap::Axis::Rows);
    for (int col = 0; col < table.headerCols; ++col) {
        const int px = col < static_cast<int>(rowFields.size()) && r.Field(rowFields[static_cast<size_t>(col)]).width > 0
                           ? r.Field(rowFields[static_cast<size_t>(col)]).width
                           : 100;
        sheet.SetColumnWidth(static_cast<uint32_t>(col), std::clamp(px / 7.0, 8.0, 60.0));
    }
    for (int col = table.headerCols; col < table.cols; ++col) sheet.SetColumnWidth(static_cast<uint32_t>(col), 14);
    sheet.FreezePanes(static_cast<uint32_t>(table.headerRows), static_cast<uint32_t>(table.headerCols));

    std::string why;
    const QString target = XlsFileName(fileName);
    if (!book.Save(target.toStdString(), why))
        return fail(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(target, QString::fromStdString(why)));
    return true;
}

void SetupExportDialog(QFileDialog& dialog) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("MS Excel (*.xls)")});
    dialog.setDefaultSuffix(QString());
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Экспорт"));
}

ExportActions DefaultExportActions(QWidget* owner) {
    ExportActions actions;
    actions.chooseFile = [owner] {
        QFileDialog dialog(owner);
        dialog.setObjectName(QStringLiteral("SaveDialog"));
        SetupExportDialog(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().front();
    };
    actions.askExpanded = [owner] {
        return QMessageBox::question(owner, QStringLiteral("Запись файла"), QStringLiteral("Сохранить в развернутом виде?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    actions.openFile = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    actions.reportError = [owner](const QString& text) {
        QMessageBox::critical(owner, owner ? owner->window()->windowTitle() : QString(), text);
    };
    return actions;
}

QString RunExport(PivotGrid& grid, bool filterFieldsHidden, const ExportActions& actions) {
    const QString chosen = actions.chooseFile ? actions.chooseFile() : QString();
    if (chosen.isEmpty()) return {};
    const bool expanded = actions.askExpanded ? actions.askExpanded() : false;
    grid.setFilterFieldsVisible(false);
    QString error;
    const bool written = ExportToXls(grid, chosen, expanded, &error);
    grid.setFilterFieldsVisible(!filterFieldsHidden);
    if (!written) {
        if (actions.reportError) actions.reportError(error);
        return {};
    }
    const QString file = XlsFileName(chosen);
    if (actions.openFile) actions.openFile(file);
    return file;
}

}  // namespace kv::app
