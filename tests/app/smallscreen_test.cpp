// The window on a screen of 1024 by 768: the filter header area folds to one row and the window remembers
// it, and the grid keeps at least half the window's height whatever the chart asks for.
#include <QApplication>
#include <QStyleFactory>
#include <QTest>

#include "app/app_support.h"
#include "app/formmain.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot_support.h"
#include "olap/fill.h"

using kv::app::PivotGrid;
using kv::app::TFormMain;
using kv::olap::Area;
using namespace kv::apptest;

namespace {

// A window of 1024 by 768 with the sales in its grid, as after a fill.
struct SmallWindow : FilledWindow {
    SmallWindow() : FilledWindow(QSize(1024, 768)) {}
    // The tops of the filter field buttons shown: one per row of the area.
    QList<int> filterRows() {
        QList<int> rows;
        for (int f : grid().engine().AreaFields(Area::Filter)) {
            const QRect r = grid().fieldButtonRect(f);
            if (!r.isEmpty() && !rows.contains(r.top())) rows << r.top();
        }
        return rows;
    }
};

}  // namespace

class SmallScreenTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    // A click on the area's fold button folds its rows into one, a second unfolds them; the window keeps the
    // choice for the next start.
    void theFilterAreaFoldsToOneRow() {
        SmallWindow w;
        QVERIFY(w.filterRows().size() >= 4);
        const QRect fold = w.grid().foldButtonRect();
        QVERIFY(!fold.isEmpty());
        QCOMPARE(w.grid().foldButtonText(), QStringLiteral("Свернуть ▴"));
        const int bodyTop = w.grid().cellRect(0, 0).top();
        QTest::mouseClick(w.grid().viewport(), Qt::LeftButton, {}, fold.center());
        QVERIFY(w.grid().filterFieldsFolded());
        QCOMPARE(w.filterRows().size(), 1);
        QVERIFY(w.grid().foldButtonText().startsWith(QStringLiteral("Еще ")));
        QVERIFY(w.grid().cellRect(0, 0).top() < bodyTop - 60);  // the rows given to the cells
        // every button shown stays left of the fold button
        for (int f : w.grid().engine().AreaFields(Area::Filter))
            QVERIFY(w.grid().fieldButtonRect(f).right() < w.grid().foldButtonRect().left());
        w.form->close();
        QCOMPARE(w.folder.setting(QStringLiteral("Установки"), QStringLiteral("ПоляФильтраВОднуСтроку")), QStringLiteral("1"));
        w.start();
        QVERIFY(w.grid().filterFieldsFolded());
        QCOMPARE(w.filterRows().size(), 1);
        QTest::mouseClick(w.grid().viewport(), Qt::LeftButton, {}, w.grid().foldButtonRect().center());
        QVERIFY(!w.grid().filterFieldsFolded());
        QVERIFY(w.filterRows().size() >= 4);
    }

    // The grid keeps at least half the window's height: the chart takes what is left, up to the height
    // asked for, and has it back when the window grows.
    void theGridKeepsHalfTheWindow() {
        SmallWindow w;
        w.form->BarLBDiagramClick();
        QCoreApplication::processEvents();
        QVERIFY(w.form->chartGrid()->isVisible());
        QVERIFY2(w.grid().height() >= w.form->height() / 2,
                 qPrintable(QString("grid %1 of %2").arg(w.grid().height()).arg(w.form->height())));
        QVERIFY(w.form->chartGrid()->height() < TFormMain::kDesignChartHeight);
        QCOMPARE(w.form->chartHeight(), TFormMain::kDesignChartHeight);
        // the margin column is whole in view
        const int margin = 2;
        QVERIFY(w.grid().cellRect(0, margin).right() < w.grid().viewport()->width());
        w.form->resize(1280, 1024);
        QCoreApplication::processEvents();
        QCOMPARE(w.form->chartGrid()->height(), TFormMain::kDesignChartHeight);
        QVERIFY(w.grid().height() >= w.form->height() / 2);
    }
};

QTEST_MAIN(SmallScreenTest)
#include "smallscreen_test.moc"
