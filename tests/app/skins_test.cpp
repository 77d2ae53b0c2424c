// The skin package format: reading, the skins it names, and what makes a skin impossible to load.
#include <QDir>
#include <QFile>
#include <QTest>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/contrast.h"
#include "app/skins.h"

using kv::app::Skin;
using kv::app::SkinPackage;

namespace {

// Checks the skin package code in two stages: parsing or reading a package yields its list of
// names, and loading one of those names yields a skin with its colours, palette and finished style
// sheet. Broken input is refused at the stage it belongs to, so a bad package fails at parsing
// while a bad skin fails at loading. Most texts are put together from the two constants here, a
// package head with a one-rule template and a complete skin body. The contrast functions are first
// tested on known colours, then used to measure the skins of the shipped package.
const QByteArray kTemplate =
    "kalvera-skins 1\n"
    "[template]\n"
    "#Ribbon { background: @ribbon; color: @WindowText; }\n";

// The failing rows further down cut or change exact pieces of this text, line breaks included. If
// the order or a value changes here, such a replacement finds nothing, the body stays good and its
// row fails.
const QByteArray kGoodBody =
    "ribbon = #c9dbb5\n"
    "Window = #a4a9a0\nWindowText = #1f2b16\nBase = #ffffff\nText = #1f2b16\n"
    "Button = #dde9cf\nButtonText = #1f2b16\nHighlight = #6f9a45\nHighlightedText = #ffffff\n";

}  // namespace

// QTest calls the private slots as tests. A slot whose name ends in _data is not a test itself: it
// fills the table from which the slot of the same name is run once per row.
class SkinsTest : public QObject {
    Q_OBJECT
private slots:
    void readsNamesInOrder() {
        // The second Green has another ribbon and no palette colours, so letting the last of a
        // name win would show below. The comment line falls inside the first Green, which must
        // load in spite of it.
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
        // Both variables are replaced by values of the skin: @ribbon by its ribbon key,
        // @WindowText by a key that also sets a palette role.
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
        // Carriage returns before the line breaks must not spoil the header or the section line. A
        // package that names no skin is still a package: it parses and is merely empty.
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
        // A pipe left by an earlier run would make mkfifo fail because the name exists, so the
        // folder is built anew.
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/folder")));
        const QString pipe = dir + QStringLiteral("/Skin.skinres");
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid during the call.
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
        // The copy is needed because replace() changes the array it is called on, and the constant
        // serves the other rows too.
        QTest::newRow("no ribbon colour") << QByteArray(kGoodBody).replace("ribbon = #c9dbb5\n", "")
                                          << QStringLiteral("ribbon");
        QTest::newRow("no window colour") << QByteArray(kGoodBody).replace("Window = #a4a9a0\n", "")
                                          << QStringLiteral("Window");
        // The white of Base is the one followed by the Text line; HighlightedText has the same
        // value but ends the body. So one colour is spoilt, and the complaint must name Base.
        QTest::newRow("colour that does not parse") << QByteArray(kGoodBody).replace("#ffffff\nText", "#ffzzff\nText")
                                                    << QStringLiteral("Base");
        QTest::newRow("line without a value") << QByteArray(kGoodBody + "just words\n") << QStringLiteral("just words");
    }

    void skinThatCannotLoad() {
        QFETCH(QByteArray, body);
        QFETCH(QString, complaint);
        // A faulty body does not stop the parse: the skin is still listed, and its fault is
        // reported when it is loaded.
        const auto package = SkinPackage::parse(kTemplate + "[skin Broken]\n" + body);
        QVERIFY(package);
        QCOMPARE(package->names(), QStringList{QStringLiteral("Broken")});
        QString error;
        QVERIFY(!package->load(QStringLiteral("Broken"), &error));
        QVERIFY2(error.contains(complaint), qPrintable(error));
        // A name the package does not hold is refused as well, here without an error string to
        // fill.
        QVERIFY(!package->load(QStringLiteral("Absent")));
    }

    void templateVariableTheSkinLacks() {
        // The QMenu rule stands before the skin's section line, so it extends the template. The
        // body has no menuText, and the load must fail and name it rather than leave the variable
        // in the style sheet.
        const auto package = SkinPackage::parse(kTemplate + "QMenu { color: @menuText; }\n[skin A]\n" + kGoodBody);
        QString error;
        QVERIFY(!package->load(QStringLiteral("A"), &error));
        QVERIFY(error.contains(QStringLiteral("menuText")));
    }

    void ownStyleLinesFollowTheTemplate() {
        // A body line that starts with a bar is style text of the skin itself, not a key with a
        // value. What follows the bar, the space included, comes at the end of the style sheet.
        const auto package = SkinPackage::parse(kTemplate + "[skin A]\n" + kGoodBody + "| QLabel { color: red; }\n");
        const auto skin = package->load(QStringLiteral("A"));
        QVERIFY(skin);
        QVERIFY(skin->styleSheet.endsWith(QStringLiteral(" QLabel { color: red; }\n")));
    }

    void contrastRatio_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // White has luminance 1 and black 0, which gives (1 + 0.05) / (0 + 0.05) = 21. The next
        // row swaps the colours: the order of the arguments must not matter.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("the same colour") << QColor(0x80, 0x20, 0x40) << QColor(0x80, 0x20, 0x40) << 1.0;
        QTest::newRow("the lightest grey for text on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::newRow("pure red on white") << QColor(Qt::red) << QColor(Qt::white) << 4.0;
        QTest::newRow("pure green on black") << QColor(Qt::green) << QColor(Qt::black) << 15.3;
        QTest::newRow("mid grey on black") << QColor(0x80, 0x80, 0x80) << QColor(Qt::black) << 5.32;
    }
    void contrastRatio() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // The expected values are rounded, hence the tolerance: pure red on white comes to about
        // 3.998 and is listed as 4.0.
        QVERIFY2(qAbs(kv::app::ContrastRatio(a, b) - ratio) < 0.01, qPrintable(QString::number(kv::app::ContrastRatio(a, b))));
    }

    void readableGrey_data() {
        QTest::addColumn<QColor>("background");
        // Tells which way the mid grey may move to become readable: down on a light background, up
        // on a dark one.
        QTest::addColumn<bool>("darker");
        QTest::newRow("white") << QColor(Qt::white) << true;
        QTest::newRow("the design's ribbon green") << QColor(0xc9, 0xdb, 0xb5) << true;
        QTest::newRow("the dark skin's ribbon") << QColor(0x2d, 0x31, 0x37) << false;
        QTest::newRow("black") << QColor(Qt::black) << false;
    }
    void readableGrey() {
        QFETCH(QColor, background);
        QFETCH(bool, darker);
        const QColor grey(0x80, 0x80, 0x80);
        const QColor readable = kv::app::ReadableGrey(grey, background);
        QVERIFY(kv::app::ContrastRatio(readable, background) >= kv::app::kTextContrast);
        QCOMPARE(readable.red(), readable.blue());  // still a grey
        QCOMPARE(readable.red(), readable.green());
        if (darker) QVERIFY(readable.red() <= grey.red());
        else QVERIFY(readable.red() >= grey.red());
        // the nearest such grey: one step towards the middle is not enough
        const int back = readable.red() + (darker ? 1 : -1);
        // A result of 118 on a light background is tried again as 119, which must miss the limit.
        // A grey that came back unchanged is left out, since it may be well above the limit.
        if (readable != grey) QVERIFY(kv::app::ContrastRatio(QColor(back, back, back), background) < kv::app::kTextContrast);
    }

    // Every shipped skin gives readable text: the palette's text roles on the backgrounds the window draws
    // them on, and the labels on the ribbon's colours (the pages, the status bar, the ribbon groups).
    void shippedSkinsAreReadable_data() {
        QTest::addColumn<QString>("skin");
        const auto package = SkinPackage::read(QStringLiteral(KV_SOURCE_DIR "/app/Skin.skinres"));
        QVERIFY(package);
        // The rows come from the package itself, so a skin added to it is measured without a
        // change here, and a failure carries the skin's name.
        for (const QString& name : package->names()) QTest::newRow(qPrintable(name)) << name;
    }
    void shippedSkinsAreReadable() {
        QFETCH(QString, skin);
        const auto package = SkinPackage::read(QStringLiteral(KV_SOURCE_DIR "/app/Skin.skinres"));
        const auto loaded = package->load(skin);
        QVERIFY(loaded);
        const QPalette& pal = loaded->palette;
        using R = QPalette::ColorRole;
        // Each pair has its own limit because placeholder text is held to kHintContrast and the
        // other roles to kTextContrast.
        const struct {
            const char* what;
            R text, background;
            double ratio;
        } roles[] = {
            {"labels on the window", R::WindowText, R::Window, kv::app::kTextContrast},
            {"grid cells", R::Text, R::Base, kv::app::kTextContrast},
            {"grid totals", R::Text, R::AlternateBase, kv::app::kTextContrast},
            {"field buttons and headers", R::ButtonText, R::Button, kv::app::kTextContrast},
            {"total headers", R::ButtonText, R::Midlight, kv::app::kTextContrast},
            {"selected cells", R::HighlightedText, R::Highlight, kv::app::kTextContrast},
            {"tooltips", R::ToolTipText, R::ToolTipBase, kv::app::kTextContrast},
            {"hints in the grid's bands", R::PlaceholderText, R::Window, kv::app::kHintContrast},
            {"placeholders in editors", R::PlaceholderText, R::Base, kv::app::kHintContrast},
        };
        for (const auto& pair : roles) {
            const double ratio = kv::app::ContrastRatio(pal.color(pair.text), pal.color(pair.background));
            QVERIFY2(ratio >= pair.ratio, qPrintable(QString("%1: %2 on %3 is %4:1")
                                                         .arg(pair.what, pal.color(pair.text).name(),
                                                              pal.color(pair.background).name())
                                                         .arg(ratio, 0, 'f', 2)));
        }
        // the colours of the template: a text key on each background key it is drawn on
        const struct {
            // Both are keys of the loaded skin's colours, where palette names such as Base stand
            // beside names used by the template such as ribbonTop.
            const char* text;
            const char* background;
        } named[] = {
            {"WindowText", "ribbon"},     // labels on the pages, which take the ribbon's colour
            {"WindowText", "ribbonTop"},  // the quick-access toolbar's buttons
            {"WindowText", "quickBg"},
            {"WindowText", "groupTop"},   // labels and check boxes of the ribbon groups
            {"WindowText", "groupBg"},
            {"WindowText", "hover"},      // a button under the mouse
            {"WindowText", "pressed"},
            {"titleText", "ribbonTop"},
            {"titleText", "ribbon"},
            {"tabText", "ribbonTop"},
            {"tabText", "ribbon"},
            {"tabText", "hover"},
            {"captionText", "captionBg"},  // group captions
            {"statusText", "ribbonTop"},   // the status bar
            {"statusText", "ribbon"},
            {"warning", "Base"},           // a negative margin or profit in the grid's cells
            {"warning", "AlternateBase"},  // and in its totals
        };
        for (const auto& pair : named) {
            // Loading does not demand all these keys, as the short bodies above show, so their
            // presence is checked first. For a missing key value() would return a default colour
            // and the ratio would mean nothing.
            QVERIFY2(loaded->colours.contains(pair.text) && loaded->colours.contains(pair.background),
                     qPrintable(QString("%1 or %2 is not given").arg(pair.text, pair.background)));
            const QColor text = loaded->colours.value(pair.text), back = loaded->colours.value(pair.background);
            const double ratio = kv::app::ContrastRatio(text, back);
            QVERIFY2(ratio >= kv::app::kTextContrast,
                     qPrintable(QString("%1 %2 on %3 %4 is %5:1").arg(pair.text, text.name(), pair.background, back.name())
                                    .arg(ratio, 0, 'f', 2)));
        }
    }

    // The package the program ships: at least five finished skins, the design one and a dark one among them.
    void shippedPackage() {
        QString error;
        const auto package = SkinPackage::read(QStringLiteral(KV_SOURCE_DIR "/app/Skin.skinres"), &error);
        QVERIFY2(package, qPrintable(error));
        QVERIFY(package->names().size() >= 5);
        // Names keep the order of the file, so the design skin has to stay the first section of
        // the package.
        QCOMPARE(package->names().first(), QStringLiteral("Office2007Green"));
        bool dark = false;
        for (const QString& name : package->names()) {
            const auto skin = package->load(name, &error);
            QVERIFY2(skin, qPrintable(error));
            // An @ left in the sheet would be a template variable that was not replaced.
            QVERIFY(!skin->styleSheet.contains(QLatin1Char('@')));
            // Lightness runs from 0 to 1. A window of #a4a9a0 has about 0.65 and does not count as
            // dark, while #2d3137 with about 0.2 would. One such skin is enough.
            dark = dark || skin->palette.color(QPalette::Window).lightnessF() < 0.3;
        }
        QVERIFY(dark);
        // The design skin can be had without a package, and its name must match the package's
        // first entry.
        QCOMPARE(kv::app::DesignSkin().name, QStringLiteral("Office2007Green"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it; without that its meta-object would be missing at link time.
QTEST_MAIN(SkinsTest)
#include "skins_test.moc"
