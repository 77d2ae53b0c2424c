// A first use: the hint in the empty grid area, the boxes of a first run in a folder with neither
// packages nor a store and the hint after them, and the user guide that the help button opens.
#include <map>

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "app/app_support.h"
#include "app/application.h"
#include "app/dateedit.h"
#include "app/pivot/export.h"
#include "app/pivot/filterpopup.h"
#include "app/pivot_support.h"
#include "olap/fill.h"
#include "app/formmain.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/ribbon.h"
#include "app/server/serverdialogs.h"
#include "app/server/serverwindow.h"

using kv::app::TFormMain;
using namespace kv::apptest;

namespace {

const QString kGuideSource = QStringLiteral(KV_SOURCE_DIR "/app/guide/Kalvera.html");
const QString kGuideBuilt = QStringLiteral(KV_BINARY_DIR "/app/Kalvera.html");

// One tab-ended package line of 87 columns; cells maps a column number (from 1) to its text.
QString PackageLine(const std::map<int, QString>& cells) {
    QStringList cols;
    for (int c = 1; c <= 87; ++c) cols << (cells.count(c) ? cells.at(c) : QString());
    return cols.join(QLatin1Char('\t')) + QLatin1Char('\t');
}

// A receipt of ten and a sale of four of one good of type "Прочее".
void WritePackages(const ProgramFolder& folder) {
    auto line = [](const QString& date, const QString& type, const QString& key, std::map<int, QString> cells) {
        cells.insert({{1, date}, {8, "10:00:00"}, {9, type}, {10, "Основная"}, {11, "N" + key}, {17, "ООО Ромашка"},
                      {28, "Покупатели"}, {32, "ООО Альфа"}, {35, "Основной склад"}, {40, "Чай"}, {42, "20"},
                      {43, "шт"}, {84, "7"}, {85, "Прочее"}, {86, key}});
        for (int c = 2; c <= 7; ++c) cells[c] = "1";
        return PackageLine(cells);
    };
    const QStringList lines{"Дата\tСтолбцы выгрузки",
                            line("01.03.2024", "Поступление ТМЦ", "1", {{46, "10"}, {49, "1000,00"}}),
                            line("02.03.2024", "Реализация", "2", {{47, "4"}, {54, "600,00"}})};
    folder.writeText1251(QStringLiteral("A.txt"), lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    folder.writeText1251(QStringLiteral("Kalvera.ini"),
                         QStringLiteral("[Установки]\nДатаНачала=01.03.2024\nДатаКонца=31.03.2024\n"));
}

bool runToTheEnd(TFormMain& form) {
    const int before = form.runsPerformed();
    form.BarLBDocCopyClick();
    return QTest::qWaitFor([&] { return form.runsPerformed() > before && !form.busy(); }, 30000);
}

QString hintText(TFormMain& form) {
    auto* hint = form.findChild<QLabel*>(QStringLiteral("GridHint"));
    return hint ? hint->text() : QString();
}

bool hintShown(TFormMain& form) {
    auto* hint = form.findChild<QLabel*>(QStringLiteral("GridHint"));
    return hint && hint->isVisible();
}

}  // namespace

class FirstUseTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    // Before the first run the grid's place says where the packages go and which command to press.
    void emptyGridAreaHint() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        QVERIFY(hintShown(form));
        QVERIFY(!form.pivotGrid()->isVisible());
        const QString text = hintText(form);
        for (const QString& part : {QStringLiteral("\"A.txt\""), QStringLiteral("\"B.txt\""),
                                    QStringLiteral("\"Рассчитать OLAP\""), QDir::toNativeSeparators(folder.path()).toHtmlEscaped()})
            QVERIFY2(text.contains(part), qPrintable(part));
    }

    // Neither packages nor a store: the three boxes of the calculation as they are and no fourth; the grid's
    // place then says that no packages were found, where they belong and what to press again.
    void firstRunWithNothing() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        QVERIFY(runToTheEnd(form));
        const QStringList three{QStringLiteral("База данных не найдена!"), QStringLiteral("Словарь базы данных не найден!"),
                                QStringLiteral("Данных не обнаружено!")};
        QCOMPARE(boxes.texts(), three);
        QVERIFY(hintShown(form));
        const QString hint = hintText(form);
        for (const QString& part : {QStringLiteral("Пакеты 1С не найдены"), QStringLiteral("\"A.txt\""),
                                    QStringLiteral("\"B.txt\""), QDir::toNativeSeparators(folder.path()).toHtmlEscaped(),
                                    QStringLiteral("\"Рассчитать OLAP\" (F5)")})
            QVERIFY2(hint.contains(part), qPrintable(part));

        // the next run says the three again, and the hint stays
        QVERIFY(runToTheEnd(form));
        QCOMPARE(boxes.texts().mid(3), three);
        QCOMPARE(hintText(form), hint);
    }

    // With a store and no grid yet (the second start) the hint says to press "Рассчитать OLAP", and no empty
    // chart stands under it even when the layout kept shows the chart.
    void secondStartWithAStore() {
        ProgramFolder folder;
        WritePackages(folder);
        {
            MessageRecorder boxes;
            TFormMain form({}, folder.path());
            form.show();
            QVERIFY(runToTheEnd(form));
            form.BarLBDiagramClick();
            QVERIFY(form.chartGrid()->isVisible());
            form.close();
        }
        QVERIFY(folder.exists(QStringLiteral("KvDB.wbz")));
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.DiagramShown);
        QVERIFY(!form.chartGrid()->isVisible());
        QVERIFY(hintShown(form));
        const QString hint = hintText(form);
        QVERIFY2(hint.contains(QStringLiteral("Данные загружены")), qPrintable(hint));
        QVERIFY(hint.contains(QStringLiteral("Нажмите \"Рассчитать OLAP\" (F5)")));
        QVERIFY(!hint.contains(QStringLiteral("пока нет")));
        QVERIFY(hint.contains(QStringLiteral("Диаграмма появится под таблицей после расчета")));
        QVERIFY(runToTheEnd(form));
        QVERIFY(!hintShown(form));
        QVERIFY(form.chartGrid()->isVisible());
        QVERIFY(boxes.messages.empty());
    }

    // Once a run has filled the grid, the grid takes the hint's place; packages give no hint box.
    void theFirstFillTakesTheHintsPlace() {
        ProgramFolder folder;
        WritePackages(folder);
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        QVERIFY(runToTheEnd(form));
        QVERIFY(form.pivotGrid()->isVisible());
        QVERIFY(!hintShown(form));
        for (const QString& text : boxes.texts()) QVERIFY2(!text.contains(QStringLiteral("папку программы")), qPrintable(text));
    }

    void helpButton_data() {
        QTest::addColumn<bool>("guide");    // the guide lies in the program folder
        QTest::addColumn<QString>("site");  // "СайтРазработчика" in Kalvera.ini; empty: none
        QTest::newRow("the guide beside the program") << true << QString();
        QTest::newRow("no guide") << false << QString();
        QTest::newRow("the setting overrides the guide") << true << QStringLiteral("https://example.org/kalvera");
    }

    // The help button opens the user guide beside the program unless "СайтРазработчика" names another
    // address; a guide that is missing is said so, and nothing is opened.
    void helpButton() {
        QFETCH(bool, guide);
        QFETCH(QString, site);
        ProgramFolder folder;
        if (guide) QVERIFY(QFile::copy(kGuideBuilt, folder.file(QStringLiteral("Kalvera.html"))));
        if (!site.isEmpty())
            folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\nСайтРазработчика=%1\n").arg(site));
        MessageRecorder boxes;
        OpenRecorder opener;
        TFormMain form({}, folder.path());
        const QUrl expected = site.isEmpty() ? QUrl::fromLocalFile(folder.file(QStringLiteral("Kalvera.html"))) : QUrl(site);
        QCOMPARE(QUrl(form.helpAddress()), expected);
        QToolButton* help = form.ribbon()->helpButton();
        QVERIFY(help->toolTip().contains(QStringLiteral("Открыть сайт разработчика")));
        QVERIFY(help->toolTip().contains(form.helpAddress()));
        help->click();
        if (guide) {
            QCOMPARE(opener.opened, QList<QUrl>{expected});
            QVERIFY(boxes.messages.empty());
        } else {
            QVERIFY(opener.opened.isEmpty());
            QCOMPARE(boxes.messages.size(), size_t(1));
            QCOMPARE(boxes.messages[0].caption, QStringLiteral("Ошибка файла"));
            QVERIFY(boxes.messages[0].text.startsWith(QStringLiteral("Руководство пользователя \"")));
            QVERIFY(boxes.messages[0].text.contains(QStringLiteral("Kalvera.html")));
        }
    }

    // The build puts the guide beside the program, and the guide's contents lead to every section it has:
    // where the packages go, the run, the grid, the filters, the chart, the export, the unattended mode and
    // kalvera-cli.
    void theGuide() {
        QFile source(kGuideSource), built(kGuideBuilt);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QVERIFY2(built.open(QIODevice::ReadOnly), qPrintable(kGuideBuilt));
        const QByteArray bytes = source.readAll();
        QCOMPARE(built.readAll(), bytes);
        const QString html = QString::fromUtf8(bytes);
        QVERIFY(html.contains(QStringLiteral("<html lang=\"ru\">")));
        QStringList ids;
        for (const auto& m : QRegularExpression(QStringLiteral("<section id=\"([\\w-]+)\">")).globalMatch(html))
            ids << m.captured(1);
        QStringList links;
        for (const auto& m : QRegularExpression(QStringLiteral("href=\"#([\\w-]+)\"")).globalMatch(html))
            links << m.captured(1);
        QCOMPARE(links, ids);  // one entry of the contents per section, in the page's order
        for (const char* topic : {"packages", "run", "grid", "filters", "chart", "export", "unattended", "cli"})
            QVERIFY2(ids.contains(QLatin1String(topic)), topic);
        QCOMPARE(ids.size(), html.count(QStringLiteral("</section>")));
    }

    // The guide names only what the window shows: every control it marks (the ribbon's commands, the grid's
    // fields and menus, the chart's menu, the filter drop-down, the dialogs and their buttons) exists with
    // that very text.
    void everyControlTheGuideNamesExists() {
        QFile source(kGuideSource);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(source.readAll());
        QStringList named;
        for (const auto& m : QRegularExpression(QStringLiteral("<span class=\"ui\">(.*?)</span>"),
                                                QRegularExpression::DotMatchesEverythingOption)
                                 .globalMatch(html))
            named << QTextDocumentFragment::fromHtml(m.captured(1)).toPlainText().simplified();
        QVERIFY(named.size() > 40);

        kv::app::InstallQtTranslations(kv::app::DefaultTranslationFolders());  // the boxes' buttons in Russian
        QSet<QString> shown;
        auto add = [&shown](QString text) {
            text.remove(QLatin1Char('&'));
            text = text.simplified();
            if (text.endsWith(QLatin1Char(':'))) text.chop(1);  // a label before its field
            if (!text.isEmpty()) shown.insert(text);
        };
        std::function<void(QMenu*)> addMenu = [&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                add(action->text());
                if (action->menu()) addMenu(action->menu());
            }
        };
        auto addButtons = [&](QWidget* widget) {
            for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) add(button->text());
            for (QLabel* label : widget->findChildren<QLabel*>()) add(label->text());
        };
        kv::apptest::FilledWindow window;
        TFormMain& form = *window.form;
        // the ribbon: its commands, tabs and groups
        kv::app::Ribbon* ribbon = form.ribbon();
        for (auto* item : ribbon->findChildren<kv::app::RibbonItem*>()) add(item->caption());
        for (const QString& tab : ribbon->tabs()) {
            add(ribbon->tabHeader(tab)->text());
            for (const QString& group : ribbon->groupsOf(tab)) add(ribbon->group(group)->caption());
        }
        // the grid: its fields, the fold button, its menus on a row field and on a cell
        kv::app::PivotGrid& grid = *form.pivotGrid();
        for (int f = 0; f < grid.engine().FieldCount(); ++f) add(QString::fromStdString(kv::U(grid.engine().Field(f).caption)));
        add(grid.foldButtonText());
        grid.setFilterFieldsFolded(true);
        add(grid.foldButtonText().section(QLatin1Char(' '), 0, 0));
        grid.setFilterFieldsFolded(false);
        // the choices of the ribbon's lists ("Сравнить с")
        for (QComboBox* list : ribbon->findChildren<QComboBox*>())
            for (int i = 0; i < list->count(); ++i) add(list->itemText(i));
        // a row field showing its first N, so that its menu offers all of them again
        grid.engine().SetTopN(grid.engine().FieldIndex("DBGridKG1"), {2, false, grid.engine().FieldIndex("DBGridSR1"), true});
        QCoreApplication::processEvents();
        for (const QPoint at : {grid.fieldButtonRect(grid.engine().FieldIndex("DBGridKG1")).center(),
                                grid.fieldButtonRect(grid.engine().FieldIndex("DBGridSR1")).center(), grid.cellRect(0, 0).center()}) {
            QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, grid.viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(grid.viewport(), &menuEvent);
            for (QMenu* menu : grid.findChildren<QMenu*>()) {
                addMenu(menu);
                menu->close();
            }
        }
        // the chart's menu with a pie of two series
        form.BarLBDiagramClick();
        grid.selectCells(QRect(0, 0, 2, 3));
        QTest::qWait(50);
        form.chartGrid()->view()->setActiveDiagram(kv::app::ChartDiagram::Pie);
        std::unique_ptr<QMenu> chartMenu(form.chartGrid()->view()->createContextMenu(nullptr));
        addMenu(chartMenu.get());
        // the filter drop-down, also during a search
        kv::app::FilterPopup* popup = grid.showFilterPopup(grid.engine().FieldIndex("DBGridKG1"));
        addButtons(popup);
        add(popup->searchBox()->placeholderText());
        add(popup->model().index(0).data().toString());
        popup->searchBox()->setText(QStringLiteral("о"));
        add(popup->model().index(0).data().toString());
        popup->reject();
        // the period's calendar
        form.dataJournal(kv::Period::Start)->showCalendar();
        addButtons(form.dataJournal(kv::Period::Start)->calendarPopup());
        form.dataJournal(kv::Period::Start)->calendarPopup()->hide();
        // the save dialogs and a question box
        QFileDialog exportDialog;
        kv::app::SetupExportDialog(exportDialog);
        for (const QString& filter : exportDialog.nameFilters()) add(filter);
        add(exportDialog.labelText(QFileDialog::Accept));
        for (auto buttons : {kv::MsgButtons::YesNo, kv::MsgButtons::Ok}) {
            const auto box = kv::app::CreateMessageBox({QStringLiteral("?"), QString(), kv::MsgIcon::Question, buttons, &form});
            for (QAbstractButton* button : box->buttons()) add(button->text());
        }
        // the window of the analysis on a server and its password dialog (asked anew, then cancelled)
        kv::app::ServerWindow server(form);
        addButtons(&server);
        QTimer::singleShot(0, [&] {
            if (QWidget* dialog = QApplication::activeModalWidget()) {
                addButtons(dialog);
                if (auto* asking = qobject_cast<QDialog*>(dialog)) asking->reject();
            }
        });
        kv::app::ServerPassword(&form, QStringLiteral("localhost"), QStringLiteral("test"), true);
        kv::app::RemoveQtTranslations();
        // the entry the server window's list of companies gets with the server's first answer
        shown.insert(QStringLiteral("Все предприятия"));

        QStringList missing;
        for (const QString& name : named)
            if (!shown.contains(name)) missing << name;
        QCOMPARE(missing, QStringList());
    }
};

QTEST_MAIN(FirstUseTest)
#include "firstuse_test.moc"
