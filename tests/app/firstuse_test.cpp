// A first use: the hint in the empty grid area, the boxes of a first run in a folder with neither
// packages nor a store and the hint after them, and the user guide that the help button opens.
#include <map>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include "app/app_support.h"
#include "app/formmain.h"
#include "app/pivot/pivotgrid.h"
#include "app/ribbon.h"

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

    // Neither packages nor a store: the three boxes of the calculation as they are, then, once, where
    // the packages belong; the grid's place keeps its hint.
    void firstRunWithNothing() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        QVERIFY(runToTheEnd(form));
        const QStringList three{QStringLiteral("База данных не найдена!"), QStringLiteral("Словарь базы данных не найден!"),
                                QStringLiteral("Данных не обнаружено!")};
        QStringList texts = boxes.texts();
        QCOMPARE(texts.size(), 4);
        QCOMPARE(texts.mid(0, 3), three);
        const kv::app::MessageRequest& hint = boxes.messages[3];
        for (const QString& part : {QStringLiteral("\"A.txt\""), QStringLiteral("\"B.txt\""), QStringLiteral("1С"),
                                    QDir::toNativeSeparators(folder.path()), QStringLiteral("\"Рассчитать OLAP\"")})
            QVERIFY2(hint.text.contains(part), qPrintable(part));
        QCOMPARE(hint.icon, kv::MsgIcon::Information);
        QVERIFY(hintShown(form));

        // the next run says the three again, without the hint
        QVERIFY(runToTheEnd(form));
        texts = boxes.texts();
        QCOMPARE(texts.mid(4), three);
        QVERIFY(hintShown(form));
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
};

QTEST_MAIN(FirstUseTest)
#include "firstuse_test.moc"
