// The skin package format: reading, the skins it names, and what makes a skin impossible to load.
#include <QDir>
#include <QFile>
#include <QTest>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/skins.h"

using kv::app::Skin;
using kv::app::SkinPackage;

namespace {

const QByteArray kTemplate =
    "kalvera-skins 1\n"
    "[template]\n"
    "#Ribbon { background: @ribbon; color: @WindowText; }\n";

const QByteArray kGoodBody =
    "ribbon = #c9dbb5\n"
    "Window = #a4a9a0\nWindowText = #1f2b16\nBase = #ffffff\nText = #1f2b16\n"
    "Button = #dde9cf\nButtonText = #1f2b16\nHighlight = #6f9a45\nHighlightedText = #ffffff\n";

}  // namespace

class SkinsTest : public QObject {
    Q_OBJECT
private slots:
    void readsNamesInOrder() {
        const QByteArray text = kTemplate + "[skin Green]\n" + kGoodBody + "# a comment\n[skin Blue]\n" + kGoodBody +
                                "[skin Green]\nribbon = #000000\n";
        const auto package = SkinPackage::parse(text);
        QVERIFY(package);
        // a repeated name is left out: the first of a name wins
        QCOMPARE(package->names(), (QStringList{QStringLiteral("Green"), QStringLiteral("Blue")}));
        const auto green = package->load(QStringLiteral("Green"));
        QVERIFY(green);
        QCOMPARE(green->ribbon, QColor(0xc9, 0xdb, 0xb5));
        QCOMPARE(green->palette.color(QPalette::Window), QColor(0xa4, 0xa9, 0xa0));
        QVERIFY(green->styleSheet.contains(QStringLiteral("#Ribbon { background: #c9dbb5; color: #1f2b16; }")));
    }

    void notAPackage_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("only comments") << QByteArray("# nothing\n\n");
        QTest::newRow("other header") << QByteArray("kalvera-skins 2\n[skin A]\n");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n", 8);
    }

    void notAPackage() {
        QFETCH(QByteArray, text);
        QString error;
        QVERIFY(!SkinPackage::parse(text, &error));
        QVERIFY(!error.isEmpty());
    }

    void emptyPackage() {
        const auto package = SkinPackage::parse("kalvera-skins 1\r\n[template]\r\nQWidget { }\r\n");
        QVERIFY(package);
        QVERIFY(package->empty());
    }

    void missingFile() {
        QString error;
        QVERIFY(!SkinPackage::read(QStringLiteral("/nonexistent/Skin.skinres"), &error));
        QVERIFY(!error.isEmpty());
    }

#ifndef _WIN32  // a pipe in a folder is a POSIX matter
    // A pipe that nothing writes into, or a folder, in the package's place is refused at once instead of
    // being waited for.
    void packageThatIsNoFile() {
        const QString dir = QStringLiteral(KV_BINARY_DIR "/test-tmp/skins-no-file");
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/folder")));
        const QString pipe = dir + QStringLiteral("/Skin.skinres");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        ::alarm(60);  // a read that waits for a writer ends the test program
        for (const QString& path : {pipe, dir + QStringLiteral("/folder")}) {
            QString error;
            QVERIFY(!SkinPackage::read(path, &error));
            QVERIFY(!error.isEmpty());
        }
        ::alarm(0);
    }
#endif

    void skinThatCannotLoad_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("no ribbon colour") << QByteArray(kGoodBody).replace("ribbon = #c9dbb5\n", "")
                                          << QStringLiteral("ribbon");
        QTest::newRow("no window colour") << QByteArray(kGoodBody).replace("Window = #a4a9a0\n", "")
                                          << QStringLiteral("Window");
        QTest::newRow("colour that does not parse") << QByteArray(kGoodBody).replace("#ffffff\nText", "#ffzzff\nText")
                                                    << QStringLiteral("Base");
        QTest::newRow("line without a value") << QByteArray(kGoodBody + "just words\n") << QStringLiteral("just words");
    }

    void skinThatCannotLoad() {
        QFETCH(QByteArray, body);
        QFETCH(QString, complaint);
        const auto package = SkinPackage::parse(kTemplate + "[skin Broken]\n" + body);
        QVERIFY(package);
        QCOMPARE(package->names(), QStringList{QStringLiteral("Broken")});
        QString error;
        QVERIFY(!package->load(QStringLiteral("Broken"), &error));
        QVERIFY2(error.contains(complaint), qPrintable(error));
        QVERIFY(!package->load(QStringLiteral("Absent")));
    }

    void templateVariableTheSkinLacks() {
        const auto package = SkinPackage::parse(kTemplate + "QMenu { color: @menuText; }\n[skin A]\n" + kGoodBody);
        QString error;
        QVERIFY(!package->load(QStringLiteral("A"), &error));
        QVERIFY(error.contains(QStringLiteral("menuText")));
    }

    void ownStyleLinesFollowTheTemplate() {
        const auto package = SkinPackage::parse(kTemplate + "[skin A]\n" + kGoodBody + "| QLabel { color: red; }\n");
        const auto skin = package->load(QStringLiteral("A"));
        QVERIFY(skin);
        QVERIFY(skin->styleSheet.endsWith(QStringLiteral(" QLabel { color: red; }\n")));
    }

    // The package the program ships: at least five finished skins, the design one and a dark one among them.
    void shippedPackage() {
        QString error;
        const auto package = SkinPackage::read(QStringLiteral(KV_SOURCE_DIR "/app/Skin.skinres"), &error);
        QVERIFY2(package, qPrintable(error));
        QVERIFY(package->names().size() >= 5);
        QCOMPARE(package->names().first(), QStringLiteral("Office2007Green"));
        bool dark = false;
        for (const QString& name : package->names()) {
            const auto skin = package->load(name, &error);
            QVERIFY2(skin, qPrintable(error));
            QVERIFY(!skin->styleSheet.contains(QLatin1Char('@')));
            dark = dark || skin->palette.color(QPalette::Window).lightnessF() < 0.3;
        }
        QVERIFY(dark);
        QCOMPARE(kv::app::DesignSkin().name, QStringLiteral("Office2007Green"));
    }
};

QTEST_MAIN(SkinsTest)
#include "skins_test.moc"
