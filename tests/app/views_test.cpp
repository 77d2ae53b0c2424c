// Saved views in the main window (the group "Отчеты": "Сохранить вид…", "Открыть вид…", "Вид по
// умолчанию", the view opened again at start, the open dialog's rename and delete) and the settings the
// window remembers in Kalvera.ini beyond the period: the check boxes and its size and position.
#include <functional>
#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "app/app_support.h"
#include "app/formmain.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot_support.h"
#include "app/ribbon.h"
#include "app/views.h"
#include "olap/fill.h"
#include "olap/view.h"
#include "olap/view_file.h"

using kv::app::ChartDiagram;
using kv::app::OpenViewDialog;
using kv::app::PivotGrid;
using kv::app::SaveViewDialog;
using kv::app::TFormMain;
using kv::olap::Area;
using namespace kv::apptest;

namespace {

const QString kSettings = QStringLiteral("Установки");

// Ctrl+A, Ctrl+C on the grid: the text the clipboard receives.
QString CopiedGrid(PivotGrid& grid) {
    QApplication::clipboard()->clear();
    QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&grid, Qt::Key_C, Qt::ControlModifier);
    return QApplication::clipboard()->text();
}

// The sales of Sales() twice, the second time at three times the revenue, fifty days apart from
// October 2023 on, so that years and months have something to show.
void FillYears(kv::olap::TMemData& md) {
    std::vector<SaleRecord> sales = Sales();
    for (SaleRecord s : Sales()) {
        s.sr1 *= 3;
        s.nn += "0";
        sales.push_back(s);
    }
    FillSales(md, {});
    md.DisableControls();
    double day = 45200;
    for (const SaleRecord& r : sales) {
        md.Append();
        md.SetField("KG1", kv::olap::Value::Text(kv::W(r.kg1)));
        md.SetField("KG2", kv::olap::Value::Text(kv::W(r.kg2)));
        md.SetField("KG3", kv::olap::Value::Text(kv::W(r.kg3)));
        md.SetField("K", kv::olap::Value::Text(kv::W(r.k)));
        md.SetField("NN", kv::olap::Value::Text(r.nn));
        md.SetField("SR1", kv::olap::Value::Float(r.sr1));
        md.SetField("SR2", kv::olap::Value::Float(r.sr2));
        md.SetField("DD", kv::olap::Value::DateTime(day));
        md.SetField("DT", kv::olap::Value::DateTime(day + 0.5));
        day += 50;
        md.Post();
    }
    md.EnableControls();
}

// A window on its own folder with the sales in MD, its view dialogs answered by the test.
struct ViewWindow {
    ProgramFolder folder;
    MessageRecorder boxes;
    std::unique_ptr<TFormMain> form;
    QString saveAs;  // what the save dialog gives back; empty: cancelled
    QString openAs;  // what the open dialog gives back; empty: cancelled

    explicit ViewWindow(const QString& ini = {}) {
        if (!ini.isEmpty()) folder.writeText1251(QStringLiteral("Kalvera.ini"), ini);
        start();
    }
    void start() {
        form = std::make_unique<TFormMain>(QStringList(), folder.path());
        form->viewActions->askSaveName = [this](const QStringList&, const QString&) { return saveAs; };
        form->viewActions->chooseView = [this](const QString&) { return openAs; };
        FillYears(form->dataSet());
        form->pivotGrid()->setVisible(true);
        form->resize(1100, 800);
        form->show();
    }
    PivotGrid& grid() { return *form->pivotGrid(); }
    int field(const char* name) { return grid().engine().FieldIndex(name); }
    void restart() {
        form->close();
        form.reset();
        start();
    }
    void save(const QString& name) {
        saveAs = name;
        form->BarBSaveViewClick();
    }
    void open(const QString& name) {
        openAs = name;
        form->BarBOpenViewClick();
    }
};

// Layouts a user arranges with the grid's own commands.
struct Arrangement {
    const char* name;
    std::function<void(ViewWindow&)> arrange;
};

const Arrangement kArrangements[] = {
    {"a field to the columns, another out of the rows",
     [](ViewWindow& w) {
         w.grid().moveField(w.field("DBGridD1"), Area::Column, 0);
         w.grid().moveField(w.field("DBGridKG3"), Area::Filter, 0);
     }},
    {"sorted descending and by a summary",
     [](ViewWindow& w) {
         w.grid().toggleSort(w.field("DBGridKG1"));
         w.grid().engine().SetSortBySummary(w.field("DBGridK"), w.field("DBGridSR1"));
     }},
    {"a value filtered out and a group collapsed",
     [](ViewWindow& w) {
         const auto values = w.grid().engine().Values(w.field("DBGridK"));
         w.grid().engine().SetValueShown(w.field("DBGridK"), values[1].id, false);
         w.grid().toggleGroup(kv::olap::Axis::Rows, w.grid().result().Children(kv::olap::Axis::Rows, 0)[0]);
     }},
    {"shares, a difference from the previous month, the comparison's parts, the first N, ABC classes, thresholds",
     [](ViewWindow& w) {
         kv::olap::PivotEngine& e = w.grid().engine();
         w.grid().moveField(w.field("DBGridKG3"), Area::Filter, 0);
         w.grid().moveField(w.field("DBGridD1"), Area::Column, 0);
         w.grid().moveField(w.field("DBGridD3"), Area::Column, 1);
         w.grid().moveField(w.field("DBGridProfit"), Area::Data, -1);
         w.grid().moveField(w.field("DBGridABCK"), Area::Row, 0);
         e.SetShowAs(w.field("DBGridSR1"), kv::olap::ShowAs::PercentOfColumnTotal);
         e.SetShowAs(w.field("DBGridSR2"), kv::olap::ShowAs::Difference, w.field("DBGridD3"));
         e.SetShowAs(w.field("DBGridProfit"), kv::olap::ShowAs::RunningTotal, w.field("DBGridD3"));
         e.SetCompareParts(w.field("DBGridSR1"), kv::olap::kCompareChange | kv::olap::kCompareChangePercent);
         e.SetTopN(w.field("DBGridK"), kv::olap::TopN{1, false, w.field("DBGridSR1"), true});
         e.SetTopN(w.field("DBGridKG2"), kv::olap::TopN{1, true, w.field("DBGridField1"), false});
         e.SetThresholds(w.field("DBGridSR1"), {{kv::olap::ThresholdOp::Less, 40, 0xFF99CC},
                                                {kv::olap::ThresholdOp::GreaterOrEqual, 60.5, 0xCCFFCC}});
     }},
    {"a data field hidden and the count moved in",
     [](ViewWindow& w) {
         w.grid().setFieldVisible(w.field("DBGridSR2"), false);
         w.grid().moveField(w.field("DBGridField1"), Area::Data, 0);
         w.grid().moveField(w.field("DBGridD3"), Area::Column, 0);
     }},
};

}  // namespace

class ViewsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    // The grid text of Ctrl+C is the same after a view is saved, the default view shown and the view
    // opened again; the view's window parts (the filter header area, the chart, widths) come back too.
    void savedViewGivesTheSameGridText_data() {
        QTest::addColumn<int>("arrangement");
        for (size_t i = 0; i < std::size(kArrangements); ++i) QTest::newRow(kArrangements[i].name) << int(i);
    }
    void savedViewGivesTheSameGridText() {
        QFETCH(int, arrangement);
        ViewWindow w;
        const QString plain = CopiedGrid(w.grid());
        kArrangements[arrangement].arrange(w);
        w.form->BarBShowClick();  // the filter header area hidden
        w.form->BarLBDiagramClick();
        w.form->chartGrid()->view()->setActiveDiagram(ChartDiagram::Pie);
        w.grid().engine().SetWidth(w.field("DBGridKG1"), 171);
        const QString arranged = CopiedGrid(w.grid());
        QVERIFY(arranged != plain);

        w.save(QStringLiteral("Мой отчет"));
        QVERIFY(w.boxes.messages.empty());
        QCOMPARE(w.form->currentView(), QStringLiteral("Мой отчет"));
        // said where the user looks, not only in the log
        QCOMPARE(w.form->statusBar()->currentMessage(), QStringLiteral("Вид \"Мой отчет\" сохранен в папке \"Отчеты\""));
        QVERIFY(w.folder.exists(QStringLiteral("Отчеты/Мой отчет.kvview")));

        w.form->BarBDefaultViewClick();
        QCOMPARE(CopiedGrid(w.grid()), plain);
        QVERIFY(!w.form->FilterFieldsHidden && w.grid().filterFieldsVisible());
        QVERIFY(!w.form->DiagramShown && w.form->chartGrid()->isHidden());
        QCOMPARE(w.form->currentView(), QString());

        w.open(QStringLiteral("Мой отчет"));
        QVERIFY(w.boxes.messages.empty());
        QCOMPARE(w.form->statusBar()->currentMessage(), QStringLiteral("Открыт вид \"Мой отчет\""));
        QCOMPARE(CopiedGrid(w.grid()), arranged);
        QVERIFY(w.form->FilterFieldsHidden && !w.grid().filterFieldsVisible());
        QVERIFY(w.form->DiagramShown && w.form->chartGrid()->isVisible());
        QVERIFY(w.form->chartConnection()->gridChartView() != nullptr);
        QCOMPARE(w.form->chartGrid()->view()->activeDiagram(), ChartDiagram::Pie);
        QCOMPARE(w.grid().engine().Field(w.field("DBGridKG1")).width, 171);
        QCOMPARE(w.form->currentView(), QStringLiteral("Мой отчет"));
    }

    // After a fill the chart returns to the view's diagram, not the first one; the default view's is the
    // first again.
    void theFillReturnsTheChartToTheViewsDiagram() {
        ViewWindow w;
        w.form->BarLBDiagramClick();
        w.form->chartGrid()->view()->setActiveDiagram(ChartDiagram::Line);
        w.save(QStringLiteral("Линии"));
        auto* olapView = dynamic_cast<kv::olap::IOlapView*>(&w.form->host());
        QVERIFY(olapView);
        w.form->chartGrid()->view()->setActiveDiagram(ChartDiagram::Bar);
        olapView->resetChart();
        QCOMPARE(w.form->chartGrid()->view()->activeDiagram(), ChartDiagram::Line);
        w.form->BarBDefaultViewClick();
        olapView->resetChart();
        QCOMPARE(w.form->chartGrid()->view()->activeDiagram(), ChartDiagram::Column);
    }

    // The view shown at close opens at the next start; its widths survive the first fill's best fit.
    void lastViewOpensAtStart() {
        ViewWindow w;
        kArrangements[0].arrange(w);
        w.grid().engine().SetWidth(w.field("DBGridKG1"), 203);
        w.save(QStringLiteral("Годы"));
        const QString arranged = CopiedGrid(w.grid());
        w.restart();
        QCOMPARE(w.folder.setting(kSettings, QStringLiteral("ПоследнийВид")), QStringLiteral("Годы"));
        QVERIFY(w.boxes.messages.empty());
        QCOMPARE(w.form->currentView(), QStringLiteral("Годы"));
        QCOMPARE(CopiedGrid(w.grid()), arranged);
        // the first fill shows the grid: a view's widths are not fitted again
        w.grid().setVisible(false);
        dynamic_cast<kv::olap::IOlapView*>(&w.form->host())->showGrid();
        QCOMPARE(w.grid().engine().Field(w.field("DBGridKG1")).width, 203);

        // the default view at close: the next start shows the default layout
        w.form->BarBDefaultViewClick();
        w.restart();
        QCOMPARE(w.folder.setting(kSettings, QStringLiteral("ПоследнийВид")), QString());
        QCOMPARE(w.form->currentView(), QString());
        QCOMPARE(w.grid().engine().Field(w.field("DBGridD1")).area, Area::Filter);
    }

    // Every close keeps the layout arranged, saved as a view or not, as the user's working layout, and the
    // next start shows it; "Вид по умолчанию" still gives the design layout.
    void theLayoutSurvivesEveryClose_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the application button") << "button";
        QTest::newRow("the window's close box or Alt+F4") << "window";
        QTest::newRow("a logout that ends the program") << "logout";
    }
    void theLayoutSurvivesEveryClose() {
        QFETCH(QString, how);
        ViewWindow w;
        QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
        const QString plain = CopiedGrid(w.grid());
        kArrangements[0].arrange(w);
        kArrangements[2].arrange(w);
        w.form->BarBShowClick();  // the filter header area hidden
        w.grid().engine().SetWidth(w.field("DBGridKG1"), 187);
        const QString arranged = CopiedGrid(w.grid());
        QVERIFY(arranged != plain);
        if (how == "button") {
            QTest::mouseClick(w.form->ribbon()->applicationButton(), Qt::LeftButton);
            QVERIFY(!w.form->isVisible());
        } else if (how == "window") {
            w.form->windowHandle()->close();  // what the window system sends for the close box and Alt+F4
            QVERIFY(!w.form->isVisible());
        } else {
            // Windows ends a logged-out program right after this signal, without closing its window
            QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        }
        QVERIFY(w.boxes.messages.empty());
        const QString file = QString::fromStdString(
            kv::olap::WorkingViewPath(w.folder.path().toStdString(), TFormMain::WindowUser().toStdString()));
        QVERIFY2(QFile::exists(file), qPrintable(file));
        QVERIFY(file.contains(QStringLiteral("/Отчеты/Рабочие виды/")));
        w.form.reset();
        w.start();
        QCOMPARE(CopiedGrid(w.grid()), arranged);
        QVERIFY(w.form->FilterFieldsHidden && !w.grid().filterFieldsVisible());
        QCOMPARE(w.grid().engine().Field(w.field("DBGridKG1")).width, 187);
        QCOMPARE(w.form->currentView(), QString());  // no saved view: the layout has no name
        QCOMPARE(OpenViewDialog(w.folder.path().toStdString(), QString(), {}).names(), QStringList());
        w.form->BarBDefaultViewClick();
        QCOMPARE(CopiedGrid(w.grid()), plain);
    }

    // The working layout is the user's own; a saved view it came from keeps its name for the next save.
    void theWorkingLayoutIsEachUsersOwn() {
        ViewWindow w;
        w.save(QStringLiteral("Годы"));
        kArrangements[0].arrange(w);  // arranged further after the save
        const QString arranged = CopiedGrid(w.grid());
        const QByteArray user = qgetenv("USER"), userName = qgetenv("USERNAME");
#ifdef Q_OS_WIN
        // the test sets the environment in the local 8-bit code page there: the names in Latin letters
        const QByteArray accountant = "buhgalter", storekeeper = "kladovshik";
#else
        const QByteArray accountant = "Бухгалтер", storekeeper = "Кладовщик";
#endif
        qputenv("USERNAME", accountant);
        w.restart();
        QCOMPARE(CopiedGrid(w.grid()), arranged);
        QCOMPARE(w.form->currentView(), QStringLiteral("Годы"));
        QVERIFY(w.folder.exists(QStringLiteral("Отчеты/Рабочие виды/%1.kvview").arg(QString::fromUtf8(accountant))));
        w.form->close();
        w.form.reset();
        qputenv("USERNAME", storekeeper);  // another user of the folder: nothing of his yet, the last view
        w.start();
        QCOMPARE(w.form->currentView(), QStringLiteral("Годы"));
        QVERIFY(CopiedGrid(w.grid()) != arranged);
        if (userName.isNull()) qunsetenv("USERNAME");
        else qputenv("USERNAME", userName);
        qputenv("USER", user);
    }

    // An unattended run shows nobody a layout and keeps none.
    void anUnattendedRunKeepsNoLayout() {
        ProgramFolder folder;
        MessageRecorder boxes;
        QuitRecorder quit;
        TFormMain form({QStringLiteral("auto")}, folder.path());
        QVERIFY(QTest::qWaitFor([&] { return quit.requests > 0; }, 30000));
        QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        QVERIFY(!folder.exists(QStringLiteral("Отчеты")));
        QVERIFY(!folder.exists(QStringLiteral("Kalvera.ini")));
    }

    // A view of every setting an analyst makes opens the same after a restart: the grid's text, and every
    // field's setting.
    void analystsViewOpensTheSameAfterARestart() {
        ViewWindow w;
        kArrangements[3].arrange(w);
        const QString arranged = CopiedGrid(w.grid());
        QVERIFY(arranged.contains(QStringLiteral("Прочие")));
        QVERIFY(arranged.contains(QStringLiteral("% итога столбца")));
        w.save(QStringLiteral("Аналитика"));
        const kv::olap::PivotView saved = kv::olap::CaptureView(w.grid().engine());
        w.restart();
        QVERIFY(w.boxes.messages.empty());
        QCOMPARE(w.form->currentView(), QStringLiteral("Аналитика"));
        QCOMPARE(CopiedGrid(w.grid()), arranged);
        QVERIFY(kv::olap::CaptureView(w.grid().engine()).fields == saved.fields);
        QFile file(w.folder.file(QStringLiteral("Отчеты/Аналитика.kvview")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("kalvera-view 2"));
    }

    // A view gone or damaged at start: the window starts, says what it could not open, and shows what it can.
    void brokenLastViewAtStart_data() {
        QTest::addColumn<QByteArray>("file");  // empty: no file
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("yearInColumns");
        QTest::newRow("deleted by a colleague") << QByteArray() << "Нет вида \"Отчет\" в папке \"Отчеты\""
                                                << "Ошибка файла" << false;
        QTest::newRow("not a view")
            << QByteArray("\x89PNG\r\n")
            << "Файл вида не прочитан: \"Отчет\": строка 1: нет строки \"kalvera-view 1\": "
               "это не файл вида"
            << "Ошибка файла" << false;
        QTest::newRow("a field of a newer program")
            << QByteArray(
                   "kalvera-view 1\n[field DBGridD1]\narea = column\n[field DBGridPlan]\narea = data\n")
            << "Вид открыт не полностью: \"Отчет\". Пропущено:\nполе \"DBGridPlan\": такого поля нет в "
               "программе"
            << "Открыть вид" << true;
    }
    void brokenLastViewAtStart() {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(bool, yearInColumns);
        ProgramFolder folder;
        folder.writeText1251(QStringLiteral("Kalvera.ini"),
                             QStringLiteral("[Установки]\nПоследнийВид=Отчет\n"));
        if (!file.isEmpty()) {
            QDir(folder.path()).mkdir(QStringLiteral("Отчеты"));
            folder.writeBytes(QStringLiteral("Отчеты/Отчет.kvview"), file);
        }
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        QCOMPARE(form.StartupFlag, 0);
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.messages[0].caption, caption);
        const int year = form.pivotGrid()->engine().FieldIndex("DBGridD1");
        QCOMPARE(form.pivotGrid()->engine().Field(year).area == Area::Column, yearInColumns);
        QCOMPARE(form.currentView(), yearInColumns ? QStringLiteral("Отчет") : QString());
    }

    // Saving over another view asks first; No keeps the file. A failed write says so and changes nothing.
    void savingOverAViewAsksFirst() {
        ViewWindow w;
        w.save(QStringLiteral("Итоги"));
        const QByteArray first = w.folder.readBytes(QStringLiteral("Отчеты/Итоги.kvview"));
        w.form->BarBDefaultViewClick();
        kArrangements[0].arrange(w);
        w.boxes.reply = kv::MsgResult::No;
        w.save(QStringLiteral("итоги"));  // the same name to a shared Windows folder
        QCOMPARE(w.boxes.texts(), QStringList{QStringLiteral("Вид \"Итоги\" уже есть. Заменить его?")});
        QCOMPARE(w.folder.readBytes(QStringLiteral("Отчеты/Итоги.kvview")), first);
        QCOMPARE(w.form->currentView(), QString());
        w.boxes.reply = kv::MsgResult::Yes;
        w.save(QStringLiteral("Итоги"));
        QVERIFY(w.folder.readBytes(QStringLiteral("Отчеты/Итоги.kvview")) != first);
        QCOMPARE(w.form->currentView(), QStringLiteral("Итоги"));
        // saving the view shown again asks nothing, also in other case, and keeps its one file
        w.boxes.messages.clear();
        w.save(QStringLiteral("ИТОГИ"));
        QVERIFY(w.boxes.messages.empty());
        QCOMPARE(QDir(w.folder.file(QStringLiteral("Отчеты"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("Итоги.kvview")});
        QCOMPARE(w.form->currentView(), QStringLiteral("Итоги"));

        // "Отчеты" cannot be made: a file of that name stands in the program folder
        ViewWindow blocked;
        blocked.folder.writeBytes(QStringLiteral("Отчеты"), "not a folder");
        blocked.save(QStringLiteral("Итоги"));
        QCOMPARE(blocked.boxes.texts(),
                 QStringList{QStringLiteral("Вид не записан в папку \"Отчеты\": \"Итоги\"")});
        QCOMPARE(blocked.boxes.messages[0].caption, QStringLiteral("Ошибка файла"));
        QCOMPARE(blocked.form->currentView(), QString());
        QCOMPARE(blocked.folder.readBytes(QStringLiteral("Отчеты")), QByteArray("not a folder"));
    }

    // The save dialog refuses a name that cannot name a file and stays open; a proper name closes it.
    void saveDialogRefusesBadNames() {
        SaveViewDialog dialog({QStringLiteral("Годы")}, QStringLiteral("Новый вид"));
        QCOMPARE(dialog.name(), QStringLiteral("Новый вид"));
        QCOMPARE(dialog.nameEdit()->count(), 1);
        dialog.show();
        dialog.nameEdit()->setCurrentText(QStringLiteral("Опт/Розница"));
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QCOMPARE(
            dialog.errorLabel()->text(),
            QStringLiteral("Имя вида не может содержать знаки < > : \" / \\ | ? * и управляющие знаки."));
        dialog.nameEdit()->setCurrentText(QStringLiteral("  Опт и розница "));
        dialog.accept();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.name(), QStringLiteral("Опт и розница"));
    }

    // The open dialog lists the views, renames and deletes them; the window's view follows.
    void openDialogRenamesAndDeletes() {
        ViewWindow w;
        for (const char* name : {"Бета", "Альфа", "Гамма"}) w.save(QString::fromUtf8(name));
        QCOMPARE(w.form->currentView(), QStringLiteral("Гамма"));
        QString renamedFrom, renamedTo, deleted;
        QStringList asked;
        bool answer = false;
        OpenViewDialog::Hooks hooks;
        hooks.ask = [&](const QString& q) {
            asked << q;
            return answer;
        };
        hooks.reportError = [&](const QString& e) { asked << e; };
        hooks.renamed = [&](const QString& from, const QString& to) { w.form->viewRenamed(from, to); };
        hooks.deleted = [&](const QString& name) { w.form->viewRenamed(name, QString()); };
        OpenViewDialog dialog(QFile::encodeName(w.folder.path()).toStdString(), w.form->currentView(), hooks);
        QCOMPARE(dialog.names(), (QStringList{"Альфа", "Бета", "Гамма"}));
        QCOMPARE(dialog.list()->currentItem()->text(), QStringLiteral("Гамма"));  // the view shown now

        QVERIFY(dialog.renameSelected(QStringLiteral("Дельта")));
        QCOMPARE(dialog.names(), (QStringList{"Альфа", "Бета", "Дельта"}));
        QCOMPARE(w.form->currentView(), QStringLiteral("Дельта"));
        QVERIFY(!dialog.renameSelected(QStringLiteral("альфа")));
        QCOMPARE(asked, QStringList{QStringLiteral("Вид с таким именем уже есть: \"Альфа\"")});
        QCOMPARE(dialog.names(), (QStringList{"Альфа", "Бета", "Дельта"}));

        // typed into the list
        asked.clear();
        dialog.list()->setCurrentRow(1);
        dialog.list()->currentItem()->setText(QStringLiteral("Бета 2"));
        QCOMPARE(dialog.names(), (QStringList{"Альфа", "Бета 2", "Дельта"}));

        dialog.list()->setCurrentRow(2);
        QVERIFY(!dialog.deleteSelected());  // answered No
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].startsWith(QStringLiteral("Удалить вид \"Дельта\"?")));
        answer = true;
        QVERIFY(dialog.deleteSelected());
        QCOMPARE(dialog.names(), (QStringList{"Альфа", "Бета 2"}));
        QCOMPARE(w.form->currentView(), QString());
        QVERIFY(!w.folder.exists(QStringLiteral("Отчеты/Дельта.kvview")));

        dialog.list()->setCurrentRow(0);
        dialog.openSelected();
        QCOMPARE(dialog.chosen(), QStringLiteral("Альфа"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The commands with their real dialogs, answered as a user would.
    void theCommandsShowTheirDialogs() {
        ViewWindow w;
        w.form->viewActions = std::make_unique<kv::app::ViewActions>(kv::app::DefaultViewActions(w.form.get()));
        kArrangements[0].arrange(w);
        const QString arranged = CopiedGrid(w.grid());
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<SaveViewDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->name(), QStringLiteral("Новый вид"));
            dialog->nameEdit()->setCurrentText(QStringLiteral("По годам"));
            dialog->accept();
        });
        w.form->BarBSaveViewClick();
        QVERIFY(w.folder.exists(QStringLiteral("Отчеты/По годам.kvview")));
        w.form->BarBDefaultViewClick();
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<OpenViewDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->names(), QStringList{QStringLiteral("По годам")});
            dialog->openSelected();
        });
        w.form->BarBOpenViewClick();
        QCOMPARE(CopiedGrid(w.grid()), arranged);
        QCOMPARE(w.form->currentView(), QStringLiteral("По годам"));
        QVERIFY(w.boxes.messages.empty());
    }

    void openDialogWithoutViews() {
        ProgramFolder folder;
        OpenViewDialog dialog(QFile::encodeName(folder.path()).toStdString(), QString(), {});
        dialog.show();
        QCOMPARE(dialog.list()->count(), 0);
        QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("OpenViewOpen"))->isEnabled());
        QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("OpenViewDelete"))->isEnabled());
    }

    // The group "Отчеты" and the quick-access toolbar offer the commands; nothing happens at start-up.
    void commandsOnTheRibbon() {
        ViewWindow w;
        kv::app::Ribbon* ribbon = w.form->ribbon();
        QCOMPARE(ribbon->group(QStringLiteral("BarReports"))->caption(), QStringLiteral("Отчеты"));
        QStringList items;
        for (auto* item : ribbon->group(QStringLiteral("BarReports"))->items()) items << item->caption();
        QCOMPARE(items, (QStringList{"Сохранить вид…", "Открыть вид…", "Вид по умолчанию"}));
        QVERIFY(ribbon->inQuickAccess(ribbon->item(QStringLiteral("BarBSaveView"))));
        QVERIFY(ribbon->inQuickAccess(ribbon->item(QStringLiteral("BarBOpenView"))));
        int asked = 0;
        w.form->viewActions->askSaveName = [&](const QStringList&, const QString&) {
            ++asked;
            return QString();
        };
        w.form->StartupFlag = 1;
        w.form->BarBSaveViewClick();
        w.form->StartupFlag = 0;
        QCOMPARE(asked, 0);
        ribbon->item(QStringLiteral("BarBSaveView"))->action()->trigger();
        QCOMPARE(asked, 1);
        QVERIFY(!w.folder.exists(QStringLiteral("Отчеты")));  // cancelled: nothing written
    }

    // The three check boxes: read at start-up, written at close; a value that is not 0 or 1 keeps the box's
    // design value.
    void checkBoxesRemembered_data() {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<QList<bool>>("shown");  // Без учета НДС, тыс.руб, Доп.расходы от веса
        QTest::newRow("no settings") << "" << QList<bool>{false, false, true};
        QTest::newRow("all turned") << "БезУчетаНДС=1\nВТысячахРублей=1\nДопРасходыОтВесаОбъема=0\n"
                                    << QList<bool>{true, true, false};
        QTest::newRow("unreadable values") << "БезУчетаНДС=да\nВТысячахРублей=\nДопРасходыОтВесаОбъема=2\n"
                                           << QList<bool>{false, false, true};
    }
    void checkBoxesRemembered() {
        QFETCH(QString, ini);
        QFETCH(QList<bool>, shown);
        const kv::Check boxes[] = {kv::Check::NoNDS, kv::Check::FormatDisplay, kv::Check::DopRaschod};
        const char* keys[] = {"БезУчетаНДС", "ВТысячахРублей", "ДопРасходыОтВесаОбъема"};
        ProgramFolder folder;
        folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\n") + ini);
        MessageRecorder recorder;
        {
            TFormMain form({}, folder.path());
            for (int i = 0; i < 3; ++i) QCOMPARE(form.isChecked(boxes[i]), shown[i]);
            form.setChecked(boxes[0], !shown[0]);  // the user turns the first one
            form.close();
        }
        QVERIFY(recorder.messages.empty());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(folder.setting(kSettings, QString::fromUtf8(keys[i])),
                     QString((i == 0 ? !shown[i] : shown[i]) ? "1" : "0"));
        TFormMain again({}, folder.path());
        QCOMPARE(again.isChecked(boxes[0]), !shown[0]);
        QCOMPARE(again.isChecked(boxes[2]), shown[2]);
    }

    // Size and position: kept at close, used at the next start; maximised stays maximised with the size
    // it had before. A window never shown keeps nothing; a position off every screen opens maximised.
    void windowGeometryRemembered() {
        ProgramFolder folder;
        MessageRecorder boxes;
        {
            TFormMain form({}, folder.path());
            form.close();  // never shown
        }
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ОкноШирина")), std::nullopt);
        {
            TFormMain form({}, folder.path());
            form.showAtStart();
            QVERIFY(form.isMaximized());  // the first start
            form.showNormal();
            form.setGeometry(40, 50, 700, 500);
            QTest::qWait(0);
            form.close();
        }
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ОкноЛево")), QStringLiteral("40"));
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ОкноВерх")), QStringLiteral("50"));
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ОкноШирина")), QStringLiteral("700"));
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ОкноВысота")), QStringLiteral("500"));
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ОкноРазвернуто")), QStringLiteral("0"));
        {
            TFormMain form({}, folder.path());
            form.showAtStart();
            QVERIFY(!form.isMaximized());
            QCOMPARE(form.geometry(), QRect(40, 50, 700, 500));
            form.showMaximized();
            QTest::qWait(0);
            form.close();
        }
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ОкноРазвернуто")), QStringLiteral("1"));
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ОкноШирина")), QStringLiteral("700"));
        {
            TFormMain form({}, folder.path());
            form.showAtStart();
            QVERIFY(form.isMaximized());
            QCOMPARE(form.normalGeometry().size(), QSize(700, 500));
            form.close();
        }
        folder.writeText1251(QStringLiteral("Kalvera.ini"),
                             QStringLiteral("[Установки]\nОкноЛево=-30000\nОкноВерх=-30000\nОкноШирина=700\n"
                                            "ОкноВысота=500\nОкноРазвернуто=0\n"));
        TFormMain lost({}, folder.path());
        lost.showAtStart();
        QVERIFY(lost.isMaximized());
        QVERIFY(boxes.messages.empty());
    }
};

QTEST_MAIN(ViewsTest)
#include "views_test.moc"
