// The window's analysis on a server against the two servers of scripts/clickhouse.sh (KV_CH_URLS; the
// test is skipped without them): "Опубликовать на сервере" publishes the folder, "Анализ на сервере" shows
// the same cells as the local grid, in the default layout and after re-layouts that need another grouping.
#include <QComboBox>
#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include "app/formmain.h"
#include "app/pivot/pivotgrid.h"
#include "app/ribbon.h"
#include "app/server/serverdialogs.h"
#include "app/server/serverwindow.h"
#include "app_support.h"
#include "olap/pivot.h"
#include "server/settings.h"
#include "tools/generator.h"

using namespace kv;
using namespace kv::app;
using kv::apptest::MessageRecorder;
using kv::apptest::ProgramFolder;

namespace {

bool runToTheEnd(TFormMain& form) {
    const int before = form.runsPerformed();
    form.BarLBDocCopyClick();
    return QTest::qWaitFor([&] { return form.runsPerformed() > before && !form.busy(); }, 30000);
}

// Every cell text of a grid, with its row and column labels, in order.
QStringList cells(PivotGrid& grid) {
    QStringList out;
    for (int r = 0; r < grid.rowCount(); ++r)
        for (int c = 0; c < grid.columnCount(); ++c)
            out << grid.rowHeaderText(r) + QStringLiteral(" | ") + grid.columnHeaderText(c) + QStringLiteral(" = ") +
                       grid.cellText(r, c);
    return out;
}

// The same re-layout on an engine of either grid.
void moveByName(olap::PivotEngine& engine, const char* field, olap::Area area, int index) {
    engine.MoveField(engine.FieldIndex(field), area, index);
}

}  // namespace

class ServerWindowTest : public QObject {
    Q_OBJECT
private slots:
    // the password kept "in the user's profile" goes to the test's own settings, not the user's
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { passwordPrompt = nullptr; }

    void theServerGridShowsTheLocalCells() {
        if (qEnvironmentVariableIsEmpty("KV_CH_URLS")) QSKIP("no servers: KV_CH_URLS is not set");
        ProgramFolder folder;
        gen::Generate(folder.path().toStdString(), 3000, 41);
        folder.writeText1251(QStringLiteral("Kalvera.ini"),
                             QStringLiteral("[Установки]\nДатаНачала=01.01.2023\nДатаКонца=31.12.2024\n[Сервер]\nАдрес=") +
                                 qEnvironmentVariable("KV_CH_URLS") +
                                 QStringLiteral("\nБазаДанных=kv_window\nПользователь=kalvera\nПредприятие=Окно\n"));
        MessageRecorder messages;
        int asked = 0;
        passwordPrompt = [&](const QString&, const QString& user) -> std::optional<QString> {
            ++asked;
            return user == QStringLiteral("kalvera") ? std::optional<QString>(qEnvironmentVariable("KV_CH_PASSWORD"))
                                                     : std::nullopt;
        };
        TFormMain form({}, folder.path());
        form.resize(1030, 791);
        form.show();
        QVERIFY(runToTheEnd(form));
        // the group "Сервер" beside the import on the tab "Настройки"
        form.ribbon()->clickTab(QStringLiteral("RibbonTab3"));
        QVERIFY(form.item(QStringLiteral("BarBServerAnalysis")) && form.item(QStringLiteral("BarBPublish")) &&
                form.item(QStringLiteral("BarBServerSettings")));
        QTest::qWait(50);
        form.grab().save(QStringLiteral(KV_BINARY_DIR "/server-ribbon.png"));
        form.ribbon()->clickTab(QStringLiteral("RibbonTab1"));

        form.BarBPublishClick();
        QVERIFY2(!messages.texts().isEmpty() &&
                     messages.texts().last().startsWith(QStringLiteral("Опубликовано на сервере: предприятие \"Окно\"")),
                 qPrintable(messages.texts().join('\n')));
        QCOMPARE(asked, 1);

        form.BarBServerAnalysisClick();
        ServerWindow* window = form.serverWindow();
        QVERIFY(window);
        QVERIFY(window->companyList()->findText(QStringLiteral("Окно")) > 0);
        QCOMPARE(window->companyList()->currentText(), QStringLiteral("Окно"));
        PivotGrid& local = *form.pivotGrid();
        PivotGrid& remote = *window->grid();
        QCOMPARE(cells(remote), cells(local));
        QVERIFY2(window->statusText().startsWith(QStringLiteral("Выручка: ")), qPrintable(window->statusText()));

        // re-layouts that need other groupings: the server is asked again, the cells stay the local ones
        for (olap::PivotEngine* engine : {&local.engine(), &window->engine()}) {
            moveByName(*engine, "DBGridD3", olap::Area::Column, 0);
            moveByName(*engine, "DBGridK", olap::Area::Filter, -1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(cells(remote), cells(local), 10000);
        for (olap::PivotEngine* engine : {&local.engine(), &window->engine()}) {
            engine->SetHiddenTexts(engine->FieldIndex("DBGridTG1"), std::vector<std::string>{W("Напитки")});
            moveByName(*engine, "DBGridTG1", olap::Area::Row, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(cells(remote), cells(local), 10000);

        // the records behind a cell come from the server
        const int errors = static_cast<int>(messages.messages.size());
        std::unique_ptr<QDialog> records(remote.createRecordsDialog(remote.rowCount() - 1, 0));
        QVERIFY2(records && static_cast<int>(messages.messages.size()) == errors,
                 qPrintable(messages.texts().join('\n')));
        auto* table = records->findChild<QAbstractItemView*>();
        QVERIFY(table);
        // the cell's records: as many as the data-set rows it counts, all of them read
        const int last = remote.rowCount() - 1;
        const int total =
            static_cast<int>(remote.result().Count(remote.rowLine(last).node, remote.columnLine(0).node));
        QVERIFY(total > 5);
        QCOMPARE(table->model()->rowCount(), total + 1);  // and their total row
        QVERIFY(!records->windowTitle().contains(QStringLiteral("показаны первые")));
        // beyond the bound: cut, and said so
        window->setRecordLimit(5);
        std::unique_ptr<QDialog> cut(remote.createRecordsDialog(remote.rowCount() - 1, 0));
        QVERIFY(cut);
        QCOMPARE(cut->findChild<QAbstractItemView*>()->model()->rowCount(), 5 + 1);
        QVERIFY2(cut->windowTitle().endsWith(QStringLiteral("(показаны первые 5 записей: на сервере их больше)")),
                 qPrintable(cut->windowTitle()));

        // all companies: "Предприятие" in the rows
        window->companyList()->setCurrentIndex(0);
        QVERIFY(window->refresh());
        moveByName(window->engine(), "DBGridPRD", olap::Area::Row, 0);
        QTRY_VERIFY_WITH_TIMEOUT(remote.rowHeaderText(0).startsWith(QStringLiteral("Окно")), 10000);
        window->resize(1030, 700);
        window->grab().save(QStringLiteral(KV_BINARY_DIR "/server-window.png"));

        // a reversed period is said, and the server is not asked
        const int answers = window->answers();
        const double start = *form.periodValue(kv::Period::Start);
        form.setPeriod(kv::Period::Start, *form.periodValue(kv::Period::End) + 1);
        messages.messages.clear();
        QVERIFY(!window->refresh());
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("Начало периода позже конца периода")});
        QCOMPARE(window->answers(), answers);
        form.setPeriod(kv::Period::Start, start);
        // closing the main window closes the server's too (and the dialogs it owns)
        records.release();
        cut.release();
        form.close();
        QVERIFY(!form.serverWindow());
        passwordPrompt = nullptr;
    }

    // The settings dialog and the password dialog: their texts, and what OK takes.
    void dialogs() {
        server::ServerSettings settings;
        settings.address = "http://ch1:8123";
        settings.company = W("Альфа");
        QStringList seen;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            seen << dialog->windowTitle();
            dialog->findChild<QLineEdit*>(QStringLiteral("ServerDatabase"))->setText(QStringLiteral("group_db"));
            dialog->grab().save(QStringLiteral(KV_BINARY_DIR "/server-settings.png"));
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        QVERIFY(EditServerSettings(nullptr, settings));
        QCOMPARE(seen, QStringList{QStringLiteral("Настройки сервера")});
        QCOMPARE(settings.database, std::string("group_db"));
        QCOMPARE(settings.company, W("Альфа"));

        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            seen << dialog->windowTitle();
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("ServerPassword"));
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            edit->setText(QStringLiteral("секрет"));
            dialog->grab().save(QStringLiteral(KV_BINARY_DIR "/server-password.png"));
            QTest::keyClick(dialog, Qt::Key_Return);
        });
        const auto password = ServerPassword(nullptr, QStringLiteral("http://ch1:8123"), QStringLiteral("analyst"), true);
        QCOMPARE(seen.last(), QStringLiteral("Пароль для сервера"));
        QCOMPARE(password, std::optional<QString>(QStringLiteral("секрет")));
    }
};

QTEST_MAIN(ServerWindowTest)
#include "server_window_test.moc"
