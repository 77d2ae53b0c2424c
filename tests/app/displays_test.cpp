// The window at the scale of its screen: the ribbon, the grid after a run, the chart and a dialog keep every
// text whole, the glyphs of its fonts keep their strokes, and the pictures are drawn for the screen's
// pixels, not enlarged. ctest runs it on the
// offscreen platform at 100 %, 125 % and 150 % (QT_SCALE_FACTOR); the Windows stage runs it under Wine on
// an X display with Windows' own setting (the prefix's LogPixels 120 and 144), where KV_EXPECT_SCALE says
// which scale the screen must have given.
#include <QAbstractButton>
#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>

#include "app/app_support.h"
#include "app/application.h"
#include "app/formmain.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/ribbon.h"
#include "app/statuspanel.h"
#include "tools/generator.h"

using kv::app::TFormMain;
using kv::apptest::MessageRecorder;
using kv::apptest::ProgramFolder;

namespace {

QString Plain(const QString& text) {
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The room a widget's text is drawn in and the width it needs; none for widgets without such a text.
struct TextRoom {
    QString text;
    qreal needed = 0;
    int room = 0;
};

std::optional<TextRoom> RoomOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) {
        const QString text = Plain(label->text());
        if (text.isEmpty() || label->wordWrap() || text.contains(QLatin1Char('\n'))) return std::nullopt;
        if (qobject_cast<kv::app::StatusPanel*>(label)) return std::nullopt;  // shows what fits, the rest in its tooltip
        return TextRoom{text, QFontMetricsF(label->font()).horizontalAdvance(text), label->contentsRect().width()};
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
        if (box->text().isEmpty()) return std::nullopt;
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        return TextRoom{box->text(), QFontMetricsF(box->font()).horizontalAdvance(box->text()),
                        std::min(contents.width(), box->width() - contents.left())};
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        const QString text = QString(button->text()).remove(QLatin1Char('&'));
        if (text.isEmpty()) return std::nullopt;
        auto* tool = qobject_cast<QToolButton*>(w);
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly) return std::nullopt;
        int room = button->width() - 6;
        if (tool && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) room -= tool->iconSize().width() + 4;
        if (!tool && !button->icon().isNull()) room -= button->iconSize().width() + 4;
        qreal needed = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            needed = std::max(needed, QFontMetricsF(button->font()).horizontalAdvance(line));
        return TextRoom{text, needed, room};
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        if (edit->text().isEmpty()) return std::nullopt;
        return TextRoom{edit->text(), QFontMetricsF(edit->font()).horizontalAdvance(edit->text()),
                        edit->contentsRect().width() - 4};
    }
    return std::nullopt;
}

// Every visible text of the top-level widget and its children that does not fit, one line each.
QStringList CutTexts(QWidget* top) {
    QStringList cut;
    QList<QWidget*> widgets = top->findChildren<QWidget*>();
    widgets.prepend(top);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(top) || !w->isVisible()) continue;
        const std::optional<TextRoom> r = RoomOf(w);
        if (r && r->needed > r->room)
            cut << QStringLiteral("%1 \"%2\": %3 of %4 pixels")
                       .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(),
                            r->text)
                       .arg(r->needed, 0, 'f', 1)
                       .arg(r->room);
    }
    return cut;
}

// The pictures of the visible tool buttons that would be enlarged from fewer pixels than the screen gives them.
QStringList EnlargedPictures(QWidget* top) {
    QStringList enlarged;
    const qreal scale = top->devicePixelRatioF();
    for (QToolButton* button : top->findChildren<QToolButton*>()) {
        if (!button->isVisible() || button->icon().isNull()) continue;
        const QSize size = button->iconSize();
        const QPixmap pixmap = button->icon().pixmap(size, scale);
        if (pixmap.width() < qRound(size.width() * scale))
            enlarged << QStringLiteral("%1: %2 pixels for %3 at %4")
                            .arg(button->objectName().isEmpty() ? button->text() : button->objectName())
                            .arg(pixmap.width())
                            .arg(size.width())
                            .arg(scale);
    }
    return enlarged;
}

// The pixels that a line of text drawn on a picture of that scale inks, column by column.
std::vector<int> InkOfColumns(const QFont& font, const QString& text, qreal scale) {
    const QFontMetricsF metrics(font);
    QImage image(QSize(qCeil((metrics.horizontalAdvance(text) + 8) * scale), qCeil((metrics.height() + 8) * scale)),
                 QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(4, 4 + metrics.ascent()), text);
    painter.end();
    std::vector<int> ink(static_cast<size_t>(image.width()));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++ink[static_cast<size_t>(x)];
    return ink;
}

// The columns in which a line of "Н" inks at least 60 % of its tallest column (the glyphs' upright
// strokes), and those in which a line of hyphens inks at all.
std::pair<int, int> Strokes(const QFont& font, qreal scale) {
    const std::vector<int> upright = InkOfColumns(font, QStringLiteral("Н Н Н Н Н Н Н Н Н Н"), scale);
    const int tallest = *std::max_element(upright.begin(), upright.end());
    const std::vector<int> flat = InkOfColumns(font, QStringLiteral("- - - - - - - - - -"), scale);
    return {static_cast<int>(std::count_if(upright.begin(), upright.end(),
                                           [tallest](int n) { return n > 0 && n * 10 >= tallest * 6; })),
            static_cast<int>(std::count_if(flat.begin(), flat.end(), [](int n) { return n > 0; }))};
}

// The window's fonts are outline fonts, and their glyphs drawn at the screen's scale keep their strokes: as many as the same text in a font that many
// times as large, drawn without scaling, has (a glyph drawn through the scaling can lose a column or a
// row of its pixels, which turns "Н" into "-|", "0" into "Ͻ" and a hyphen into nothing).
QStringList CutGlyphs(const QList<QFont>& fonts, qreal scale) {
    QStringList cut;
    QList<QFont> seen;
    for (const QFont& font : fonts) {
        if (seen.contains(font)) continue;
        seen << font;
        const QFontInfo drawn(font);
        if (!QFontDatabase::isSmoothlyScalable(drawn.family(), drawn.styleName()))
            cut << QStringLiteral("%1 is drawn in the bitmap font %2").arg(font.family(), drawn.family());
        QFont large = font;
        large.setPixelSize(qRound(QFontInfo(font).pixelSize() * scale));
        const auto [upright, flat] = Strokes(font, scale);
        const auto [uprightUnscaled, flatUnscaled] = Strokes(large, 1);
        if (upright * 4 < uprightUnscaled * 3 || flat * 4 < flatUnscaled * 3)
            cut << QStringLiteral("the glyphs of %1 %2 pt at %3: %4 columns of upright strokes and %5 of hyphens, "
                                  "%6 and %7 unscaled")
                       .arg(font.family()).arg(font.pointSizeF()).arg(scale)
                       .arg(upright).arg(flat).arg(uprightUnscaled).arg(flatUnscaled);
    }
    return cut;
}

// With KV_DISPLAYS_PICTURES naming a folder, the widget as drawn, in the screen's pixels, goes there as
// NAME-SCALE.png, to be looked at.
void KeepPicture(QWidget* w, const char* name) {
    const QString folder = qEnvironmentVariable("KV_DISPLAYS_PICTURES");
    if (folder.isEmpty()) return;
    const QString file = QStringLiteral("%1/%2-%3.png").arg(folder, QLatin1String(name)).arg(w->devicePixelRatioF());
    if (!w->grab().save(file)) qWarning("the picture %s could not be written", qPrintable(file));
}

}  // namespace

class DisplaysTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kv::app::SetUpApplication(); }  // as the program sets itself up: Qt's Russian texts

    void windowKeepsItsTextsAndPicturesAtTheScreensScale() {
        const qreal scale = qEnvironmentVariableIsSet("KV_EXPECT_SCALE") ? qEnvironmentVariable("KV_EXPECT_SCALE").toDouble()
                                                                        : qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble();
        ProgramFolder folder;
        kv::gen::Generate(QFile::encodeName(folder.path()).toStdString(), 4000, 3);
        MessageRecorder boxes;
        boxes.reply = kv::MsgResult::Yes;  // "new data for the import": yes
        TFormMain form({}, folder.path());
        form.resize(1030, 791);  // the design size, in the screen's logical pixels
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QScreen* screen = form.screen();
        qInfo("screen %dx%d logical pixels, %.0f dpi, scale %.2f (expected %.2f)", screen->geometry().width(),
              screen->geometry().height(), screen->logicalDotsPerInch(), form.devicePixelRatioF(), scale);
        QCOMPARE(form.devicePixelRatioF(), scale);
        KeepPicture(&form, "before");
        QStringList faults = CutTexts(&form) + EnlargedPictures(&form) +
                             CutGlyphs({form.font(), form.ribbon()->font(), form.pivotGrid()->font()}, scale);
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("before the run: ") + faults.join(QStringLiteral("; "))));

        // after a run, with the chart of some counterparties
        form.BarLBDocCopyClick();
        QVERIFY(QTest::qWaitFor([&form] { return form.runsPerformed() > 0 && !form.busy(); }, 60000));
        form.BarLBDiagramClick();
        kv::app::PivotGrid& grid = *form.pivotGrid();
        QVERIFY2(grid.rowCount() > 3, qPrintable(boxes.texts().join(QLatin1Char('\n'))));
        // three rows of sums, past the first ones of an empty group
        int first = 0;
        while (first + 3 < grid.rowCount() && grid.cellText(first, 0) == QStringLiteral("0,00")) ++first;
        grid.selectCells(QRect(0, first, 2, 3));
        QTest::qWait(300);
        KeepPicture(&form, "after");
        faults = CutTexts(&form) + EnlargedPictures(&form);
        QFont bold = grid.font();
        bold.setBold(true);
        const QFontMetricsF regular(grid.font()), heavy(bold);
        for (int row = 0; row < grid.rowCount(); ++row) {
            for (int col = 0; col < grid.columnCount(); ++col) {
                const QRect cell = grid.cellRect(row, col);
                if (cell.isEmpty()) continue;
                const QString text = grid.cellText(row, col);
                const bool total = grid.rowLine(row).kind != kv::olap::LineKind::Value ||
                                   grid.columnLine(col).kind != kv::olap::LineKind::Value;
                if ((total ? heavy : regular).horizontalAdvance(text) > cell.width() - 8)
                    faults << QStringLiteral("cell %1,%2 \"%3\" in %4 pixels").arg(row).arg(col).arg(text).arg(cell.width());
            }
        }
        for (kv::olap::Axis axis : {kv::olap::Axis::Rows, kv::olap::Axis::Columns}) {
            const int lines = axis == kv::olap::Axis::Rows ? grid.rowCount() : grid.columnCount() / grid.dataFieldCount();
            for (const kv::app::HeaderCell& c : grid.headerCells(axis, 0, lines - 1)) {
                const QRect rect = grid.headerCellRect(axis, c);
                if (rect.isEmpty()) continue;
                const QString label = grid.headerCellLabel(axis, c);
                const QFontMetricsF& metrics = c.kind != kv::olap::LineKind::Value ? heavy : regular;
                if (metrics.horizontalAdvance(label) > rect.width() - 8 - (c.expandable ? 13 : 0))
                    faults << QStringLiteral("header \"%1\" in %2 pixels").arg(label).arg(rect.width());
            }
        }
        kv::app::PivotChartView* chart = form.chartGrid()->view();
        QVERIFY(chart->isVisible());
        QVERIFY(!chart->chart()->series().isEmpty());
        for (QLegendMarker* marker : chart->chart()->legend()->markers())
            if (marker->label().isEmpty()) faults << QStringLiteral("a legend entry without its text");
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("after the run: ") + faults.join(QStringLiteral("; "))));

        // a message box of the window, as it shows one
        QStringList dialogFaults;
        QTimer::singleShot(500, [&dialogFaults] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QMessageBox*>(top);
                if (!dialog || !dialog->isVisible()) continue;
                KeepPicture(dialog, "message");
                dialogFaults = CutTexts(dialog) + EnlargedPictures(dialog);
                if (dialog->width() < dialog->minimumSizeHint().width()) dialogFaults << QStringLiteral("squeezed");
                dialog->accept();
            }
        });
        std::unique_ptr<QMessageBox> box = kv::app::CreateMessageBox(
            {QStringLiteral("Данных не обнаружено!"), QStringLiteral("Тальвеко"), kv::MsgIcon::Question, kv::MsgButtons::YesNo, &form});
        box->exec();
        QVERIFY2(dialogFaults.isEmpty(), qPrintable(QStringLiteral("the message box: ") + dialogFaults.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(DisplaysTest)
#include "displays_test.moc"
