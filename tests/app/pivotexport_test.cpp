// The export of DBGrid's report to an .xls workbook and the export command's flow, on the offscreen
// platform: the file name rule, the workbook read back by xlrd, the format's limits, failed writes, and
// the filter header area around the export.
#include <filesystem>

#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

#include "app/pivot/export.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot_support.h"
#include "olap/report.h"
#include "xls/xlrd_reader.h"

using kv::app::PivotGrid;
using kv::olap::Area;
using namespace kv::apptest;

class PivotExportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kv::olap::TMemData> md;
    std::unique_ptr<PivotGrid> grid;
    QTemporaryDir dir;

    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // The command's flow with recorded dialogs.
    struct Recorded {
        QString chosen;
        bool expanded = false;
        int asked = 0;
        QStringList opened, errors;
    };
    kv::app::ExportActions actions(Recorded& rec) {
        kv::app::ExportActions a;
        a.chooseFile = [&rec] { return rec.chosen; };
        a.askExpanded = [&rec] {
            ++rec.asked;
            return rec.expanded;
        };
        a.openFile = [&rec](const QString& file) { rec.opened << file; };
        a.reportError = [&rec](const QString& text) { rec.errors << text; };
        return a;
    }

private slots:
    void init() {
        QVERIFY(dir.isValid());
        md = std::make_unique<kv::olap::TMemData>();
        FillSales(*md, Sales());
        grid = std::make_unique<PivotGrid>(*md);
        grid->resize(1200, 800);
    }
    void cleanup() {
        grid.reset();
        md.reset();
    }

    void xlsFileName_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "/tmp/report" << "/tmp/report.xls";
        QTest::newRow("another extension") << "/tmp/a.txt" << "/tmp/a.xls";
        QTest::newRow("already xls") << "/tmp/b.xls" << "/tmp/b.xls";
        QTest::newRow("upper-case XLS") << "/tmp/c.XLS" << "/tmp/c.xls";
        QTest::newRow("only the last extension") << "/tmp/d.tar.gz" << "/tmp/d.tar.xls";
        QTest::newRow("dot in a folder name") << "/tmp/v1.2/report" << "/tmp/v1.2/report.xls";
        QTest::newRow("Windows folder with a dot") << "C:\\Отчеты.2024\\итог" << "C:\\Отчеты.2024\\итог.xls";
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
        QCOMPARE(dialog.nameFilters(), QStringList({"MS Excel (*.xls)"}));
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QString("Экспорт"));
        QCOMPARE(dialog.defaultSuffix(), QString());
        QVERIFY(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(dialog.acceptMode(), QFileDialog::AcceptSave);
    }

    // The workbook as xlrd reads it holds every cell of the report the grid shows.
    void workbookReadBackHasTheGridsCells_data() {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("collapse");
        QTest::newRow("as shown, expanded groups") << false << false;
        QTest::newRow("as shown, collapsed") << false << true;
        QTest::newRow("expanded from collapsed") << true << true;
    }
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
                    QVERIFY2(it->second.type == kv::xls::test::kBlank || it->second.type == kv::xls::test::kEmpty,
                             qPrintable(where));
                }
            }
        QVERIFY(numbers > 0);
        // the grand total as the grid shows it
        const int last = table.rows - 1;
        QCOMPARE(QString::fromStdString(kv::U(table.at(last, 0).text)), QString("Общий итог"));
        const int totalColumn = table.cols - 3;  // СумВыручка of the grand-total column
        QCOMPARE(sheet.cells.at({last, totalColumn}).value, std::string("2934.56"));
        QCOMPARE(grid->cellText(grid->rowCount() - 1, grid->columnCount() - 3), QString("2934,56"));
    }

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
        QVERIFY(!kv::app::ExportToXls(*grid, path("missing/folder/report"), false, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(path("missing/folder/report.xls")));
    }

    void cancelChangesNothing() {
        Recorded rec;  // the dialog gives back no name
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(kv::app::RunExport(*grid, false, actions(rec)), QString());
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
    void exportWritesOpensAndRestoresTheFilterArea() {
        QFETCH(QString, chosen);
        QFETCH(bool, filterFieldsHidden);
        QFETCH(QString, opened);
        QFile old(path("old.xls"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a workbook");
        old.close();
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
        QVERIFY(file.read(8) == QByteArray::fromHex("D0CF11E0A1B11AE1"));  // a compound file
    }

    void failedExportOpensNothingAndShowsTheAreaAgain() {
        Recorded rec;
        rec.chosen = path("no/such/folder/report");
        QCOMPARE(kv::app::RunExport(*grid, false, actions(rec)), QString());
        QCOMPARE(rec.errors.size(), 1);
        QVERIFY(rec.opened.isEmpty());
        QVERIFY(grid->filterFieldsVisible());
    }
};

QTEST_MAIN(PivotExportTest)
#include "pivotexport_test.moc"
