// Printing and the PDF export of DBGrid's report on the offscreen platform, read back with poppler's
// pdftotext: landscape pages, the column and row headers on every page, the head with the period and the
// totals line, page numbers, every cell of the report on its page, and the commands' flow.
#include <QFile>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

#include "app/pivot/pivotgrid.h"
#include "app/pivot/print.h"
#include "app/pdf_support.h"
#include "app/pivot_support.h"
#include "olap/report.h"

using kv::app::PivotGrid;
using kv::olap::Area;
using kv::olap::ReportCell;
using kv::olap::ReportTable;
using namespace kv::apptest;

namespace {

QString Text(const ReportCell& cell) { return QString::fromStdString(kv::U(cell.text)); }

// For every cell, the index (row * cols + column) of the first cell of the merge it lies in.
std::vector<int> Owners(const ReportTable& t) {
    std::vector<int> owner(static_cast<size_t>(t.rows) * static_cast<size_t>(t.cols));
    for (int r = 0; r < t.rows; ++r)
        for (int c = 0; c < t.cols; ++c) {
            const ReportCell& cell = t.at(r, c);
            if (cell.covered) continue;
            for (int y = r; y < r + cell.rowSpan; ++y)
                for (int x = c; x < c + cell.colSpan; ++x) owner[static_cast<size_t>(y * t.cols + x)] = r * t.cols + c;
        }
    return owner;
}

// The first line at or after from that holds the tokens in this order; -1 when none does.
int FindLine(const QStringList& lines, int from, const QStringList& tokens) {
    for (int i = std::max(from, 0); i < lines.size(); ++i) {
        qsizetype at = 0;
        bool all = true;
        for (const QString& token : tokens) {
            at = lines[i].indexOf(token, at);
            if (at < 0) {
                all = false;
                break;
            }
            at += token.size();
        }
        if (all) return i;
    }
    return -1;
}

}  // namespace

class PivotPrintTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kv::olap::TMemData> md;
    std::unique_ptr<PivotGrid> grid;
    QTemporaryDir dir;
    const kv::app::ReportPageHeader header{QStringLiteral("OLAP-отчет"), QStringLiteral("Период: с 01.03.2024 по 31.03.2024"),
                                           QStringLiteral("Выручка: 1350.50 руб / Себестоимость: 900.00 руб / Прибыль: "
                                                          "450.50 руб / Рентабельность продаж: 33.3% / Время калькуляции: "
                                                          "0:00:01")};

    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    // A hundred clients in two groups, sold to on fifteen numbered documents each: more rows than one page
    // holds and, with the documents in the columns, more columns than one page is wide.
    void fillLarge() {
        static const char* const names[] = {"Альфа", "Бета", "Гамма", "Дельта", "Омега"};
        std::vector<std::string> clients;
        for (int i = 0; i < 100; ++i) clients.push_back(std::string(names[i % 5]) + " " + std::to_string(100 + i));
        std::vector<SaleRecord> records;
        for (int i = 0; i < 100; ++i)
            records.push_back({i < 60 ? "Опт" : "Розница", i % 3 ? "А" : "Б", "X", clients[static_cast<size_t>(i)].c_str(),
                               1000 + i * 12.5, 700 + i * 3.25, std::to_string(i % 15 + 1)});
        FillSales(*md, records);
        grid->moveField(FieldOf(*grid, "DBGridNN"), Area::Column, 0);
    }

    struct Recorded {
        QString chosen;
        bool accept = true;
        QString printerFile;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
        QStringList opened, errors;
        QList<int> progress;
    };
    kv::app::PrintActions actions(Recorded& rec) {
        kv::app::PrintActions a;
        a.choosePrinter = [&rec](QPrinter& printer) {
            rec.orientation = printer.pageLayout().orientation();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(rec.printerFile);
            return rec.accept;
        };
        a.choosePdfFile = [&rec] { return rec.chosen; };
        a.openFile = [&rec](const QString& file) { rec.opened << file; };
        a.reportError = [&rec](const QString& text) { rec.errors << text; };
        a.progress = [&rec](int page, int pages) { rec.progress << page << pages; };
        return a;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        if (!HavePdfText()) QSKIP("pdftotext (poppler-utils) is missing: the PDF cannot be read back");
    }
    void init() {
        md = std::make_unique<kv::olap::TMemData>();
        FillSales(*md, Sales());
        grid = std::make_unique<PivotGrid>(*md);
        grid->resize(1200, 800);
    }
    void cleanup() {
        grid.reset();
        md.reset();
    }

    void pdfFileName_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no extension") << "/tmp/report" << "/tmp/report.pdf";
        QTest::newRow("another extension") << "/tmp/a.xls" << "/tmp/a.pdf";
        QTest::newRow("upper-case PDF") << "/tmp/b.PDF" << "/tmp/b.pdf";
        QTest::newRow("dot in a folder name") << "C:\\Отчеты.2024\\итог" << "C:\\Отчеты.2024\\итог.pdf";
    }
    void pdfFileName() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(kv::app::PdfFileName(chosen), written);
    }

    // Every page: landscape, the head, its number, the row and column headers, and each of its rows with
    // the labels and the cells of its columns, in order.
    void everyPageCarriesItsHeadersAndCells() {
        fillLarge();
        const int retail = grid->result().Children(kv::olap::Axis::Rows, 0)[1];
        QCOMPARE(QString::fromStdString(kv::U(grid->result().NodeText(kv::olap::Axis::Rows, retail))), QString("Розница"));
        grid->toggleGroup(kv::olap::Axis::Rows, retail);  // Опт open, Розница closed
        const ReportTable table = kv::olap::BuildReport(grid->result(), false);
        const QString file = path("pages.pdf");
        QString error;
        QVERIFY2(kv::app::ExportReportToPdf(table, header, file, &error), qPrintable(error));
        const QSizeF size = PdfPageSize(file);
        QVERIFY2(size.width() > size.height(), "landscape");
        QVERIFY(qAbs(size.width() - 841.9) < 1 && qAbs(size.height() - 595.3) < 1);  // A4

        QPdfWriter probe(path("probe.pdf"));
        probe.setResolution(600);
        probe.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                        QPageLayout::Millimeter));
        const std::vector<kv::app::ReportPage> layout = kv::app::ReportPages(table, header, probe);
        const QStringList pages = PdfPages(file);
        QCOMPARE(pages.size(), qsizetype(layout.size()));
        QVERIFY2(layout.size() >= 4, "the report needs pages both down and across");
        QVERIFY(layout[0].firstColumn == layout[1].firstColumn && layout[0].firstRow < layout[1].firstRow);  // down first

        const std::vector<int> owners = Owners(table);
        int rowsSeen = 0, columnsSeen = 0;
        for (size_t n = 0; n < layout.size(); ++n) {
            const kv::app::ReportPage& page = layout[n];
            const QStringList lines = pages[qsizetype(n)].split(QLatin1Char('\n'));
            const QString where = QString("page %1").arg(n + 1);
            QVERIFY2(FindLine(lines, 0, {header.title}) >= 0, qPrintable(where));
            QVERIFY2(FindLine(lines, 0, {header.period}) >= 0, qPrintable(where));
            QVERIFY2(FindLine(lines, 0, {"Выручка: 1350.50 руб", "Рентабельность продаж: 33.3%"}) >= 0, qPrintable(where));
            QVERIFY2(FindLine(lines, 0, {QString("Страница %1 из %2").arg(n + 1).arg(layout.size())}) >= 0, qPrintable(where));
            // the header rows: the column field's caption and values of this page's columns, then the row
            // fields' and the data fields' captions
            int at = -1;
            for (int r = 0; r < table.headerRows; ++r) {
                QStringList tokens;
                for (int c = 0; c < table.headerCols; ++c)
                    if (!table.at(r, c).covered && !table.at(r, c).text.empty()) tokens << Text(table.at(r, c));
                // a merge begun on an earlier page shows its text again on this one
                int previous = -1;
                for (int c = page.firstColumn; c <= page.lastColumn; ++c) {
                    const int owner = owners[static_cast<size_t>(r * table.cols + c)];
                    const ReportCell& cell = table.cells[static_cast<size_t>(owner)];
                    if (owner != previous && owner / table.cols == r && !cell.text.empty()) tokens << Text(cell);
                    previous = owner;
                }
                at = FindLine(lines, at + 1, tokens);
                QVERIFY2(at >= 0, qPrintable(where + ": header row " + QString::number(r) + ": " + tokens.join(" | ")));
            }
            // the data rows of the page, each with its own labels and its cells
            for (int r = page.firstRow; r <= page.lastRow; ++r) {
                QStringList tokens;
                for (int c = 0; c < table.headerCols; ++c)
                    if (!table.at(r, c).covered && !table.at(r, c).text.empty()) tokens << Text(table.at(r, c));
                for (int c = page.firstColumn; c <= page.lastColumn; ++c)
                    if (!table.at(r, c).text.empty()) tokens << Text(table.at(r, c));
                at = FindLine(lines, at + 1, tokens);
                QVERIFY2(at >= 0, qPrintable(where + ": row " + QString::number(r) + ": " + tokens.join(" | ")));
                if (page.firstColumn == table.headerCols) ++rowsSeen;
            }
            if (page.firstRow == table.headerRows) columnsSeen += page.lastColumn - page.firstColumn + 1;
        }
        // together the pages hold every row and every column once
        QCOMPARE(rowsSeen, table.rows - table.headerRows);
        QCOMPARE(columnsSeen, table.cols - table.headerCols);
    }

    // A label too long for half a page is cut with an ellipsis; the numbers beside it are whole.
    void longLabelsAreCutNumbersNever() {
        const std::string longName(400, 'W');
        FillSales(*md, {{"Опт", "А", "X", longName.c_str(), 123456789.25, 1, "1"}});
        const ReportTable table = kv::olap::BuildReport(grid->result(), false);
        QString error;
        QVERIFY2(kv::app::ExportReportToPdf(table, header, path("long.pdf"), &error), qPrintable(error));
        const QStringList pages = PdfPages(path("long.pdf"));
        QCOMPARE(pages.size(), qsizetype(1));
        QVERIFY(pages[0].contains("123456789,25"));
        QVERIFY(pages[0].contains(QString::fromUtf8("WWW…")));
        QVERIFY(!pages[0].contains(QString::fromStdString(longName)));
    }

    void printGoesToALandscapePrinter() {
        fillLarge();
        Recorded rec;
        rec.printerFile = path("printed.pdf");
        QVERIFY(kv::app::RunPrint(*grid, header, actions(rec)));
        QCOMPARE(rec.orientation, QPageLayout::Landscape);
        const QStringList pages = PdfPages(rec.printerFile);
        QVERIFY(pages.size() > 1);
        QVERIFY(pages.last().contains(QString("Страница %1 из %1").arg(pages.size())));
        // the progress names every page
        QCOMPARE(rec.progress.size(), 2 * pages.size());
        QCOMPARE(rec.progress.mid(rec.progress.size() - 2), QList<int>({int(pages.size()), int(pages.size())}));
        QVERIFY(rec.errors.isEmpty());

        Recorded cancelled;
        cancelled.accept = false;
        cancelled.printerFile = path("cancelled.pdf");
        QVERIFY(!kv::app::RunPrint(*grid, header, actions(cancelled)));
        QVERIFY(!QFile::exists(cancelled.printerFile));
        QVERIFY(cancelled.progress.isEmpty());
    }

    void pdfExportWritesOpensOrReports_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");  // empty: the export fails
        QTest::newRow("typed without extension") << "report" << "report.pdf";
        QTest::newRow("an existing file replaced") << "old.pdf" << "old.pdf";
        QTest::newRow("a missing folder") << "no/such/folder/r" << "";
    }
    void pdfExportWritesOpensOrReports() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFile old(path("old.pdf"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a pdf");
        old.close();
        Recorded rec;
        rec.chosen = dir.filePath(chosen);
        const QString file = kv::app::RunPdfExport(*grid, header, actions(rec));
        if (written.isEmpty()) {
            QCOMPARE(file, QString());
            QCOMPARE(rec.errors.size(), 1);
            QVERIFY2(rec.errors[0].contains("r.pdf"), qPrintable(rec.errors[0]));
            QVERIFY(rec.opened.isEmpty());
            return;
        }
        QCOMPARE(file, dir.filePath(written));
        QCOMPARE(rec.opened, QStringList({file}));
        QVERIFY(rec.errors.isEmpty());
        const QStringList pages = PdfPages(file);
        QCOMPARE(pages.size(), qsizetype(1));
        // the report as shown: the grand total of the small grid
        QVERIFY(FindLine(pages[0].split('\n'), 0, {"Общий итог", "2934,56"}) >= 0);
        QVERIFY(QDir(dir.path()).entryList({"*.pdf.*", "*.tmp"}, QDir::Files).isEmpty());  // no temporary file left
    }

    void cancelledPdfExportWritesNothing() {
        Recorded rec;
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        QCOMPARE(kv::app::RunPdfExport(*grid, header, actions(rec)), QString());
        QVERIFY(rec.opened.isEmpty() && rec.errors.isEmpty() && rec.progress.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), files);
    }
};

QTEST_MAIN(PivotPrintTest)
#include "pivotprint_test.moc"
