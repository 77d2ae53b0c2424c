// The report commands of the main window after a real analysis run on a small program folder: the export
// of the pivot report (file names, overwriting, cancel, failed writes, the filter header area around it,
// the workbook read back by xlrd against the grid), printing and the PDF export, the chart command, the
// field-set command and the search group.
#include <cmath>
#include <map>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPrinter>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include "app/app_support.h"
#include "app/pdf_support.h"
#include "app/formmain.h"
#include "app/pivot/export.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot/print.h"
#include "app/ribbon.h"
#include "olap/pivot.h"
#include "store/regional.h"
#include "xls/xlrd_reader.h"

using kv::app::TFormMain;
using namespace kv::apptest;

namespace {

// One tab-ended package line of 87 columns; cells maps a column number (from 1) to its text.
QString PackageLine(const std::map<int, QString>& cells) {
    QStringList cols;
    for (int c = 1; c <= 87; ++c) {
        auto it = cells.find(c);
        cols << (it != cells.end() ? it->second : QString());
    }
    return cols.join(QLatin1Char('\t')) + QLatin1Char('\t');
}

// A line of one document: the counterparty with its three groups, one good of type "Прочее".
QString DocumentLine(const QString& date, const QString& type, const QString& key, const QStringList& counterparty,
                     const std::map<int, QString>& numbers) {
    std::map<int, QString> cells{{1, date},      {8, "10:00:00"}, {9, type},     {10, "Основная"},
                                 {11, "N" + key}, {17, "ООО Ромашка"}, {35, "Основной склад"},
                                 {40, "Чай"},     {42, "20"},     {43, "шт"},    {74, "Иванов"},
                                 {84, "7"},       {85, "Прочее"}, {86, key}};
    for (int c = 2; c <= 7; ++c) cells[c] = "1";
    for (int level = 0; level < 3; ++level) cells[28 + level] = counterparty[level];
    cells[32] = counterparty[3];
    for (const auto& [col, text] : numbers) cells[col] = text;
    return PackageLine(cells);
}

// A receipt of ten at 100 each and four sales, to three counterparties in two groups: revenue 1350.50,
// cost 900 by FIFO.
void WritePackages(const ProgramFolder& folder) {
    const QStringList supplier{"Поставщики", "Москва", "Опт", "ООО Поставщик"};
    const QStringList alpha{"Покупатели", "Москва", "Опт", "ООО Альфа"};
    const QStringList beta{"Покупатели", "Москва", "Опт", "ООО Бета"};
    const QStringList gamma{"Покупатели", "Тверь", "Розница", "ИП Гамма"};
    QStringList lines{"Дата\tСтолбцы выгрузки",
                      DocumentLine("01.03.2024", "Поступление ТМЦ", "1", supplier, {{46, "10"}, {49, "1000,00"}}),
                      DocumentLine("02.03.2024", "Реализация", "2", alpha, {{47, "4"}, {54, "600,00"}}),
                      DocumentLine("03.03.2024", "Реализация", "3", beta, {{47, "2"}, {54, "350,00"}}),
                      DocumentLine("04.03.2024", "Реализация", "4", alpha, {{47, "2"}, {54, "250,00"}}),
                      DocumentLine("05.03.2024", "Реализация", "5", gamma, {{47, "1"}, {54, "150,50"}})};
    folder.writeText1251(QStringLiteral("A.txt"), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    folder.writeText1251(QStringLiteral("Kalvera.ini"),
                         QStringLiteral("[Установки]\nДатаНачала=01.03.2024\nДатаКонца=31.03.2024\n"));
}

// A window on the folder above after one analysis run, its message boxes recorded and nothing opened.
struct RunWindow {
    ProgramFolder folder;
    MessageRecorder boxes;
    OpenRecorder opener;
    std::unique_ptr<TFormMain> form;
    QString chosen;     // what the save dialog gives back; empty: cancelled
    int dialogs = 0;

    RunWindow() {
        WritePackages(folder);
        form = std::make_unique<TFormMain>(QStringList(), folder.path());
        form->resize(1200, 900);
        form->exportActions->chooseFile = [this] {
            ++dialogs;
            return chosen;
        };
    }
    // Runs "Рассчитать OLAP" to its end.
    bool run() {
        form->BarLBDocCopyClick();
        return QTest::qWaitFor([this] { return form->runsPerformed() > 0 && !form->busy(); }, 30000);
    }
    kv::app::PivotGrid& grid() { return *form->pivotGrid(); }
    QStringList questions() const {
        QStringList list;
        for (const auto& m : boxes.messages)
            if (m.caption == QStringLiteral("Запись файла")) list << m.text;
        return list;
    }
    QList<QUrl> files(const QStringList& names) const {
        QList<QUrl> urls;
        for (const QString& name : names) urls << QUrl::fromLocalFile(folder.file(name));
        return urls;
    }
    bool isWorkbook(const QString& name) const {
        return folder.readBytes(name).startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"));
    }
};

// The grid's row whose line is of the kind and whose labels read so; -1 when none.
int RowOf(kv::app::PivotGrid& grid, kv::olap::LineKind kind, const QString& labels) {
    for (int row = 0; row < grid.rowCount(); ++row)
        if (grid.rowLine(row).kind == kind && grid.rowHeaderText(row) == labels) return row;
    return -1;
}

QString Number(double value) { return QString::number(value, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')); }

// What a workbook cell in a percent format shows, as Excel writes it with the decimal comma ("33,3%");
// empty for a cell that is no number in "0%" or "0.0%".
QString ShownPercent(const kv::xls::test::ReadCell& cell) {
    if (cell.type != kv::xls::test::kNumber) return {};
    const int decimals = cell.format == "0%" ? 0 : cell.format == "0.0%" ? 1 : -1;
    if (decimals < 0) return {};
    return QString::number(std::stod(cell.value) * 100, 'f', decimals).replace(QLatin1Char('.'), QLatin1Char(',')) +
           QLatin1Char('%');
}

}  // namespace

class ReportCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void runFillsTheGrid() {
        RunWindow w;
        QVERIFY(w.run());
        kv::app::PivotGrid& grid = w.grid();
        const int total = grid.rowCount() - 1;
        QCOMPARE(grid.rowLine(total).kind, kv::olap::LineKind::GrandTotal);
        QCOMPARE(grid.cellText(total, 0), QStringLiteral("1350,50"));
        QCOMPARE(grid.cellText(total, 1), QStringLiteral("900,00"));
        QCOMPARE(grid.cellText(total, 2), QStringLiteral("33,3%"));
        QVERIFY(RowOf(grid, kv::olap::LineKind::Value, "Покупатели / Тверь / Розница / ИП Гамма") >= 0);
    }

    // The chosen name, the file written and opened, and the filter header area after the export.
    void exportWritesAndOpens_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("areaHidden");
        QTest::newRow("typed without extension") << "report" << "report.xls" << false;
        QTest::newRow("existing .xls overwritten") << "old.xls" << "old.xls" << false;
        QTest::newRow("text-file extension") << "notes.txt" << "notes.xls" << false;
        QTest::newRow("area hidden by the command stays hidden") << "report" << "report.xls" << true;
    }
    void exportWritesAndOpens() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(bool, areaHidden);
        RunWindow w;
        QVERIFY(w.run());
        w.folder.writeBytes(QStringLiteral("old.xls"), "an older file, not a workbook");
        if (areaHidden) w.form->BarBShowClick();
        w.boxes.messages.clear();
        w.boxes.reply = kv::MsgResult::Yes;
        w.chosen = w.folder.file(chosen);

        w.form->BarBSaveAllClick();

        QCOMPARE(w.dialogs, 1);
        QCOMPARE(w.boxes.messages.size(), size_t(1));
        const auto& question = w.boxes.messages.front();
        QCOMPARE(question.text, QStringLiteral("Сохранить в развернутом виде?"));
        QCOMPARE(question.caption, QStringLiteral("Запись файла"));
        QCOMPARE(question.icon, kv::MsgIcon::Question);
        QCOMPARE(question.buttons, kv::MsgButtons::YesNo);
        QVERIFY(w.isWorkbook(written));
        QCOMPARE(w.opener.opened, w.files({written}));
        if (chosen != written) QVERIFY(!w.folder.exists(chosen));
        QCOMPARE(w.form->FilterFieldsHidden, areaHidden);
        QCOMPARE(w.grid().filterFieldsVisible(), !areaHidden);
    }

    // A file of the name written that the user did not pick: the window asks before replacing it.
    void anotherExistingFileIsReplacedOnlyAfterTheQuestion_data() {
        QTest::addColumn<int>("reply");
        QTest::newRow("No keeps it") << int(kv::MsgResult::No);
        QTest::newRow("Yes replaces it") << int(kv::MsgResult::Yes);
    }
    void anotherExistingFileIsReplacedOnlyAfterTheQuestion() {
        QFETCH(int, reply);
        RunWindow w;
        QVERIFY(w.run());
        w.folder.writeBytes(QStringLiteral("old.xls"), "an older file, not a workbook");
        w.boxes.messages.clear();
        w.boxes.reply = kv::MsgResult(reply);
        w.chosen = w.folder.file(QStringLiteral("old.txt"));
        w.form->BarBSaveAllClick();
        QVERIFY(!w.boxes.messages.empty());
        QCOMPARE(w.boxes.messages.front().text, kv::app::ReplaceQuestion(w.folder.file(QStringLiteral("old.xls"))));
        QCOMPARE(w.boxes.messages.front().icon, kv::MsgIcon::Question);
        const bool replaced = kv::MsgResult(reply) == kv::MsgResult::Yes;
        QCOMPARE(w.isWorkbook(QStringLiteral("old.xls")), replaced);
        QCOMPARE(w.boxes.messages.size(), size_t(replaced ? 2 : 1));  // then "Сохранить в развернутом виде?"
        QCOMPARE(w.opener.opened.size(), replaced ? 1 : 0);
    }

    void cancelWritesNothingAndAsksNothing() {
        RunWindow w;
        QVERIFY(w.run());
        const QStringList before = QDir(w.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        w.boxes.messages.clear();
        w.form->BarBSaveAllClick();
        QCOMPARE(w.dialogs, 1);
        QVERIFY(w.boxes.messages.empty());
        QVERIFY(w.opener.opened.isEmpty());
        QCOMPARE(QDir(w.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        QVERIFY(w.grid().filterFieldsVisible());
    }

    // A write that cannot succeed is reported in one message, nothing is opened, the area comes back.
    void failedWrite_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("areaHidden");
        QTest::newRow("folder that is a file") << "plain/report" << false;
        QTest::newRow("folder that is a file, area hidden") << "plain/report" << true;
        QTest::newRow("a folder named like the target") << "taken.txt" << false;
    }
    void failedWrite() {
        QFETCH(QString, chosen);
        QFETCH(bool, areaHidden);
        RunWindow w;
        QVERIFY(w.run());
        w.folder.writeBytes(QStringLiteral("plain"), "a file, not a folder");
        QVERIFY(QDir(w.folder.path()).mkdir(QStringLiteral("taken.xls")));
        if (areaHidden) w.form->BarBShowClick();
        w.boxes.messages.clear();
        w.chosen = w.folder.file(chosen);

        w.form->BarBSaveAllClick();

        QCOMPARE(w.questions().size(), 1);
        QCOMPARE(w.boxes.messages.size(), size_t(2));
        const auto& report = w.boxes.messages.back();
        QCOMPARE(report.icon, kv::MsgIcon::Error);
        QVERIFY(!report.text.isEmpty());
        QVERIFY(w.opener.opened.isEmpty());
        QVERIFY(QFileInfo(w.folder.file(QStringLiteral("taken.xls"))).isDir());
        QCOMPARE(w.folder.readBytes(QStringLiteral("plain")), QByteArray("a file, not a folder"));
        QCOMPARE(w.grid().filterFieldsVisible(), !areaHidden);
    }

    // The workbook as xlrd reads it has the grid's header captions, row labels and grand total; written
    // as shown, a collapsed group keeps its counterparties out of the file.
    void workbookHasTheGridsCells_data() {
        QTest::addColumn<bool>("expanded");
        QTest::newRow("expanded") << true;
        QTest::newRow("as shown") << false;
    }
    void workbookHasTheGridsCells() {
        QFETCH(bool, expanded);
        if (!kv::xls::test::XlrdAvailable()) QSKIP("/usr/bin/python3 has no xlrd: the workbook cannot be read back");
        RunWindow w;
        QVERIFY(w.run());
        kv::app::PivotGrid& grid = w.grid();
        const int alphaRow = RowOf(grid, kv::olap::LineKind::Value, "Покупатели / Москва / Опт / ООО Альфа");
        QVERIFY(alphaRow >= 0);
        const int rowsExpanded = grid.rowCount();
        // collapse "Покупатели / Москва / Опт": its counterparties leave the rows shown
        const int opt = RowOf(grid, kv::olap::LineKind::Total, "Покупатели / Москва / Опт Итог");
        QVERIFY2(opt >= 0, "the subtotal of a group");
        grid.toggleGroup(kv::olap::Axis::Rows, grid.rowLine(opt).node);
        QVERIFY(grid.rowCount() < rowsExpanded);
        QCOMPARE(RowOf(grid, kv::olap::LineKind::Value, "Покупатели / Москва / Опт / ООО Альфа"), -1);

        w.boxes.reply = expanded ? kv::MsgResult::Yes : kv::MsgResult::No;
        w.chosen = w.folder.file(QStringLiteral("report"));
        w.form->BarBSaveAllClick();
        QCOMPARE(w.opener.opened, w.files({"report.xls"}));

        QTemporaryDir scratch;
        const auto book = kv::xls::test::ReadWithXlrd(w.folder.file(QStringLiteral("report.xls")).toStdString(),
                                                      scratch.path().toStdString());
        QVERIFY2(book.failure.empty(), book.failure.c_str());
        QCOMPARE(book.sheets.size(), size_t(1));
        const auto& sheet = book.sheets.front();
        auto text = [&sheet](int row, int column) {
            auto it = sheet.cells.find({row, column});
            if (it == sheet.cells.end() || it->second.type != kv::xls::test::kText) return QString();
            return QString::fromStdString(it->second.value);
        };
        const QStringList header{"Гр.контрагента1", "Гр.контрагента2", "Гр.контрагента3", "Контрагент",
                                 "СумВыручка", "СумСебест", "*Рентабельность"};
        QCOMPARE(sheet.columns, int(header.size()));
        for (int c = 0; c < header.size(); ++c) QCOMPARE(text(0, c), header[c]);

        // the rows of the file are the grid's rows, expanded or as shown
        if (expanded) grid.expandAll();
        QCOMPARE(sheet.rows, grid.rowCount() + 1);
        QCOMPARE(RowOf(grid, kv::olap::LineKind::Value, "Покупатели / Москва / Опт / ООО Альфа") >= 0, expanded);
        bool alphaInFile = false;
        for (int r = 1; r < sheet.rows; ++r)
            if (text(r, 3) == QStringLiteral("ООО Альфа")) alphaInFile = true;
        QCOMPARE(alphaInFile, expanded);
        // the labels and the numbers of every row, as the grid shows them; a label stands in the first
        // row of its group and holds for the rows below it
        QStringList labels(4);
        for (int row = 0; row < grid.rowCount(); ++row) {
            const int r = row + 1;
            for (int c = 0; c < 4; ++c)
                if (!text(r, c).isEmpty()) {
                    labels[c] = text(r, c);
                    for (int deeper = c + 1; deeper < 4; ++deeper) labels[deeper].clear();
                }
            if (grid.rowLine(row).kind == kv::olap::LineKind::Value) {
                QStringList shown;
                for (const QString& label : labels)
                    if (!label.isEmpty()) shown << label;
                QCOMPARE(shown.join(QStringLiteral(" / ")), grid.rowHeaderText(row));
            }
            for (int c = 0; c < 2; ++c) {
                const auto cell = sheet.cells.find({r, 4 + c});
                QVERIFY(cell != sheet.cells.end());
                QCOMPARE(cell->second.type, int(kv::xls::test::kNumber));
                QCOMPARE(Number(std::stod(cell->second.value)), grid.cellText(row, c));
            }
            // the margin is a number in a percent format that shows the grid's text
            const auto margin = sheet.cells.find({r, 6});
            QCOMPARE(margin != sheet.cells.end() ? ShownPercent(margin->second) : QString(), grid.cellText(row, 2));
        }
        const int last = sheet.rows - 1;
        QCOMPARE(text(last, 0), QStringLiteral("Общий итог"));
        QCOMPARE(sheet.cells.at({last, 4}).value, std::string("1350.5"));
        QCOMPARE(sheet.cells.at({last, 5}).value, std::string("900.0"));
        QCOMPARE(sheet.cells.at({last, 4}).format, std::string("0.00"));
        QCOMPARE(sheet.cells.at({last, 6}).value, std::string("0.333"));
        QCOMPARE(sheet.cells.at({last, 6}).format, std::string("0.0%"));
        QCOMPARE(ShownPercent(sheet.cells.at({last, 6})), QStringLiteral("33,3%"));
    }

    void chartCommandShowsAndHides() {
        RunWindow w;
        QVERIFY(w.run());
        QWidget* splitter = w.form->findChild<QWidget*>(QStringLiteral("cxSplitter"));
        QVERIFY(splitter);
        QVERIFY(!w.form->DiagramShown);
        QVERIFY(w.form->chartGrid()->isHidden() && splitter->isHidden());
        QCOMPARE(w.form->chartConnection()->gridChartView(), nullptr);

        w.form->BarLBDiagramClick();
        QVERIFY(w.form->DiagramShown);
        QVERIFY(!w.form->chartGrid()->isHidden() && !splitter->isHidden());
        QCOMPARE(w.form->chartConnection()->gridChartView(), w.form->chartGrid()->view());

        w.form->BarLBDiagramClick();
        QVERIFY(!w.form->DiagramShown);
        QVERIFY(w.form->chartGrid()->isHidden() && splitter->isHidden());
        QCOMPARE(w.form->chartConnection()->gridChartView(), nullptr);
        QVERIFY(!QApplication::overrideCursor());
    }

    // "Показать/скрыть набор всех измерений и фактов" before any run and while StartupFlag is set.
    void fieldSetCommandBeforeTheFirstRun() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        QCOMPARE(form.runsPerformed(), 0);
        QVERIFY(form.pivotGrid()->filterFieldsVisible());
        form.BarBShowClick();
        QVERIFY(form.FilterFieldsHidden);
        QVERIFY(!form.pivotGrid()->filterFieldsVisible());
        form.StartupFlag = 1;
        form.BarBShowClick();
        QVERIFY(!form.FilterFieldsHidden);
        QVERIFY(form.pivotGrid()->filterFieldsVisible());
        // the guarded commands do nothing meanwhile
        int dialogs = 0;
        form.exportActions->chooseFile = [&dialogs] {
            ++dialogs;
            return QString();
        };
        form.BarBSaveAllClick();
        form.printActions->choosePrinter = [&dialogs](QPrinter&) { return ++dialogs, false; };
        form.printActions->choosePdfFile = [&dialogs] { return ++dialogs, QString(); };
        form.BarBPrintClick();
        form.BarBPdfClick();
        QCOMPARE(dialogs, 0);
        form.BarLBDiagramClick();
        QVERIFY(!form.DiagramShown);
        form.StartupFlag = 0;
        QVERIFY(boxes.messages.empty());
    }

    // Before an analysis has filled the grid there is no report to print: one notice, no dialog.
    void printAndPdfBeforeARunSayThereIsNoReport() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        int dialogs = 0;
        form.printActions->choosePrinter = [&dialogs](QPrinter&) { return ++dialogs, false; };
        form.printActions->choosePdfFile = [&dialogs] { return ++dialogs, QString(); };
        form.item(QStringLiteral("BarBPrint"))->action()->trigger();
        form.item(QStringLiteral("BarBPdf"))->action()->trigger();
        QCOMPARE(dialogs, 0);
        QCOMPARE(boxes.texts(), QStringList(2, QStringLiteral("Отчета еще нет: сначала выполните «Рассчитать OLAP».")));
        QCOMPARE(boxes.messages.front().icon, kv::MsgIcon::Information);
    }

    // The PDF of the grid as shown, from the command on the quick-access bar: the run's period and totals
    // line head its pages, even after the period editors were changed; the file is opened and the status
    // bar shows the totals line again.
    void pdfFromTheWindowCarriesTheRunsPeriodAndTotals() {
        if (!HavePdfText()) QSKIP("pdftotext (poppler-utils) is missing: the PDF cannot be read back");
        RunWindow w;
        QVERIFY(w.run());
        const QString totals = w.form->findChild<QLabel*>(QStringLiteral("InfoPanel0"))->text();
        QVERIFY(totals.startsWith(QStringLiteral("Выручка: 1350.50 руб / Себестоимость: 900.00 руб")));
        w.form->setPeriod(kv::Period::Start, *kv::EncodeDate(2020, 1, 1));
        w.form->printActions->choosePdfFile = [&w] { return w.folder.file(QStringLiteral("отчет")); };
        w.boxes.messages.clear();

        w.form->item(QStringLiteral("BarBPdf"))->action()->trigger();

        QVERIFY(w.boxes.messages.empty());
        QCOMPARE(w.opener.opened, w.files({QStringLiteral("отчет.pdf")}));
        const QStringList pages = PdfPages(w.folder.file(QStringLiteral("отчет.pdf")));
        QCOMPARE(pages.size(), qsizetype(1));
        const QString& page = pages.front();
        QVERIFY2(page.contains(QStringLiteral("Период: с 01.03.2024 по 31.03.2024")), qPrintable(page));
        QVERIFY2(page.contains(totals), qPrintable(page));
        QVERIFY(page.contains(QStringLiteral("Страница 1 из 1")));
        QVERIFY(page.contains(QStringLiteral("ИП Гамма")) && page.contains(QStringLiteral("1350,50")));
        QCOMPARE(w.form->findChild<QLabel*>(QStringLiteral("InfoPanel0"))->text(), totals);
    }

    // "Печать..." offers a landscape printer and prints the grid's report on it.
    void printFromTheWindowIsLandscape() {
        RunWindow w;
        QVERIFY(w.run());
        const QString printed = w.folder.file(QStringLiteral("printed.pdf"));
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
        w.form->printActions->choosePrinter = [&](QPrinter& printer) {
            orientation = printer.pageLayout().orientation();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            return true;
        };
        w.form->item(QStringLiteral("BarBPrint"))->action()->trigger();
        QCOMPARE(orientation, QPageLayout::Landscape);
        if (HavePdfText()) {  // poppler's tools, which a Windows build under Wine cannot start
            const QSizeF size = PdfPageSize(printed);
            QVERIFY2(size.width() > size.height(), "landscape pages");
        }
        QVERIFY(w.opener.opened.isEmpty());
    }

    void searchGroup() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        QVERIFY(!form.Timer1->isActive());
        // the search buttons have no action
        for (const char* name : {"BarBSearchDw", "BarBSearchUp"}) {
            form.item(QString::fromLatin1(name))->action()->trigger();
            QVERIFY2(!form.Timer1->isActive(), name);
        }
        form.StartupFlag = 1;
        form.CSearchChange();
        QVERIFY(!form.Timer1->isActive());
        form.StartupFlag = 0;
        // a change of "Флаг поиска" arms a run, without the hourglass
        form.item(QStringLiteral("CSearch"))->action()->toggle();
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(form.Timer1->interval(), 10);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(QTest::qWaitFor([&form] { return form.runsPerformed() == 1 && !form.busy(); }, 30000));
        QCOMPARE(form.runsPerformed(), 1);
    }
};

QTEST_MAIN(ReportCommandsTest)
#include "reportcommands_test.moc"
