// The export of DBGrid's report to an .xls or .xlsx workbook and the export command's flow, on the
// offscreen platform: the file name rules and the dialog's two types, the workbooks read back by xlrd and
// openpyxl, the formats' limits, failed writes, and the filter header area around the export.
#include <filesystem>

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QTemporaryDir>
#include <QtTest>

#include "app/application.h"
#include "app/pivot/export.h"
#include "app/pivot/print.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot_support.h"
#include "olap/report.h"
#include "olap/report_workbook.h"
#include "xls/openpyxl_reader.h"
#include "xls/xlrd_reader.h"

using kv::app::PivotGrid;
using kv::olap::Area;
using namespace kv::apptest;

// Puts a newline after each line, so an empty list gives an empty string. The tests rely on that:
// no differences means differences.empty(), and otherwise the whole list becomes the failure
// message.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Each test works on a data set and a grid made anew by init(), so moved fields, collapsed groups
// and replaced records do not carry over. The temporary folder does carry over: it belongs to the
// test object, so workbooks written by one test are still there in the next. A test that checks
// that a file is absent must therefore remove it first or use a name of its own.
class PivotExportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kv::olap::TMemData> md;
    // Declared after md because members are destroyed in reverse order, so the grid goes before
    // the data set it was built on.
    std::unique_ptr<PivotGrid> grid;
    QTemporaryDir dir;

    // Only forms the name, read as UTF-8; nothing is created.
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // The command's flow with recorded dialogs.
    struct Recorded {
        // Left empty, it stands for a cancelled dialog, as cancelChangesNothing uses it.
        QString chosen;
        bool expanded = false;
        int asked = 0;
        // True by default because the folder keeps files of earlier tests: a "report" chosen
        // without extension may meet a report.xls left there, and the export must then go on.
        bool replace = true;
        QStringList opened, errors, askedReplace;
    };
    // Answers the export's questions from rec and notes in it what was asked, opened and reported,
    // so no dialog or outside program appears. The lambdas hold rec by reference; it must outlive
    // the returned actions.
    kv::app::ExportActions actions(Recorded& rec) {
        kv::app::ExportActions a;
        a.chooseFile = [&rec] { return rec.chosen; };
        a.askExpanded = [&rec] {
            // Counted as well as answered, so that a test can tell "not asked" from "asked and
            // answered no".
            ++rec.asked;
            return rec.expanded;
        };
        a.askReplace = [&rec](const QString& file) {
            rec.askedReplace << file;
            return rec.replace;
        };
        a.openFile = [&rec](const QString& file) { rec.opened << file; };
        a.reportError = [&rec](const QString& text) { rec.errors << text; };
        return a;
    }

private slots:
    // QtTest calls this before each test function and again before each of its data rows, so the
    // rows of a _data table also start from the four records of Sales().
    void init() {
        QVERIFY(dir.isValid());
        md = std::make_unique<kv::olap::TMemData>();
        FillSales(*md, Sales());
        grid = std::make_unique<PivotGrid>(*md);
        grid->resize(1200, 800);
    }
    void cleanup() {
        // The grid is built on *md, so it has to go first.
        grid.reset();
        md.reset();
    }

    // Only what follows the last dot of the file name itself is an extension: "/tmp/d.tar.gz"
    // loses just "gz", while the dot in "/tmp/v1.2/report" belongs to a folder and ".xls" is
    // added. The backslash counts as a folder separator too, whatever the platform.
    void xlsFileName_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "/tmp/report" << "/tmp/report.xls";
        QTest::newRow("another extension") << "/tmp/a.txt" << "/tmp/a.xls";
        QTest::newRow("already xls") << "/tmp/b.xls" << "/tmp/b.xls";
        // An extension that already fits is still written in lower case, so the name given and the
        // name written can differ.
        QTest::newRow("upper-case XLS") << "/tmp/c.XLS" << "/tmp/c.xls";
        QTest::newRow("only the last extension") << "/tmp/d.tar.gz" << "/tmp/d.tar.xls";
        QTest::newRow("dot in a folder name") << "/tmp/v1.2/report" << "/tmp/v1.2/report.xls";
        QTest::newRow("Windows folder with a dot") << "C:\\Отчеты.2024\\итог" << "C:\\Отчеты.2024\\итог.xls";
        // A trailing dot is an empty extension and is replaced, which gives "e.xls" and not
        // "e..xls".
        QTest::newRow("trailing dot") << "/tmp/e." << "/tmp/e.xls";
        QTest::newRow("Cyrillic name") << "/tmp/Отчет.txt" << "/tmp/Отчет.xls";
    }
    void xlsFileName() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(kv::app::XlsFileName(chosen), written);
    }

    void saveDialogIsSetUpAsTheCommandWants() {
        QFileDialog dialog;
        kv::app::SetupExportDialog(dialog);
        QCOMPARE(dialog.nameFilters(), QStringList({"MS Excel (*.xls)", "MS Excel 2007 (*.xlsx)"}));
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QString("Экспорт"));
        // Without a default suffix the dialog hands back the name as typed, and the extension is
        // settled afterwards by ChosenExportName and the file name functions.
        QCOMPARE(dialog.defaultSuffix(), QString());
        // The dialog itself must not ask about an existing file; the question about a file that
        // was not picked comes from askReplace.
        QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
    }

    // The save dialogs of the export and of the PDF show each column of the file list whole: no size, type or
    // date cut ("209…KiB").
    void saveDialogsShowWholeColumns_data() {
        QTest::addColumn<bool>("pdf");
        QTest::newRow("the export's") << false;
        QTest::newRow("the PDF's") << true;
    }
    // Fills a folder with one file of a long name, opens the dialog elsewhere, moves it to that
    // folder and compares each visible column's width with the width of its text. The columns thus
    // have to fit rows that arrive after the dialog is shown.
    void saveDialogsShowWholeColumns() {
        QFETCH(bool, pdf);
        // Has to come before the dialog is made, so that the widths are measured with the
        // translated texts; the translations are removed again at the end so that later tests run
        // without them.
        kv::app::InstallQtTranslations(kv::app::DefaultTranslationFolders());  // the sizes, types and dates in Russian
        QTemporaryDir reports;
        // The extension follows the dialog under test, since a file that does not match the chosen
        // name filter would not be listed.
        const QString name = QString("Отчет по выручке и себестоимости за 2024 год по контрагентам.") + (pdf ? "pdf" : "xls");
        QFile file(reports.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 214000 / 1024 is about 208.98, so the size column gets a text of several digits and a
        // unit, long enough to be cut in a narrow column.
        file.write(QByteArray(214000, 'x'));
        file.close();
        QFileDialog dialog;
        if (pdf) kv::app::SetupPdfDialog(dialog);
        else kv::app::SetupExportDialog(dialog);
        // opened in a folder without reports, the user goes to the one with them
        QTemporaryDir empty;
        dialog.setDirectory(empty.path());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Found by the object name that Qt's own dialog gives its detailed list.
        auto* list = dialog.findChild<QTreeView*>("treeView");
        QVERIFY(list);
        // Lets the empty folder settle first, so that the change of folder below really happens in
        // a dialog already laid out.
        QTest::qWait(200);
        dialog.setDirectory(reports.path());
        // Qt reads a folder in the background, so the row appears some time after setDirectory
        // returns.
        QTRY_VERIFY(list->model()->rowCount(list->rootIndex()) == 1);
        // The row can be there before its columns have their final widths, hence one more wait
        // before measuring.
        QTest::qWait(200);
        QCoreApplication::processEvents();
        const QModelIndex row = list->model()->index(0, 0, list->rootIndex());
        // the name beside its icon, and every other column
        QVERIFY2(list->header()->sectionSize(0) >= list->fontMetrics().horizontalAdvance(name) + 30,
                 qPrintable(QString("the name in %1 pixels").arg(list->header()->sectionSize(0))));
        // Column 0 was checked above with a larger allowance for the icon; a hidden column has no
        // width to check.
        for (int column = 1; column < list->header()->count(); ++column) {
            if (list->header()->isSectionHidden(column)) continue;
            // The parent of the first row is the list's root, so this reads the same file's text
            // in another column.
            const QString text = list->model()->index(0, column, row.parent()).data().toString();
            QVERIFY2(list->header()->sectionSize(column) >= list->fontMetrics().horizontalAdvance(text) + 6,
                     qPrintable(QString("column %1: \"%2\" in %3 pixels").arg(column).arg(text).arg(list->header()->sectionSize(column))));
        }
        dialog.reject();
        kv::app::RemoveQtTranslations();
    }

    // Two steps are checked. First the filter acts on the typed name: the .xlsx filter adds or
    // replaces the extension, the .xls filter leaves the name alone, so a typed ".xlsx" wins over
    // it. Then the export makes the name it writes: "/tmp/R.XLSX" passes the first step unchanged
    // and becomes "/tmp/R.xlsx" in the second.
    void xlsxFileNameAndTheDialogsChoice_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("given");     // what the dialog hands to the export
        QTest::addColumn<QString>("written");   // the file the export then writes
        QTest::newRow(".xls filter, no extension") << "/tmp/report" << "MS Excel (*.xls)" << "/tmp/report"
                                                   << "/tmp/report.xls";
        QTest::newRow(".xls filter, .xlsx typed") << "/tmp/r.xlsx" << "MS Excel (*.xls)" << "/tmp/r.xlsx"
                                                  << "/tmp/r.xlsx";
        QTest::newRow(".xlsx filter, no extension") << "/tmp/report" << "MS Excel 2007 (*.xlsx)" << "/tmp/report.xlsx"
                                                    << "/tmp/report.xlsx";
        QTest::newRow(".xlsx filter, .xls typed") << "/tmp/old.xls" << "MS Excel 2007 (*.xlsx)" << "/tmp/old.xlsx"
                                                  << "/tmp/old.xlsx";
        QTest::newRow(".xlsx filter, upper case") << "/tmp/R.XLSX" << "MS Excel 2007 (*.xlsx)" << "/tmp/R.XLSX"
                                                  << "/tmp/R.xlsx";
        QTest::newRow(".xlsx filter, dot in a folder") << "C:\\Отчеты.2024\\итог" << "MS Excel 2007 (*.xlsx)"
                                                       << "C:\\Отчеты.2024\\итог.xlsx" << "C:\\Отчеты.2024\\итог.xlsx";
    }
    void xlsxFileNameAndTheDialogsChoice() {
        QFETCH(QString, chosen);
        QFETCH(QString, filter);
        QFETCH(QString, given);
        QFETCH(QString, written);
        const QString name = kv::app::ChosenExportName(chosen, filter);
        QCOMPARE(name, given);
        // The extension of the given name alone decides the format. The test for it must ignore
        // case, or "/tmp/R.XLSX" would be taken for an .xls and end as "/tmp/R.xls".
        QCOMPARE(kv::app::IsXlsxFileName(name) ? kv::app::XlsxFileName(name) : kv::app::XlsFileName(name), written);
    }

    // The .xlsx workbook as openpyxl reads it holds every cell of the report, and the data cells are the
    // grid's, value by value.
    void xlsxReadBackHasTheGridsCells_data() {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("collapse");
        QTest::newRow("as shown, expanded groups") << false << false;
        QTest::newRow("as shown, collapsed") << false << true;
        QTest::newRow("expanded from collapsed") << true << true;
    }
    // Exports the grid, builds the same report again in memory and compares it with the file as an
    // independent reader sees it. When the report is written as shown, the data cells are also
    // compared with the grid directly, which would catch a mistake that the report and the
    // workbook share.
    void xlsxReadBackHasTheGridsCells() {
        QFETCH(bool, expanded);
        QFETCH(bool, collapse);
        if (!kv::xls::test::OpenpyxlAvailable()) QSKIP("/usr/bin/python3 has no openpyxl: the workbook cannot be read back");
        // With a field in the column area the report also has column groups, so headings on both
        // sides are covered.
        grid->moveField(FieldOf(*grid, "DBGridKG2"), Area::Column, 0);
        if (collapse) grid->collapseAll();
        QString error;
        // The name goes in without an extension; ExportToXlsx adds it, and the file is read back
        // as report.xlsx.
        QVERIFY2(kv::app::ExportToXlsx(*grid, path("report"), expanded, &error), qPrintable(error));
        const kv::olap::ReportTable table = kv::olap::BuildReport(grid->result(), expanded);
        const auto book = kv::xls::test::ReadWithOpenpyxl(path("report.xlsx").toStdString(), dir.path().toStdString());
        QVERIFY2(book.failure.empty(), book.failure.c_str());
        QCOMPARE(book.sheets.size(), size_t(1));
        const auto& sheet = book.sheets.front();
        const std::string differences = Joined(kv::olap::test::CompareWithSheet(table, sheet, 0xC0C0C0));
        QVERIFY2(differences.empty(), differences.c_str());
        // An expanded report of a collapsed grid holds lines the grid does not show, so its cells
        // cannot be matched with the grid's by position.
        if (expanded) return;
        // as shown, the sheet's data cells are the grid's cells
        QCOMPARE(table.rows - table.headerRows, grid->rowCount());
        QCOMPARE(table.cols - table.headerCols, grid->columnCount());
        int numbers = 0;
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column) {
                // The grid counts from its first data cell and the sheet from its corner, so the
                // report's heading rows and columns are added.
                const auto it = sheet.cells.find({table.headerRows + row, table.headerCols + column});
                const QString shown = grid->cellText(row, column);
                const QString where = QString("grid cell %1,%2 (%3)").arg(row).arg(column).arg(shown);
                if (shown.isEmpty()) {
                    // An empty grid cell may be missing from the sheet or be present without a
                    // value.
                    QVERIFY2(it == sheet.cells.end() || it->second.type == kv::xls::test::kBlank, qPrintable(where));
                } else if (it != sheet.cells.end() && it->second.type == kv::xls::test::kNumber) {
                    // a percentage (the margin) is stored as its fraction: "20%" is 0.2
                    const double scale = it->second.format.ends_with('%') ? 100 : 1;
                    // The small tolerance is needed because a fraction multiplied by 100 in binary
                    // floating point need not give exactly the grid's value.
                    QVERIFY2(std::abs(std::stod(it->second.value) * scale - grid->cellValue(row, column)) <= 1e-9,
                             qPrintable(where));
                    ++numbers;
                } else {
                    QVERIFY2(it != sheet.cells.end(), qPrintable(where));
                    QCOMPARE(QString::fromStdString(it->second.value), shown);
                }
            }
        // Guards against a loop that passes without having met a single number.
        QVERIFY(numbers > 0);
    }

    // A report with more rows than an .xls sheet holds is refused as .xls with the advice to choose .xlsx,
    // and written whole as .xlsx.
    void reportBeyondTheXlsRowsGoesIntoAnXlsx() {
        if (!kv::xls::test::OpenpyxlAvailable()) QSKIP("/usr/bin/python3 has no openpyxl: the workbook cannot be read back");
        std::vector<SaleRecord> many;
        many.reserve(65600);
        // Each record gets its own NN, from 100000 to 165599, so that none are grouped together
        // once NN is the row field.
        for (int i = 0; i < 65600; ++i) many.push_back({"Опт", "А", "X", "Альфа", 1.5, 1, std::to_string(100000 + i)});
        FillSales(*md, many);
        // With these four in the filter area NN is left as the only row field, which gives one
        // line a record.
        for (const char* name : {"DBGridKG1", "DBGridKG2", "DBGridKG3", "DBGridK"})
            grid->moveField(FieldOf(*grid, name), Area::Filter, 0);
        grid->moveField(FieldOf(*grid, "DBGridNN"), Area::Row, 0);
        // 65600 records and the grand total, 65 lines more than the 65536 rows of an .xls sheet
        // even before the headings.
        QCOMPARE(grid->rowCount(), 65601);
        QString error;
        QVERIFY(!kv::app::ExportToXls(*grid, path("many"), false, &error));
        QVERIFY2(error.contains("MS Excel 2007 (*.xlsx)") && error.contains("65536"), qPrintable(error));
        // A refused export must not leave a partly written file under the name.
        QVERIFY(!QFile::exists(path("many.xls")));
        QVERIFY2(kv::app::ExportToXlsx(*grid, path("many"), false, &error), qPrintable(error));
        const kv::olap::ReportTable table = kv::olap::BuildReport(grid->result(), false);
        const auto book = kv::xls::test::ReadWithOpenpyxl(path("many.xlsx").toStdString(), dir.path().toStdString());
        QVERIFY2(book.failure.empty(), book.failure.c_str());
        const std::string differences = Joined(kv::olap::test::CompareWithSheet(table, book.sheets.at(0), 0xC0C0C0));
        QVERIFY2(differences.empty(), differences.c_str());
        // 65600 records of 1.5 each make 98400; it stands in the last row, in the first column
        // after the row headings.
        QCOMPARE(book.sheets.at(0).cells.at({table.rows - 1, table.headerCols}).value, std::string("98400.0"));  // the grand total
    }

    // The workbook as xlrd reads it holds every cell of the report the grid shows.
    void workbookReadBackHasTheGridsCells_data() {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("collapse");
        QTest::newRow("as shown, expanded groups") << false << false;
        QTest::newRow("as shown, collapsed") << false << true;
        QTest::newRow("expanded from collapsed") << true << true;
    }
    // The .xls counterpart of the openpyxl test, but it goes through the report cell by cell,
    // headings included, and checks type, value, bold text and number format for itself.
    void workbookReadBackHasTheGridsCells() {
        QFETCH(bool, expanded);
        QFETCH(bool, collapse);
        if (!kv::xls::test::XlrdAvailable()) QSKIP("/usr/bin/python3 has no xlrd: the workbook cannot be read back");
        grid->moveField(FieldOf(*grid, "DBGridKG2"), Area::Column, 0);
        if (collapse) grid->collapseAll();
        QString error;
        QVERIFY2(kv::app::ExportToXls(*grid, path("report"), expanded, &error), qPrintable(error));
        QVERIFY(QFile::exists(path("report.xls")));
        const kv::olap::ReportTable table = kv::olap::BuildReport(grid->result(), expanded);
        const auto book = kv::xls::test::ReadWithXlrd(path("report.xls").toStdString(), dir.path().toStdString());
        QVERIFY2(book.failure.empty(), book.failure.c_str());
        QCOMPARE(book.sheets.size(), size_t(1));
        const auto& sheet = book.sheets.front();
        // Equal dimensions come first: the loop below visits only the report's cells and would not
        // notice extra rows or columns in the sheet.
        QCOMPARE(sheet.rows, table.rows);
        QCOMPARE(sheet.columns, table.cols);
        int numbers = 0;
        for (int r = 0; r < table.rows; ++r)
            for (int c = 0; c < table.cols; ++c) {
                const kv::olap::ReportCell& cell = table.at(r, c);
                auto it = sheet.cells.find({r, c});
                const QString where = QString("cell %1,%2").arg(r).arg(c);
                if (cell.kind == kv::olap::ReportCell::Kind::Text) {
                    QVERIFY2(it != sheet.cells.end(), qPrintable(where));
                    QCOMPARE(it->second.type, int(kv::xls::test::kText));
                    QCOMPARE(QString::fromStdString(it->second.value), QString::fromStdString(kv::U(cell.text)));
                    QCOMPARE(it->second.bold, cell.bold);
                } else if (cell.kind == kv::olap::ReportCell::Kind::Number) {
                    QVERIFY2(it != sheet.cells.end(), qPrintable(where));
                    QCOMPARE(it->second.type, int(kv::xls::test::kNumber));
                    QCOMPARE(std::stod(it->second.value), cell.number);
                    QCOMPARE(it->second.format, cell.pattern);
                    ++numbers;
                } else if (it != sheet.cells.end()) {
                    // A cell the report leaves empty may still be stored in the sheet, but only
                    // without a value.
                    QVERIFY2(it->second.type == kv::xls::test::kBlank || it->second.type == kv::xls::test::kEmpty,
                             qPrintable(where));
                }
            }
        QVERIFY(numbers > 0);
        // the grand total as the grid shows it
        const int last = table.rows - 1;
        QCOMPARE(QString::fromStdString(kv::U(table.at(last, 0).text)), QString("Общий итог"));
        // Each column line has three data fields, so the grand total's first one is third from the
        // end.
        const int totalColumn = table.cols - 3;  // СумВыручка of the grand-total column
        // 1000 + 500 + 200 + 1234.56 = 2934.56, the same whether the groups are collapsed or not.
        QCOMPARE(sheet.cells.at({last, totalColumn}).value, std::string("2934.56"));
        QCOMPARE(grid->cellText(grid->rowCount() - 1, grid->columnCount() - 3), QString("2934,56"));
    }

    // 90 different NN values and the total make 91 column lines, and 91 x 3 = 273 columns are more
    // than the 256 of an .xls sheet. The message has to name that limit.
    void reportBeyondTheSheetLimitsIsRefused() {
        std::vector<SaleRecord> many;
        for (int i = 0; i < 90; ++i) many.push_back({"Опт", "А", "X", "Альфа", 1, 1, std::to_string(i)});
        FillSales(*md, many);
        grid->moveField(FieldOf(*grid, "DBGridNN"), Area::Column, 0);  // 91 column lines x 3 data fields
        QFile::remove(path("wide.xls"));
        QString error;
        QVERIFY(!kv::app::ExportToXls(*grid, path("wide"), false, &error));
        QVERIFY2(error.contains("256"), qPrintable(error));
        QVERIFY(!QFile::exists(path("wide.xls")));
    }

    void failedWriteIsReportedAndLeavesNoFile() {
        QString error;
        // The folder does not exist and the export does not create it, so the file cannot be
        // opened for writing.
        QVERIFY(!kv::app::ExportToXls(*grid, path("missing/folder/report"), false, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(path("missing/folder/report.xls")));
    }

    void cancelChangesNothing() {
        Recorded rec;  // the dialog gives back no name
        // The folder may already hold workbooks of earlier tests, so the listing is compared with
        // itself before and after, not with an empty one.
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(kv::app::RunExport(*grid, false, actions(rec)), QString());
        // The question about expanding comes after the name, so a cancelled dialog must end the
        // command before it.
        QCOMPARE(rec.asked, 0);
        QVERIFY(rec.opened.isEmpty() && rec.errors.isEmpty());
        QVERIFY(grid->filterFieldsVisible());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
    }

    void exportWritesOpensAndRestoresTheFilterArea_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("filterFieldsHidden");
        QTest::addColumn<QString>("opened");
        QTest::newRow("typed without extension, area shown") << "report" << false << "report.xls";
        QTest::newRow("existing xls overwritten, area hidden") << "old.xls" << true << "old.xls";
        QTest::newRow("text-file extension") << "notes.txt" << false << "notes.xls";
    }
    // Runs the whole command and checks that the filter header area ends as it was before, shown
    // or hidden, and that the file opened is the one really written: "notes.txt" is chosen,
    // notes.xls is opened.
    void exportWritesOpensAndRestoresTheFilterArea() {
        QFETCH(QString, chosen);
        QFETCH(bool, filterFieldsHidden);
        QFETCH(QString, opened);
        // Made for each data row, though only the row that picks old.xls overwrites it.
        QFile old(path("old.xls"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a workbook");
        old.close();
        // The grid is put in the state that the flag passed to RunExport describes; the two have
        // to agree for the check of the area afterwards to mean anything.
        grid->setFilterFieldsVisible(!filterFieldsHidden);
        Recorded rec;
        rec.chosen = dir.filePath(chosen);
        rec.expanded = true;
        const QString written = kv::app::RunExport(*grid, filterFieldsHidden, actions(rec));
        QCOMPARE(written, dir.filePath(opened));
        QCOMPARE(rec.asked, 1);
        QCOMPARE(rec.opened, QStringList({dir.filePath(opened)}));
        QVERIFY(rec.errors.isEmpty());
        QCOMPARE(grid->filterFieldsVisible(), !filterFieldsHidden);
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Also proves that the old text was replaced, as "not a workbook" does not begin with
        // these bytes.
        QVERIFY(file.read(8) == QByteArray::fromHex("D0CF11E0A1B11AE1"));  // a compound file
    }

    // The name picked in the dialog is replaced without a question; a file of another name that the export
    // would write (its extension replaced or added) only after the user says so.
    void anExistingFileThatWasNotPickedIsReplacedOnlyWhenTheUserSaysSo_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("asked");
        QTest::newRow("picked itself") << "old.xls" << "old.xls" << false << false;
        QTest::newRow("no extension, kept") << "old" << "old.xls" << false << true;
        QTest::newRow("no extension, replaced") << "old" << "old.xls" << true << true;
        QTest::newRow("another extension, kept") << "old.txt" << "old.xls" << false << true;
        // The picked name is already the one written, so no question is asked and the false under
        // "replace" has no effect.
        QTest::newRow("xlsx filter added, kept") << "old.xlsx" << "old.xlsx" << false << false;
        QTest::newRow("nothing there") << "new" << "" << false << false;
    }
    // The question depends on whether the written name differs from the picked one and exists. For
    // "old" with old.xls present and the answer no, nothing is written: the result is empty, the
    // expanded question is not reached, nothing is opened and the file keeps its text.
    void anExistingFileThatWasNotPickedIsReplacedOnlyWhenTheUserSaysSo() {
        QFETCH(QString, chosen);
        QFETCH(QString, existing);
        QFETCH(bool, replace);
        QFETCH(bool, asked);
        if (!existing.isEmpty()) {
            // The inner scope closes the file, and so flushes its text, before the export looks at
            // it.
            QFile old(dir.filePath(existing));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("not a workbook");
        }
        Recorded rec;
        rec.chosen = dir.filePath(chosen);
        rec.replace = replace;
        const QString written = kv::app::RunExport(*grid, false, actions(rec));
        QCOMPARE(rec.askedReplace.size(), asked ? 1 : 0);
        // The export goes ahead when there was nothing to ask or when the answer was yes.
        const bool writes = !asked || replace;
        QCOMPARE(written.isEmpty(), !writes);
        QCOMPARE(rec.asked, writes ? 1 : 0);  // the expanded question only for an export that goes on
        QCOMPARE(rec.opened.size(), writes ? 1 : 0);
        QVERIFY(grid->filterFieldsVisible());
        if (!existing.isEmpty()) {
            QFile file(dir.filePath(existing));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The old text must survive exactly when nothing was written.
            QCOMPARE(file.readAll() == "not a workbook", !writes);
            file.close();
            // Removed so that the next data row finds only the file it makes itself; a leftover
            // old.xls would change whether the question is asked.
            QFile::remove(dir.filePath(existing));
        }
        if (writes) QFile::remove(written);
    }

    void exportOfAnXlsxNameWritesAnXlsxWorkbook_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("opened");
        QTest::newRow("lower case") << "report.xlsx" << "report.xlsx";
        QTest::newRow("upper case") << "REPORT.XLSX" << "REPORT.xlsx";
    }
    void exportOfAnXlsxNameWritesAnXlsxWorkbook() {
        QFETCH(QString, chosen);
        QFETCH(QString, opened);
        // Earlier tests leave a report.xls in the shared folder, and the last check here is that
        // this export made none.
        QFile::remove(dir.filePath("report.xls"));
        QFile::remove(dir.filePath("REPORT.xls"));
        Recorded rec;
        rec.chosen = dir.filePath(chosen);
        const QString written = kv::app::RunExport(*grid, false, actions(rec));
        QCOMPARE(written, dir.filePath(opened));
        QCOMPARE(rec.opened, QStringList({dir.filePath(opened)}));
        QVERIFY(rec.errors.isEmpty());
        QVERIFY(grid->filterFieldsVisible());
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first bytes show that the content is the new format too, and not an .xls workbook
        // under an .xlsx name.
        QVERIFY(file.read(4) == QByteArray("PK\x03\x04", 4));  // a zip package
        QVERIFY(!QFile::exists(dir.filePath("report.xls")) && !QFile::exists(dir.filePath("REPORT.xls")));
    }

    // A failure is told once, with the file's name in the text, and the command returns an empty
    // name. Nothing is opened, and the filter area is visible as before.
    void failedXlsxExportIsReportedAndOpensNothing() {
        Recorded rec;
        rec.chosen = path("no/such/folder/report.xlsx");
        QCOMPARE(kv::app::RunExport(*grid, false, actions(rec)), QString());
        QCOMPARE(rec.errors.size(), 1);
        QVERIFY2(rec.errors.front().contains("report.xlsx"), qPrintable(rec.errors.front()));
        QVERIFY(rec.opened.isEmpty());
        QVERIFY(grid->filterFieldsVisible());
    }

    // The same for the .xls format, which a name without extension leads to.
    void failedExportOpensNothingAndShowsTheAreaAgain() {
        Recorded rec;
        rec.chosen = path("no/such/folder/report");
        QCOMPARE(kv::app::RunExport(*grid, false, actions(rec)), QString());
        QCOMPARE(rec.errors.size(), 1);
        QVERIFY(rec.opened.isEmpty());
        QVERIFY(grid->filterFieldsVisible());
    }
};

// Makes the application object that the widgets need and runs the private slots as tests; a slot
// whose name ends in _data only fills the table for the slot named like it without that ending.
QTEST_MAIN(PivotExportTest)
#include "pivotexport_test.moc"
