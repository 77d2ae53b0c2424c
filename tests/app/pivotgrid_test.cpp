// DBGrid on the offscreen platform: the catalogue layout, dragging fields, groups, filters, sorting,
// selection, the clipboard, the records behind a cell, the field list, the table model and the chart.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <tuple>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QBarCategoryAxis>
#include <QClipboard>
#include <QChartView>
#include <QComboBox>
#include <QLabel>
#include <QHorizontalBarSeries>
#include <QLegend>
#include <QLegendMarker>
#include <QMenu>
#include <QTextDocumentFragment>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QValueAxis>
#include <QtTest>

#include "app/contrast.h"
#include "app/pivot/filterpopup.h"
#include "olap/catalogue.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot/pivotmodel.h"
#include "app/pivot/recordsdialog.h"
#include "app/pivot_support.h"
#include "app/skins.h"

using kv::app::GridCell;
using kv::app::PivotGrid;
using kv::olap::Area;
using kv::olap::Axis;
using namespace kv::apptest;

// Qt Test runs the private slots as test functions, each between a fresh init() and cleanup(), so
// no test sees the layout, filter or records another one left behind. Tests change the grid in two
// ways, by direct calls such as moveField() and by mouse or key events sent to its widgets. They
// then compare what the grid reports: row labels, cell texts, rectangles, and the field areas of
// its engine. settle() stands between a change and the checks that depend on queued events.
class PivotGridTest : public QObject {
    Q_OBJECT

    std::unique_ptr<kv::olap::TMemData> md;
    // The grid is built on a reference to *md, so the data set must outlive it. Members are
    // destroyed in reverse order of declaration, which keeps that true even without cleanup().
    std::unique_ptr<PivotGrid> grid;

    // Runs the event loop twice, so that events queued by handlers during the first pass are
    // handled in the second. Tests call it after input, refills and layout changes before they
    // look at anything that is updated later than the call itself.
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Plays a whole left-button drag in viewport coordinates, the same ones that fieldButtonRect()
    // and cellRect() return. The pointer goes through a small first step and the midpoint instead
    // of jumping, so the grid gets moves during the drag as well as the press and release. The
    // modifiers are passed to the press and the release, not to the moves.
    void mouseDrag(const QPoint& from, const QPoint& to, Qt::KeyboardModifiers mods = {}) {
        QWidget* vp = grid->viewport();
        QTest::mousePress(vp, Qt::LeftButton, mods, from);
        const QPoint mid = (from + to) / 2;
        QTest::mouseMove(vp, from + QPoint(6, 0));
        QTest::mouseMove(vp, mid);
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, mods, to);
        settle();
    }
    // Gives -1 when no row has this label, which tests use to check that a row is gone. The label
    // is the full path as the grid writes it, for example "Опт / А Итог" for a subtotal.
    int row(const char* labels) { return FindRow(*grid, QString::fromUtf8(labels)); }

private slots:
    // Runs before each test function and each of its data rows. The records are in place before
    // the grid is created, and the wait for exposure makes sure that rectangles and grabbed
    // pictures come from a window that is really shown.
    void init() {
        md = std::make_unique<kv::olap::TMemData>();
        FillSales(*md, Sales());
        grid = std::make_unique<PivotGrid>(*md);
        grid->resize(1400, 900);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        settle();
    }
    // The grid goes first because it refers to the data set.
    void cleanup() {
        grid.reset();
        md.reset();
    }

    void defaultLayoutShowsTheCatalogue() {
        // A group's subtotal follows its members, from the innermost level outwards, and a group
        // with a single customer has one too. Four customers, eight subtotals and the grand total
        // make the 13 rows that other tests count on.
        const QStringList expected = {
            "Опт / А / X / Альфа", "Опт / А / X / Бета", "Опт / А / X Итог", "Опт / А Итог",
            "Опт / Б / X / Гамма", "Опт / Б / X Итог",  "Опт / Б Итог",      "Опт Итог",
            "Розница / А / X / Дельта", "Розница / А / X Итог", "Розница / А Итог", "Розница Итог",
            "Общий итог"};
        QCOMPARE(RowLabels(*grid), expected);
        // Without column fields there is one column for each data field: revenue, cost and margin.
        QCOMPARE(grid->columnCount(), 3);
        QCOMPARE(grid->columnHeaderText(0), QString("СумВыручка"));
        QCOMPARE(grid->columnHeaderText(2), QString("*Рентабельность"));
        const int delta = row("Розница / А / X / Дельта");
        QCOMPARE(grid->cellText(delta, 0), QString("1234,56"));
        QCOMPARE(grid->cellText(delta, 1), QString("1000,00"));
        // The margin is (revenue - cost) / revenue. Here it is 234,56 / 1234,56 = 18,9995 %, and
        // the expected text is 18,9%, so the figure is cut after the first decimal and not rounded
        // up to 19,0%.
        QCOMPARE(grid->cellText(delta, 2), QString("18,9%"));
        // totals of the margin come from the summed revenue and cost of their own cell
        const int total = grid->rowCount() - 1;
        // Revenue is 1000 + 500 + 200 + 1234,56 = 2934,56 and cost is 800 + 400 + 100 + 1000 =
        // 2300. The margin below is therefore 634,56 / 2934,56 = 21,6%, which an average of the
        // four customers' margins would not give.
        QCOMPARE(grid->cellText(total, 0), QString("2934,56"));
        QCOMPARE(grid->cellText(total, 1), QString("2300,00"));
        QCOMPARE(grid->cellText(total, 2), QString("21,6%"));
        // The value behind the text is in percent as well, 18.9 and not 0.189, and has lost the
        // same decimals as the text.
        QCOMPARE(grid->cellValue(delta, 2), 18.9);
        // 59 filter fields of the design and the six extra ones shown as buttons in the filter header area
        int shown = 0;
        // An empty rectangle means that the field has no button on screen, so counting the others
        // counts the visible buttons.
        for (int f : grid->engine().AreaFields(Area::Filter))
            if (!grid->fieldButtonRect(f).isEmpty()) ++shown;
        QCOMPARE(shown, 59 + kv::olap::kExtraFieldCount);
    }

    // The margin of a cell is its own, however the data area is arranged.
    void marginFollowsItsOwnCell_data() {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("position");
        QTest::newRow("margin first") << "DBGridRentab" << int(Area::Data) << 0;
        // Position 0 is the front of the area and -1 its end, so this row gives the order cost,
        // margin, revenue.
        QTest::newRow("revenue after the margin") << "DBGridSR1" << int(Area::Data) << -1;
        QTest::newRow("cost out of the data area") << "DBGridSR2" << int(Area::Filter) << -1;
        QTest::newRow("revenue out of the data area") << "DBGridSR1" << int(Area::Filter) << -1;
    }
    // Checks that the margin is worked out from the revenue and cost of its cell and not from
    // neighbouring columns: it must stay the same when either of them changes place or leaves the
    // data area altogether.
    void marginFollowsItsOwnCell() {
        QFETCH(QString, moved);
        QFETCH(int, area);
        QFETCH(int, position);
        grid->moveField(FieldOf(*grid, moved.toLatin1().constData()), Area(area), position);
        // The margin's column is looked up by its caption because every data row moves it: from
        // column 2 to 0 when it is put first, and to 1 in the other three cases.
        int margin = -1;
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->columnHeaderText(c) == "*Рентабельность") margin = c;
        QVERIFY(margin >= 0);
        QCOMPARE(grid->cellText(row("Розница / А / X / Дельта"), margin), QString("18,9%"));
        QCOMPARE(grid->cellText(row("Опт / А / X / Альфа"), margin), QString("20%"));
        QCOMPARE(grid->cellText(row("Опт / Б / X / Гамма"), margin), QString("50%"));
        QCOMPARE(grid->cellText(grid->rowCount() - 1, margin), QString("21,6%"));
    }

    void filterHeaderAreaHidesAndShows() {
        const int dt = FieldOf(*grid, "DBGridDT");
        // The position of the first cell serves as the measure: hiding the filter buttons must
        // move the table up, and showing them again must bring back exactly the same rectangle.
        const QRect before = grid->cellRect(0, 0);
        QVERIFY(!grid->fieldButtonRect(dt).isEmpty());
        grid->setFilterFieldsVisible(false);
        QVERIFY(grid->fieldButtonRect(dt).isEmpty());
        QVERIFY(grid->cellRect(0, 0).top() < before.top());
        grid->setFilterFieldsVisible(true);
        QVERIFY(!grid->fieldButtonRect(dt).isEmpty());
        QCOMPARE(grid->cellRect(0, 0), before);
    }

    void dragFieldFromFilterAreaToRowArea() {
        const int product = FieldOf(*grid, "DBGridK");
        const int kg1 = FieldOf(*grid, "DBGridKG1");
        const int nn = FieldOf(*grid, "DBGridNN");
        QCOMPARE(grid->engine().Field(nn).area, Area::Filter);
        const QRect from = grid->fieldButtonRect(nn);
        const QRect target = grid->fieldButtonRect(kg1);  // dropped on the left half of the first row field
        // The press is a quarter of the width left of the centre, away from the filter arrow at
        // the right end of the button. The drop is 3 pixels inside the left edge of the target,
        // which means "before this field".
        mouseDrag(from.center() - QPoint(from.width() / 4, 0), target.topLeft() + QPoint(3, target.height() / 2));
        QCOMPARE(grid->engine().Field(nn).area, Area::Row);
        const std::vector<int> rows = grid->result().Fields(Axis::Rows);
        // The four row fields of the default layout and the new one in front of them. The row
        // header then starts with the value of the new field, here "1" for the record of Альфа.
        QCOMPARE(rows.size(), size_t(5));
        QCOMPARE(rows.front(), nn);
        QCOMPARE(rows.back(), product);
        QCOMPARE(grid->rowHeaderText(0), QString("1 / Опт / А / X / Альфа"));
    }

    void dragFieldWithinItsArea() {
        const int kg1 = FieldOf(*grid, "DBGridKG1"), kg2 = FieldOf(*grid, "DBGridKG2");
        const QRect from = grid->fieldButtonRect(kg2), to = grid->fieldButtonRect(kg1);
        // A drop on the left edge of the first row field swaps the two outer levels, so the header
        // path changes from "Опт / А" to "А / Опт".
        mouseDrag(from.center(), to.topLeft() + QPoint(2, to.height() / 2));
        const std::vector<int> rows = grid->result().Fields(Axis::Rows);
        QCOMPARE(rows[0], kg2);
        QCOMPARE(rows[1], kg1);
        QCOMPARE(grid->rowHeaderText(0), QString("А / Опт / X / Альфа"));
    }

    // Mouse drags to every area: where the field lands and what the grid then shows.
    void dragToEveryArea_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("target");  // a field button to drop before, or an empty area
        QTest::addColumn<int>("area");
        QTest::addColumn<int>("position");
        // The position is the index in the target area after the drop. A data field dropped before
        // DBGridSR1 gets 0, and one dropped before DBGridSR2 gets 1, because DBGridSR1 stays in
        // front of it.
        QTest::newRow("row field to the empty column area") << "DBGridKG1" << "column area" << int(Area::Column) << 0;
        QTest::newRow("row field back to the filter area") << "DBGridKG3" << "DBGridDT" << int(Area::Filter) << 0;
        QTest::newRow("data field before another") << "DBGridSR2" << "DBGridSR1" << int(Area::Data) << 0;
        QTest::newRow("filter field into the data area") << "DBGridKS1" << "DBGridSR2" << int(Area::Data) << 1;
        // The field leaves index 0 of four and lands behind the other three, so its new index is 3
        // and not 4.
        QTest::newRow("row field to the end of its area") << "DBGridKG1" << "row area end" << int(Area::Row) << 3;
    }
    void dragToEveryArea() {
        QFETCH(QString, field);
        QFETCH(QString, target);
        QFETCH(int, area);
        QFETCH(int, position);
        const int moved = FieldOf(*grid, field.toLatin1().constData());
        const QRect from = grid->fieldButtonRect(moved);
        QPoint to;
        if (target == "column area") {
            const QRect sr1 = grid->fieldButtonRect(FieldOf(*grid, "DBGridSR1"));
            // The column area has no field yet and so no button to aim at. The point is taken near
            // the right edge of the viewport, at the height of the data field buttons.
            to = QPoint(grid->viewport()->width() - 100, sr1.center().y());
        } else if (target == "row area end") {
            const QRect k = grid->fieldButtonRect(FieldOf(*grid, "DBGridK"));
            // The right end of the last button means "after this field", as the left end means
            // "before it".
            to = QPoint(k.right() - 3, k.center().y());
        } else {
            const QRect before = grid->fieldButtonRect(FieldOf(*grid, target.toLatin1().constData()));
            to = before.topLeft() + QPoint(3, before.height() / 2);
        }
        mouseDrag(from.center() - QPoint(from.width() / 4, 0), to);
        const kv::olap::PivotField& f = grid->engine().Field(moved);
        QCOMPARE(int(f.area), area);
        const std::vector<int> shown = grid->engine().AreaFields(Area(area));
        // A field missing from the list would give the list's size here, which for the last data
        // row is 3 and equals the expected position. The comparison of the area before it rules
        // that case out.
        QCOMPARE(int(std::find(shown.begin(), shown.end(), moved) - shown.begin()), position);
    }

    void rowFieldMovedToTheColumnArea() {
        const int kg1 = FieldOf(*grid, "DBGridKG1");
        // With a column field, a column's number is the number of its group times 3 plus that of
        // the data field. Розница revenue is 1 * 3 + 0 = 3 and the grand total's margin is 2 * 3 +
        // 2 = 8.
        grid->moveField(kg1, Area::Column, 0);
        // Опт, Розница and the grand total, three data fields each
        QCOMPARE(grid->columnCount(), 9);
        QCOMPARE(grid->columnHeaderText(0), QString("Опт / СумВыручка"));
        QCOMPARE(grid->columnHeaderText(3), QString("Розница / СумВыручка"));
        QCOMPARE(grid->columnHeaderText(8), QString("Общий итог / *Рентабельность"));
        const int alpha = row("А / X / Альфа");
        QVERIFY(alpha >= 0);
        QCOMPARE(grid->cellText(alpha, 0), QString("1000,00"));
        QCOMPARE(grid->cellText(alpha, 3), QString());  // Альфа buys nothing retail
        QCOMPARE(grid->cellText(alpha, 6), QString("1000,00"));
        // the column group headers show both groups
        const auto cells = grid->headerCells(Axis::Columns, 0, 2);
        QCOMPARE(cells.size(), size_t(3));
    }

    // The sort direction of a row or column field: a triangle in the button's text colour, large enough to
    // see, pointing up for ascending and down for descending.
    void theSortDirectionIsVisible() {
        const int kg1 = FieldOf(*grid, "DBGridKG1");
        const QColor inkColour = grid->palette().color(QPalette::ButtonText);
        // a pixel of the triangle: near the text colour (its edges are smoothed)
        auto isInk = [&](const QColor& c) {
            return std::abs(c.red() - inkColour.red()) + std::abs(c.green() - inkColour.green()) +
                       std::abs(c.blue() - inkColour.blue()) < 120;
        };
        // Measures the triangle in a picture of the viewport and returns the number of its pixels,
        // whether it points up, and its height. Button coordinates are used directly as picture
        // coordinates, which holds at a device pixel ratio of 1. The button's rectangle is asked
        // for again on each call, so a moved button would still be found.
        auto glyph = [&] {
            // the room between the caption and the filter arrow
            const QRect button = grid->fieldButtonRect(kg1);
            const QImage picture = grid->viewport()->grab().toImage();
            int top = INT_MAX, bottom = -1, count = 0;
            for (int y = button.top(); y <= button.bottom(); ++y)
                for (int x = button.right() - 28; x <= button.right() - 15; ++x)
                    if (isInk(picture.pixelColor(x, y))) {
                        ++count;
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            // the widest row of ink: at the top for a triangle pointing down
            int widthAtTop = 0, widthAtBottom = 0;
            for (int x = button.right() - 28; x <= button.right() - 15; ++x) {
                widthAtTop += isInk(picture.pixelColor(x, top));
                widthAtBottom += isInk(picture.pixelColor(x, bottom));
            }
            // A triangle pointing up is narrower in its top row than in its bottom row. The
            // figures mean something only when there is ink at all, which is why the callers check
            // the pixel count first.
            return std::make_tuple(count, widthAtTop < widthAtBottom, bottom - top + 1);
        };
        const auto [ascendingInk, pointsUp, height] = glyph();
        QVERIFY2(ascendingInk >= 20, qPrintable(QString::number(ascendingInk)));
        QVERIFY(pointsUp);
        QVERIFY(height >= 5);
        // Turning the direction must turn the picture, so a fixed glyph that happened to point up
        // would fail the checks below.
        grid->toggleSort(kg1);
        settle();
        const auto [descendingInk, pointsUpNow, heightNow] = glyph();
        QVERIFY(descendingInk >= 20);
        QVERIFY(!pointsUpNow);
    }

    void clickOnFieldButtonSortsIt() {
        const int kg1 = FieldOf(*grid, "DBGridKG1");
        const QRect button = grid->fieldButtonRect(kg1);
        // The click is left of the centre to miss the filter arrow, which would open the drop-down
        // instead of sorting.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, button.center() - QPoint(button.width() / 4, 0));
        settle();
        QCOMPARE(grid->engine().Field(kg1).sortOrder, kv::olap::SortOrder::Descending);
        QCOMPARE(grid->rowHeaderText(0), QString("Розница / А / X / Дельта"));
        // Sorting turns the groups round but leaves the grand total at the end.
        QCOMPARE(grid->rowHeaderText(grid->rowCount() - 1), QString("Общий итог"));
        // A second change of direction leads back to ascending. The new order is read without
        // settle(), so toggleSort() has to update the result before it returns.
        grid->toggleSort(kg1);
        QCOMPARE(grid->rowHeaderText(0), QString("Опт / А / X / Альфа"));
    }

    void collapseAndExpandAGroupWithItsBox() {
        const int opt = grid->rowLine(0).node;
        // The first line belongs to the innermost group, Альфа. Following the parents up to level
        // 0 gives the node of Опт, the group of the first row field whose box is clicked.
        int optNode = opt;
        while (grid->result().Node(Axis::Rows, optNode).level > 0) optNode = grid->result().Node(Axis::Rows, optNode).parent;
        const QRect box = grid->expandBoxRect(Axis::Rows, 0, optNode);
        QVERIFY(!box.isEmpty());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box.center());
        settle();
        // A collapsed group takes a single line with its plain name, without "Итог", while the
        // other group stays open. Its line shows the group's sums: 1000 + 500 + 200 = 1700 and a
        // margin of 400 / 1700 = 23,5%.
        const QStringList collapsed = {"Опт", "Розница / А / X / Дельта", "Розница / А / X Итог", "Розница / А Итог",
                                       "Розница Итог", "Общий итог"};
        QCOMPARE(RowLabels(*grid), collapsed);
        QCOMPARE(grid->cellText(0, 0), QString("1700,00"));
        QCOMPARE(grid->cellText(0, 2), QString("23,5%"));
        // the same box now shows "+" and expands the group again
        const QRect plus = grid->expandBoxRect(Axis::Rows, 0, optNode);
        QVERIFY(!plus.isEmpty());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, plus.center());
        settle();
        QCOMPARE(grid->rowCount(), 13);
        // a double-click on the label does the same
        const QRect cell = grid->cellRect(0, 0);
        // The point lies in the first column of the row headers, at the height of the first row,
        // so it hits the label Опт and not a cell.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(40, cell.center().y()));
        settle();
        QCOMPARE(grid->rowHeaderText(0), QString("Опт"));
    }

    void dragSelectionPastTheEdgeScrolls() {
        std::vector<SaleRecord> many;
        // The 200 records differ only in their number. With that number as the outermost row field
        // each record forms its own group, which gives far more rows than fit into the window.
        for (int i = 0; i < 200; ++i) many.push_back({"Опт", "А", "X", "Альфа", 1, 1, std::to_string(1000 + i)});
        FillSales(*md, many);
        grid->moveField(FieldOf(*grid, "DBGridNN"), Area::Row, 0);
        settle();
        QVERIFY(grid->rowCount() > 200);
        QWidget* vp = grid->viewport();
        const QPoint start = grid->cellRect(0, 0).center();
        QTest::mousePress(vp, Qt::LeftButton, {}, start);
        QTest::mouseMove(vp, start + QPoint(0, 10));
        // Each move below the bottom edge scrolls by one line, so five of them give a scroll value
        // of 5. The points differ by a pixel so that each is a real movement.
        for (int i = 0; i < 5; ++i) QTest::mouseMove(vp, QPoint(start.x(), vp->height() + 5 + i));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(start.x(), vp->height() + 10));
        QCOMPARE(grid->verticalScrollBar()->value(), 5);
        const std::vector<GridCell> cells = grid->selectedCells();
        QVERIFY(!cells.empty());
        // The anchor stays at the first row although that row has been scrolled out of view, and
        // the selection reaches rows that were not visible at the press.
        QCOMPARE(cells.front(), GridCell({0, 0}));
        QVERIFY(cells.back().row > 5);
    }

    void expandAllAndCollapseAll() {
        // Groups of the first level stay as one line each, above the grand total. Expanding must
        // open the inner levels too, which brings back all 13 rows and not just the next level.
        grid->collapseAll();
        QCOMPARE(RowLabels(*grid), QStringList({"Опт", "Розница", "Общий итог"}));
        grid->expandAll();
        QCOMPARE(grid->rowCount(), 13);
    }

    void filterAValueThroughTheDropDown() {
        const int kg1 = FieldOf(*grid, "DBGridKG1");
        kv::app::FilterPopup* popup = grid->showFilterPopup(kg1);
        QVERIFY(popup);
        QCOMPARE(popup->model().rowCount(), 3);  // "(Все)", Опт, Розница
        QCOMPARE(popup->model().index(0).data().toString(), QString("(Все)"));
        QCOMPARE(popup->model().index(0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // Marks are changed in the drop-down's own model and reach the grid only with accept().
        // With one of two values off, the first entry shows the partial state.
        QVERIFY(popup->model().setValueChecked("Розница", false));
        QCOMPARE(popup->model().index(0).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
        popup->accept();
        settle();
        QVERIFY(grid->engine().Filtered(kg1));
        QCOMPARE(row("Розница / А / X / Дельта"), -1);
        // Without Розница the grand total is 2934,56 - 1234,56 = 1700,00.
        QCOMPARE(grid->cellText(grid->rowCount() - 1, 0), QString("1700,00"));
        // "(Все)" checks every value again
        popup = grid->showFilterPopup(kg1);
        popup->model().setData(popup->model().index(0), Qt::Checked, Qt::CheckStateRole);
        QVERIFY(popup->model().allChecked());
        popup->accept();
        settle();
        // With every value checked the field counts as not filtered at all, rather than as
        // filtered with a full list.
        QVERIFY(!grid->engine().Filtered(kg1));
        QCOMPARE(grid->rowCount(), 13);
    }

    void typedSearchKeepsWhatItFinds_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("unchecked");  // a value found that is clicked off before confirming
        QTest::addColumn<bool>("enter");         // confirmed with Enter in the search box, else with OK
        QTest::addColumn<QStringList>("kept");   // the customers shown afterwards
        QTest::newRow("one found, OK") << "ьф" << QString() << false << QStringList{"Альфа"};
        // Typed in capitals on purpose: the search must find "Альфа" whatever the case of the
        // letters.
        QTest::newRow("one found, Enter") << "ЬФ" << QString() << true << QStringList{"Альфа"};
        // All four customers contain "а", so the search keeps everything and the field ends up
        // without a filter.
        QTest::newRow("several found") << "а" << QString() << false << QStringList{"Альфа", "Бета", "Гамма", "Дельта"};
        // "ль" finds Альфа and Дельта. Clicking Альфа off must leave Дельта alone, not bring back
        // the values that were not found.
        QTest::newRow("one of those found clicked off") << "ль" << "Альфа" << false << QStringList{"Дельта"};
    }

    // As in a spreadsheet's filter: a search typed and confirmed keeps exactly the values it found (and
    // left checked), whatever was checked before; the check marks picked by hand come back when the
    // search box is cleared.
    void typedSearchKeepsWhatItFinds() {
        QFETCH(QString, typed);
        QFETCH(QString, unchecked);
        QFETCH(bool, enter);
        QFETCH(QStringList, kept);
        const int k = FieldOf(*grid, "DBGridK");
        // The customer becomes the outermost row field, so the groups of the first level are
        // exactly the customers that passed the filter.
        grid->moveField(k, Area::Row, 0);
        settle();
        kv::app::FilterPopup* popup = grid->showFilterPopup(k);
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // A first search is typed and deleted again. It must leave no trace: all four values are
        // listed, and the search that follows starts from a clean state.
        TypeText(popup->searchBox(), "Гамма");
        QTest::keyClick(popup->searchBox(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(popup->searchBox(), Qt::Key_Delete);
        QCOMPARE(popup->model().listedCount(), 4);
        TypeText(popup->searchBox(), typed);
        // During a search the first entry stands for the values found, not for the whole field,
        // and starts out checked.
        QCOMPARE(popup->model().index(0).data().toString(), QString("(Все найденные)"));
        QCOMPARE(popup->model().index(0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        if (!unchecked.isEmpty()) {
            // Starts at 1 because entry 0 is "(Все найденные)". The click goes through the list
            // widget, so the test covers the mouse path and not just the model.
            for (int r = 1; r < popup->model().rowCount(); ++r)
                if (popup->model().index(r).data().toString() == unchecked)
                    QTest::mouseClick(popup->list()->viewport(), Qt::LeftButton, {},
                                      popup->list()->visualRect(popup->model().index(r)).center());
        }
        if (enter) {
            QTest::keyClick(popup->searchBox(), Qt::Key_Return);
        } else {
            QPushButton* ok = popup->okButton();
            QCOMPARE(ok->text(), QString("ОК"));
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        settle();
        QStringList customers;  // the groups of the first row level
        // Node 0 is the root of the row axis, and its children are the groups of the first level
        // in the order shown.
        for (int node : grid->result().Children(Axis::Rows, 0))
            customers << QString::fromStdString(kv::U(grid->result().NodeText(Axis::Rows, node)));
        QCOMPARE(customers, kept);
        // A filter is in force only if fewer than the four customers are left.
        QCOMPARE(grid->engine().Filtered(k), kept.size() < 4);
    }

    // A search that finds nothing cannot be confirmed; cleared, the list shows the marks picked by hand.
    void searchFindingNothingKeepsTheHandPickedMarks() {
        const int kg1 = FieldOf(*grid, "DBGridKG1");
        kv::app::FilterPopup* popup = grid->showFilterPopup(kg1);
        QVERIFY(popup->model().setValueChecked("Розница", false));
        QPushButton* ok = popup->okButton();
        TypeText(popup->searchBox(), "ЯЯЯ");
        QCOMPARE(popup->model().listedCount(), 0);
        // Confirming an empty result would hide every record. The button is therefore disabled and
        // its tooltip names the text that was not found, and Enter in the search box must not get
        // past that.
        QVERIFY(!ok->isEnabled());
        QVERIFY(ok->toolTip().contains("ЯЯЯ"));
        QTest::keyClick(popup->searchBox(), Qt::Key_Return);
        QVERIFY(!grid->engine().Filtered(kg1));
        popup->searchBox()->clear();
        QVERIFY(ok->isEnabled());
        // The list is back to "(Все)", Опт, Розница, and Розница is still unchecked as before the
        // search. Confirming now applies that mark.
        QCOMPARE(popup->model().index(2).data().toString(), QString("Розница"));
        QCOMPARE(popup->model().index(2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QTest::mouseClick(ok, Qt::LeftButton);
        settle();
        QCOMPARE(row("Розница / А / X / Дельта"), -1);
    }

    void filterDropDownListedBeforeARefillAppliesNothing() {
        const int kg1 = FieldOf(*grid, "DBGridKG1");
        kv::app::FilterPopup* popup = grid->showFilterPopup(kg1);
        QVERIFY(popup->model().setValueChecked("Опт", false));
        std::vector<SaleRecord> other = Sales();
        // The new record comes first and brings a group that the open list does not contain. Marks
        // applied by position would then hit a different group than the one unchecked, so
        // confirming the outdated list must change nothing.
        other.insert(other.begin(), {"Бартер", "А", "X", "Эпсилон", 1, 1, "9"});
        FillSales(*md, other);
        popup->accept();
        settle();
        QVERIFY(!grid->engine().Filtered(kg1));
        QVERIFY(row("Опт / А / X / Альфа") >= 0);
    }

    void filterDropDownShowsAtMostTwentyValues() {
        std::vector<SaleRecord> many;
        for (int i = 0; i < 30; ++i) many.push_back({"Опт", "А", "X", "Альфа", 1, 1, std::to_string(100 + i)});
        FillSales(*md, many);
        settle();
        kv::app::FilterPopup* popup = grid->showFilterPopup(FieldOf(*grid, "DBGridNN"));
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // The 30 numbers and the "(Все)" entry.
        QCOMPARE(popup->model().rowCount(), 31);
        QListView* list = popup->list();
        const int rowHeight = list->sizeHintForRow(0);
        // Allows two pixels a row on top of the size hint. The values beyond that height must be
        // reachable with the scroll bar, which is why its range is checked next.
        QVERIFY(list->viewport()->height() <= kv::app::FilterPopup::kVisibleRows * (rowHeight + 2));
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        popup->reject();
    }

    void selectCellsWithTheMouse() {
        const QRect a = grid->cellRect(0, 0), b = grid->cellRect(1, 1);
        // Dragging from cell (0, 0) to (1, 1) selects the rectangle between them, 2 * 2 cells.
        mouseDrag(a.center(), b.center());
        QCOMPARE(grid->selectedCells().size(), size_t(4));
        // Ctrl adds a cell, Shift extends from the anchor
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->cellRect(4, 2).center());
        QCOMPARE(grid->selectedCells().size(), size_t(5));
        QVERIFY(grid->isSelected(4, 2));
        // The Ctrl click made (4, 2) the new anchor, so Shift adds just (5, 2) and keeps the four
        // cells of the drag: 4 + 1 + 1 = 6.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, grid->cellRect(5, 2).center());
        QCOMPARE(grid->selectedCells().size(), size_t(6));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(3, 1).center());
        // A plain click drops everything selected before and sets the anchor for the next Shift
        // click.
        QCOMPARE(grid->selectedCells(), std::vector<GridCell>({{3, 1}}));
        // Shift extends up and to the left as well
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, grid->cellRect(2, 0).center());
        // Cells come row by row from the top left, whichever way the selection was extended.
        QCOMPARE(grid->selectedCells(), std::vector<GridCell>({{2, 0}, {2, 1}, {3, 0}, {3, 1}}));
        // a change of the layout forgets the selection
        grid->collapseAll();
        QVERIFY(grid->selectedCells().empty());
    }

    void ctrlCCopiesTheSelectionWithItsHeaders() {
        // The rectangle is given in cells, not pixels: x and width are columns, y and height are
        // rows.
        grid->selectCells(QRect(0, 0, 3, 2));  // columns 0..2 of the rows Альфа and Бета
        QApplication::clipboard()->clear();
        QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
        // Tab-separated lines as spreadsheets take them: one header line with the captions of the
        // row fields and the data fields, then for each row its full path and the texts as
        // displayed. Every line ends with CR LF, the last one too.
        const QString expected =
            "Гр.контрагента1\tГр.контрагента2\tГр.контрагента3\tКонтрагент\tСумВыручка\tСумСебест\t*Рентабельность\r\n"
            "Опт\tА\tX\tАльфа\t1000,00\t800,00\t20%\r\n"
            "Опт\tА\tX\tБета\t500,00\t400,00\t20%\r\n";
        QCOMPARE(QApplication::clipboard()->text(), expected);
    }

    void doubleClickOpensTheRecordsOfACell() {
        const int group = row("Опт / А Итог");
        QVERIFY(group >= 0);
        // The caller owns the returned dialog, which is not shown yet. The arguments are the row
        // and column of a cell, here the revenue of a subtotal over Альфа and Бета.
        std::unique_ptr<QDialog> dialog(grid->createRecordsDialog(group, 0));
        QVERIFY(dialog);
        auto* records = dialog->findChild<QTableView*>();
        QVERIFY(records);
        QAbstractItemModel* model = records->model();
        QCOMPARE(model->rowCount(), 3);  // the two records and their total
        // The columns are found by caption, so the test does not depend on their order.
        int revenue = -1, customer = -1;
        for (int c = 0; c < model->columnCount(); ++c) {
            const QString caption = model->headerData(c, Qt::Horizontal).toString();
            if (caption == "СумВыручка") revenue = c;
            if (caption == "Контрагент") customer = c;
        }
        QVERIFY(revenue >= 0 && customer >= 0);
        QCOMPARE(model->index(0, customer).data().toString(), QString("Альфа"));
        QCOMPARE(model->index(1, revenue).data().toString(), QString("500,00"));
        // "КолСтрокДок" counts the records, each one and all of them, as the grid's cell does
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("КолСтрокДок"));
        QCOMPARE(model->index(0, 0).data().toString(), QString("1"));
        QCOMPARE(model->index(1, 0).data().toString(), QString("1"));
        QCOMPARE(model->headerData(2, Qt::Vertical).toString(), QString("Итог"));
        QCOMPARE(model->index(2, 0).data().toString(), QString("2"));
        QCOMPARE(model->index(2, revenue).data().toString(), grid->cellText(group, 0));
        // The total under the records is 1000 + 500 = 1500,00 and must match the cell the dialog
        // was opened from. Columns of text have no total, hence the empty value for the customer.
        QCOMPARE(model->index(2, revenue).data().toString(), QString("1500,00"));
        QCOMPARE(model->index(2, customer).data(), QVariant());
        QVERIFY(model->index(2, revenue).data(Qt::FontRole).value<QFont>().bold());
        // Stays attached while the data set is refilled below, so it also checks the signals the
        // model sends then. Failures are reported as failures of this test.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // a refill while the dialog is open: its record numbers mean nothing any more and show nothing
        FillSales(*md, {Sales().front()});
        QCOMPARE(model->index(1, customer).data(), QVariant());
        FillSales(*md, Sales());
        settle();
        // nor is one opened while a fill is under way
        md->DisableControls();
        QCOMPARE(grid->createRecordsDialog(row("Опт / А Итог"), 0), nullptr);
        md->EnableControls();
        settle();
        // a cell without records opens nothing
        grid->moveField(FieldOf(*grid, "DBGridKG1"), Area::Column, 0);
        // Column 3 is the revenue of Розница after the move, and Альфа has no retail sales. An
        // empty cell gives nullptr instead of a dialog with no rows, so callers have to check the
        // result.
        QCOMPARE(grid->createRecordsDialog(row("А / X / Альфа"), 3), nullptr);
        // the real double-click shows the dialog
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(0, 0).center());
        QVERIFY(grid->findChild<kv::app::RecordsDialog*>());
    }

    // The records of a cell: numbers as the grid writes them, every caption and value whole in its column.
    void recordsTableIsReadable() {
        md->DisableControls();
        // The counter only sets how many times to delete. Each call removes the current record,
        // and with the controls disabled the grid does not recalculate in between.
        for (size_t n = md->RecordCount(); n > 0; --n) md->Delete();
        md->Append();
        md->SetField("KG1", kv::olap::Value::Text(kv::W("Опт")));
        md->SetField("K", kv::olap::Value::Text(kv::W("ООО Очень длинное название покупателя")));
        md->SetField("NN", kv::olap::Value::Text("17"));
        // Ten digits before the decimal point make the number wider than its caption, while the
        // whole number of days further down is narrower than its caption. Both cases have to fit.
        md->SetField("SR1", kv::olap::Value::Float(1905069272.59));
        md->SetField("SR2", kv::olap::Value::Float(800.5));
        md->SetField("KS2", kv::olap::Value::Float(3));
        md->SetField("DGD", kv::olap::Value::UInt(45));  // the contract's term in days
        md->SetField("DD", kv::olap::Value::DateTime(45000));
        md->Post();
        md->EnableControls();
        settle();
        // The last row is the grand total, so its cell covers every record, here the one just
        // added.
        std::unique_ptr<kv::app::RecordsDialog> dialog(
            static_cast<kv::app::RecordsDialog*>(grid->createRecordsDialog(grid->rowCount() - 1, 0)));
        QVERIFY(dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTableView* view = dialog->view();
        QAbstractItemModel* model = view->model();
        QCOMPARE(model->rowCount(), 2);  // the record and the total
        // Gives -1 for a caption that is not there, and the check in the loop below then names the
        // missing column.
        auto column = [&](const QString& caption) {
            for (int c = 0; c < model->columnCount(); ++c)
                if (model->headerData(c, Qt::Horizontal).toString() == caption) return c;
            return -1;
        };
        // Floating-point sums are written with two decimals and a comma, unsigned numbers as they
        // are, and dates as day.month.year. Day 45000, counted from 30.12.1899, is 15.03.2023.
        const struct {
            const char* caption;
            const char* shown;
        } cases[] = {
            {"СумВыручка", "1905069272,59"}, {"СумСебест", "800,50"}, {"КолРасход", "3,00"},
            {"ДоговорДней", "45"},           {"Номер", "17"},         {"Дата", "15.03.2023"},
            {"Контрагент", "ООО Очень длинное название покупателя"},
        };
        // The cells and the header can have different fonts, so each text is measured in the font
        // it is drawn with.
        const QFontMetrics cells(view->font()), headers(view->horizontalHeader()->font());
        for (const auto& c : cases) {
            const int col = column(QString::fromUtf8(c.caption));
            QVERIFY2(col >= 0, c.caption);
            QCOMPARE(model->index(0, col).data().toString(), QString::fromUtf8(c.shown));
            // the value and the caption are not cut
            const int width = view->columnWidth(col);
            // Strictly less than the column width, so that some room is left beside the text.
            QVERIFY2(cells.horizontalAdvance(QString::fromUtf8(c.shown)) < width, c.caption);
            QVERIFY2(headers.horizontalAdvance(QString::fromUtf8(c.caption)) < width, c.caption);
        }
        QVERIFY(view->horizontalHeader()->height() > headers.height());
    }

    void hiddenFieldComesBackThroughTheFieldList() {
        const int kg2 = FieldOf(*grid, "DBGridKG2");
        grid->setFieldVisible(kg2, false);
        // Hiding a row field takes its level out of the grouping, so the path loses the part "А"
        // and the field's button disappears with it.
        QCOMPARE(grid->rowHeaderText(0), QString("Опт / X / Альфа"));
        QVERIFY(grid->fieldButtonRect(kg2).isEmpty());
        std::unique_ptr<QDialog> dialog(grid->createFieldListDialog());
        auto* list = dialog->findChild<QListWidget*>();
        QVERIFY(list);
        // 68 is more than the 59 filter, four row and three data buttons of the default layout
        // together, because the list also offers fields that have no button, such as DBGridINFO.
        QCOMPARE(list->count(), 68 + kv::olap::kExtraFieldCount);
        bool found = false;
        for (int i = 0; i < list->count(); ++i) {
            // Each entry carries the number of its field in the user role. Entries are matched by
            // that, not by their place in the list or their caption.
            if (list->item(i)->data(Qt::UserRole).toInt() != kg2) continue;
            QCOMPARE(list->item(i)->checkState(), Qt::Unchecked);
            list->item(i)->setCheckState(Qt::Checked);
            found = true;
        }
        QVERIFY(found);
        // The check marks are applied on accept(), and the field returns to its former place
        // between the other row fields.
        dialog->accept();
        settle();
        QCOMPARE(grid->rowHeaderText(0), QString("Опт / А / X / Альфа"));
        QVERIFY(!grid->engine().Field(FieldOf(*grid, "DBGridINFO")).visible);  // untouched fields keep their state
    }

    void bestFitHonoursTextsAndMinimumWidths() {
        grid->ApplyBestFit();
        const int k = FieldOf(*grid, "DBGridK");
        const QFontMetrics fm = grid->fontMetrics();
        QVERIFY(grid->engine().Field(k).width >= fm.horizontalAdvance("Дельта"));
        QVERIFY(grid->engine().Field(k).width >= 50);
        // The minimum width applies to every field, including those that have no column on screen.
        for (int f = 0; f < grid->engine().FieldCount(); ++f)
            QVERIFY(grid->engine().Field(f).width >= grid->engine().Field(f).minWidth);
        const int sr1 = FieldOf(*grid, "DBGridSR1");
        QVERIFY(grid->engine().Field(sr1).width >= 80);
        // Without column fields the first column takes its width straight from the field, so the
        // fitted width must show in the drawn cell as well.
        QCOMPARE(grid->cellRect(0, 0).width(), grid->engine().Field(sr1).width);
    }

    // Sums of a real-size company: twelve digits before the comma in the totals.
    static std::vector<SaleRecord> LargeSales(double scale) {
        return {
            {"Покупатели", "Владимирская обл.", "HoReCa", "ИП Степанов Я.А.", 952534636.30 * scale, 724000000.25 * scale, "1"},
            {"Покупатели", "Владимирская обл.", "HoReCa", "ООО \"Первый Сад\"", 249605042.42 * scale, 194962643.10 * scale, "2"},
            {"Покупатели", "Москва", "Опт", "ООО Ромашка", 702929593.87 * scale, 534139387.00 * scale, "3"},
            {"Поставщики", "Москва", "Опт", "ООО Поставщик", -1000.5 * scale, 0, "4"},
        };
    }

    // Every number, label and caption in view fits the room it is drawn in, in its own font: totals
    // and their labels bold, a number with at least four pixels to either edge of its cell.
    void checkEveryTextFits() {
        QFont bold = grid->font();
        bold.setBold(true);
        const QFontMetricsF regular(grid->font()), heavy(bold);
        auto width = [&](const QString& text, bool isBold) { return (isBold ? heavy : regular).horizontalAdvance(text); };
        int numbers = 0;
        for (int row = 0; row < grid->rowCount(); ++row) {
            grid->scrollToCell(row, 0);
            for (int col = 0; col < grid->columnCount(); ++col) {
                // A cell out of view has no rectangle to measure, so each one is scrolled into
                // view first.
                grid->scrollToCell(row, col);
                const QRect cell = grid->cellRect(row, col);
                const QString text = grid->cellText(row, col);
                QVERIFY2(!cell.isEmpty(), qPrintable(QString("cell %1,%2 in view").arg(row).arg(col)));
                // A cell is measured in bold if its row or its column is a total. The line of a
                // collapsed group has the kind Value and is measured in the plain font.
                const bool total = grid->rowLine(row).kind != kv::olap::LineKind::Value ||
                                   grid->columnLine(col).kind != kv::olap::LineKind::Value;
                QVERIFY2(width(text, total) <= cell.width() - 8,
                         qPrintable(QString("\"%1\" in %2 pixels").arg(text).arg(cell.width())));
                // Counts the cells with a text, so a grid that shows nothing cannot pass.
                numbers += !text.isEmpty();
            }
        }
        QVERIFY(numbers > 0);
        grid->scrollToCell(0, 0);
        for (Axis axis : {Axis::Rows, Axis::Columns}) {
            // Header lines on the column axis are groups, each as wide as all data fields: with 9
            // columns and 3 data fields there are 3 lines. Rows have one line each.
            const int lines = axis == Axis::Rows ? grid->rowCount() : grid->columnCount() / grid->dataFieldCount();
            for (const kv::app::HeaderCell& c : grid->headerCells(axis, 0, lines - 1)) {
                const QRect rect = grid->headerCellRect(axis, c);
                const QString label = grid->headerCellLabel(axis, c);
                // Four pixels are kept on either side, and 13 more for the box of a group that can
                // be opened or closed.
                const int room = rect.width() - 8 - (c.expandable ? 13 : 0);
                QVERIFY2(width(label, c.kind != kv::olap::LineKind::Value) <= room,
                         qPrintable(QString("header \"%1\" in %2 pixels").arg(label).arg(room)));
            }
        }
        // The first columns, one for each data field, stand in the order of the data area, so the
        // column number is also the index of the field.
        for (int col = 0; col < grid->dataFieldCount(); ++col) {
            const QString caption = grid->engine().Field(grid->engine().AreaFields(Area::Data)[col]).caption.empty()
                                        ? QString()
                                        : QString::fromStdString(kv::U(grid->engine().Field(grid->engine().AreaFields(Area::Data)[col]).caption));
            QVERIFY2(width(caption, false) <= grid->cellRect(0, col).width() - 8, qPrintable(caption));
        }
    }

    void everyTextFitsItsCell_data() {
        QTest::addColumn<bool>("yearInColumns");
        QTest::addColumn<bool>("bestFit");
        QTest::newRow("default layout") << false << false;
        QTest::newRow("default layout, best fit") << false << true;
        QTest::newRow("year in the columns") << true << false;
        QTest::newRow("year in the columns, best fit") << true << true;
    }
    void everyTextFitsItsCell() {
        QFETCH(bool, yearInColumns);
        QFETCH(bool, bestFit);
        // fitted to small sums first, then refilled with the large ones
        grid->ApplyBestFit();
        if (yearInColumns) grid->moveField(FieldOf(*grid, "DBGridD1"), Area::Column, 0);
        settle();
        FillSales(*md, LargeSales(1), 200);
        settle();
        // Counted from the right, the third column is the revenue of the last column group. That
        // is the grand total with the year in the columns, and simply column 0 without it.
        QCOMPARE(grid->cellText(grid->rowCount() - 1, grid->columnCount() - 3), QString("1905068272,09"));
        if (bestFit) grid->ApplyBestFit();
        checkEveryTextFits();
        // Without this return the remaining steps would run on after a failure and hide the first
        // message among others.
        if (QTest::currentTestFailed()) return;
        // larger sums again: the widths follow
        FillSales(*md, LargeSales(10), 200);
        settle();
        QCOMPARE(grid->cellText(grid->rowCount() - 1, grid->columnCount() - 3), QString("19050682720,90"));
        checkEveryTextFits();
        if (QTest::currentTestFailed()) return;
        // collapsed groups show their totals in the plain font; expanded again, in bold
        grid->collapseAll();
        settle();
        checkEveryTextFits();
        if (QTest::currentTestFailed()) return;
        grid->expandAll();
        settle();
        checkEveryTextFits();
    }

    void dragOnAnEdgeResizesWithinTheMinimum() {
        const int sr1 = FieldOf(*grid, "DBGridSR1");
        const QRect cell = grid->cellRect(0, 0);
        // the data captions stand in the header row right above the first cell row
        const QPoint edge(cell.right() + 1, cell.top() - 5);
        mouseDrag(edge, edge + QPoint(40, 0));
        // The width follows the distance from the press exactly. The intermediate moves of
        // mouseDrag() must not add up.
        QCOMPARE(grid->engine().Field(sr1).width, cell.width() + 40);
        QCOMPARE(grid->cellRect(0, 0).width(), cell.width() + 40);
        const QRect wide = grid->cellRect(0, 0);
        // Pulled 200 pixels past the left edge of the column, which would mean a negative width.
        // The column stops at the minimum width of its field.
        mouseDrag(QPoint(wide.right() + 1, wide.top() - 5), QPoint(wide.left() - 200, wide.top() - 5));
        QCOMPARE(grid->engine().Field(sr1).width, grid->engine().Field(sr1).minWidth);
    }

    void toolTipsShowCutTexts() {
        const int k = FieldOf(*grid, "DBGridK");
        QCOMPARE(grid->toolTipAt(grid->fieldButtonRect(k).center()), QString("Контрагент"));
        const QRect cell = grid->cellRect(0, 0);
        QCOMPARE(grid->toolTipAt(QPoint(cell.center().x(), cell.top() - 5)), QString("СумВыручка"));
        // The x coordinate picks the level of the row header: 5 lies in the outermost one, and
        // just left of the cells is the innermost one with the customer.
        QCOMPARE(grid->toolTipAt(QPoint(5, cell.center().y())), QString("Опт"));
        QCOMPARE(grid->toolTipAt(QPoint(cell.left() - 5, cell.center().y())), QString("Альфа"));
        // A number that fits its cell needs no tooltip, so the text is empty.
        QCOMPARE(grid->toolTipAt(cell.center()), QString());
        // a number column made narrower by hand: the cut number is in the tooltip
        mouseDrag(QPoint(cell.right() + 1, cell.top() - 5), QPoint(cell.left() + 30, cell.top() - 5));
        QCOMPARE(grid->toolTipAt(grid->cellRect(0, 0).center()), QString("1000,00"));
        QCOMPARE(grid->toolTipAt(grid->cellRect(0, 1).center()), QString());
    }

    void modelFollowsTheGrid() {
        kv::app::PivotTableModel model(*grid);
        // Attached before the layout changes, so it checks that the model announces the new row
        // and column counts correctly as they happen.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 13);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QString("Опт / А / X / Альфа"));
        QCOMPARE(model.index(0, 0).data().toString(), QString("1000,00"));
        // The display role gives the text as the grid writes it, and ValueRole the bare number,
        // which can be calculated with.
        QCOMPARE(model.index(0, 0).data(kv::app::PivotTableModel::ValueRole).toDouble(), 1000.0);
        grid->moveField(FieldOf(*grid, "DBGridKG1"), Area::Column, 0);
        settle();
        QCOMPARE(model.columnCount(), 9);
        grid->collapseAll();
        settle();
        QCOMPARE(model.rowCount(), grid->rowCount());
        QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Опт / СумВыручка"));
    }

    void chartDrawsTheSelectedCells() {
        kv::app::PivotChartGrid chartGrid;
        kv::app::PivotChartView* view = chartGrid.view();
        kv::app::PivotGridChartConnection connection(*grid);
        QCOMPARE(view->activeDiagram(), kv::app::ChartDiagram::Column);
        connection.setGridChartView(view);
        // Two columns by two rows: revenue and cost of Альфа and Бета.
        grid->selectCells(QRect(0, 0, 2, 2));
        // drawn once the selection has settled, not at every step of a drag
        QVERIFY(view->data().series.empty());
        settle();
        const kv::app::ChartData& data = view->data();
        // each category by its innermost label, its whole path for the tooltip
        QCOMPARE(data.categories, QStringList({"Альфа", "Бета"}));
        QCOMPARE(data.categoryPaths, QStringList({"Опт / А / X / Альфа", "Опт / А / X / Бета"}));
        QCOMPARE(data.series.size(), size_t(2));
        QCOMPARE(data.series[0].name, QString("СумВыручка"));
        QCOMPARE(data.series[1].name, QString("СумСебест"));
        QCOMPARE(data.series[0].values, std::vector<double>({1000, 500}));
        QCOMPARE(data.series[1].values, std::vector<double>({800, 400}));
        // One bar series holds both data series, as one bar set each. The second value of the
        // first set is the revenue of Бета.
        QCOMPARE(view->chart()->series().size(), 1);
        auto* bars = qobject_cast<QBarSeries*>(view->chart()->series().front());
        QVERIFY(bars);
        QCOMPARE(bars->count(), 2);
        QCOMPARE(bars->barSets().front()->at(1), 500.0);
        // categories from the columns
        connection.setSourceForCategories(kv::app::PivotGridChartConnection::sfcColumns);
        QCOMPARE(view->data().categories, QStringList({"СумВыручка", "СумСебест"}));
        QCOMPARE(view->data().series[0].name, QString("Опт / А / X / Альфа"));
        connection.setSourceForCategories(kv::app::PivotGridChartConnection::sfcRows);
        // the diagram switch, and None back to the first diagram
        view->setActiveDiagram(kv::app::ChartDiagram::Pie);
        QVERIFY(qobject_cast<QPieSeries*>(view->chart()->series().front()));
        // None is not a state the view can stay in. It falls back to the column diagram.
        view->setActiveDiagram(kv::app::ChartDiagram::None);
        QCOMPARE(view->activeDiagram(), kv::app::ChartDiagram::Column);
        QVERIFY(qobject_cast<QBarSeries*>(view->chart()->series().front()));
        // all cells: the sums of every row, the margin left out
        connection.setSourceData(kv::app::PivotGridChartConnection::sdAll);
        // All 13 rows become categories, subtotals and the grand total included.
        QCOMPARE(view->data().categories.size(), 13);
        QCOMPARE(view->data().series.size(), size_t(2));
        connection.setSourceData(kv::app::PivotGridChartConnection::sdSelected);
        // a new result clears the selection and the chart follows
        grid->collapseAll();
        settle();
        QVERIFY(view->data().series.empty());
        // disconnected, the view no longer follows the grid
        connection.setGridChartView(nullptr);
        grid->selectCells(QRect(0, 0, 1, 1));
        settle();
        QVERIFY(view->data().series.empty());
        QVERIFY(view->chart()->series().isEmpty());
    }

    // Texts and percentages are no sums: the margin is left out of the series, and a selection of
    // margins alone leaves the chart empty with its hint.
    void chartLeavesOutTheMargin_data() {
        QTest::addColumn<QRect>("cells");
        QTest::addColumn<QStringList>("series");
        // The margin is selected too but is missing from the expected names.
        QTest::newRow("revenue, cost and margin") << QRect(0, 0, 3, 2) << QStringList{"СумВыручка", "СумСебест"};
        QTest::newRow("cost and margin") << QRect(1, 0, 2, 2) << QStringList{"СумСебест"};
        QTest::newRow("the margin alone") << QRect(2, 0, 1, 4) << QStringList{};
    }
    void chartLeavesOutTheMargin() {
        QFETCH(QRect, cells);
        QFETCH(QStringList, series);
        kv::app::PivotChartGrid chartGrid;
        chartGrid.resize(900, 286);
        chartGrid.show();
        kv::app::PivotGridChartConnection connection(*grid);
        connection.setGridChartView(chartGrid.view());
        grid->selectCells(cells);
        settle();
        QStringList names;
        for (const auto& s : chartGrid.view()->data().series) names << s.name;
        QCOMPARE(names, series);
        // isVisible() is true only when the parents are shown too, so the chart window has to be
        // shown for this comparison to mean anything.
        QCOMPARE(chartGrid.view()->hint()->isVisible(), series.isEmpty());
        QCOMPARE(chartGrid.view()->chart()->series().isEmpty(), series.isEmpty());
    }

    // The chart's own texts: the hint while nothing is selected, whole legend entries and category labels,
    // the path of a category as the tooltip over it, the diagrams in the context menu and no toolbox.
    void chartExplainsItself() {
        kv::app::PivotChartGrid chartGrid;
        chartGrid.setFont(QFont("DejaVu Sans", 8));  // the window's font
        chartGrid.resize(1000, 286);
        chartGrid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chartGrid));
        kv::app::PivotChartView* view = chartGrid.view();
        kv::app::PivotGridChartConnection connection(*grid);
        connection.setGridChartView(view);
        settle();
        QVERIFY(view->hint()->isVisible());
        QCOMPARE(view->hint()->text(), QString("Выделите ячейки таблицы"));
        QVERIFY(chartGrid.findChildren<QComboBox*>().isEmpty());

        // Chart labels are HTML and may be broken onto several lines. This turns them back into
        // plain text on one line, so they can be compared with the names.
        auto plain = [](const QString& html) {
            return QTextDocumentFragment::fromHtml(html).toPlainText().replace(QChar::LineSeparator, ' ').replace('\n', ' ');
        };
        // eight categories with real names, wrapped onto lines under their bars, and a series with a long name
        kv::app::ChartData data;
        const QStringList names{"ИП Степанов Я.А.", "ООО \"Первый Сад\"", "ООО Ромашка & Co", "ИП Гамма"};
        // Four names used twice, so the chart must cope with categories that have equal labels.
        for (int i = 0; i < 8; ++i) {
            data.categories << names[i % names.size()];
            data.categoryPaths << "Покупатели / Владимирская обл. / HoReCa / " + names[i % names.size()];
        }
        const QString longName = "Покупатели / Владимирская обл. / HoReCa / ООО \"Первый Сад\" / СумВыручка";
        data.series.push_back({longName, std::vector<double>(8, 1000)});
        data.series.push_back({"СумСебест", std::vector<double>(8, 800)});
        view->setData(data);
        settle();
        QVERIFY(!view->hint()->isVisible());
        QStringList legend;
        for (QLegendMarker* marker : view->chart()->legend()->markers()) legend << plain(marker->label());
        QCOMPARE(legend, QStringList({longName, "СумСебест"}));
        auto* axis = qobject_cast<QBarCategoryAxis*>(view->chart()->axes(Qt::Horizontal).front());
        QVERIFY(axis);
        // QBarCategoryAxis does not take the same category twice, so equal labels passed on
        // unchanged would leave four categories and shift the bars against them.
        QCOMPARE(axis->count(), 8);  // equal names stay distinct categories
        for (int i = 0; i < 8; ++i) QCOMPARE(plain(axis->at(i)), names[i % names.size()]);
        // the tooltip over the fifth bar names its path and values
        const QRectF plot = view->chart()->plotArea();
        // Each category takes an eighth of the plot, so the middle of the fifth is at 4.5 / 8 of
        // its width. Five pixels above the bottom is inside the bar whatever its height on the
        // scale.
        const QPointF bar(plot.left() + plot.width() * 4.5 / 8, plot.bottom() - 5);
        // The plot area is in chart coordinates, while toolTipAt() takes a point of the view, so
        // the point goes through the scene.
        const QPoint at = view->chartView()->mapFromScene(view->chart()->mapToScene(bar));
        QCOMPARE(view->toolTipAt(at), QString("Покупатели / Владимирская обл. / HoReCa / ИП Степанов Я.А.\n") +
                                          longName + ": 1000,00\nСумСебест: 800,00");
        QCOMPARE(view->toolTipAt(QPoint(2, 2)), QString());

        // the context menu switches the diagram
        std::unique_ptr<QMenu> menu(view->createContextMenu(nullptr));
        QStringList diagrams;
        QString checked;
        for (QAction* a : menu->actions()) {
            diagrams << a->text();
            if (a->isChecked()) checked = a->text();
        }
        QCOMPARE(diagrams, QStringList({"Гистограмма", "Линейчатая", "График", "С областями", "Круговая"}));
        QCOMPARE(checked, QString("Гистограмма"));
        // The actions stand in the order listed above: 4 is the pie and 1 the horizontal bars.
        menu->actions()[4]->trigger();
        QCOMPARE(view->activeDiagram(), kv::app::ChartDiagram::Pie);
        QVERIFY(qobject_cast<QPieSeries*>(view->chart()->series().front()));
        menu->actions()[1]->trigger();
        QVERIFY(qobject_cast<QHorizontalBarSeries*>(view->chart()->series().front()));
    }

    // The axis of values has a scale on round numbers from the least value to the largest, zero included,
    // for every diagram with one; values that are all zero (the cells of an empty group) give a scale too.
    void valueAxisCoversTheValues_data() {
        QTest::addColumn<int>("diagram");
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<double>("least");
        QTest::addColumn<double>("largest");
        const std::vector<double> zero{0, 0, 0}, mixed{-40, 250, 1200};
        for (auto [name, diagram] : {std::pair{"column", kv::app::ChartDiagram::Column}, {"bar", kv::app::ChartDiagram::Bar},
                                     {"line", kv::app::ChartDiagram::Line}, {"area", kv::app::ChartDiagram::Area}}) {
            // For zeros alone the axis must still have a length, and 0 to 1 is the least it has to
            // cover.
            QTest::addRow("%s, all zero", name) << int(diagram) << zero << 0.0 << 1.0;
            QTest::addRow("%s, below and above zero", name) << int(diagram) << mixed << -40.0 << 1200.0;
        }
    }
    void valueAxisCoversTheValues() {
        QFETCH(int, diagram);
        QFETCH(std::vector<double>, values);
        QFETCH(double, least);
        QFETCH(double, largest);
        kv::app::PivotChartGrid chartGrid;
        chartGrid.resize(800, 286);
        chartGrid.show();
        kv::app::PivotChartView* view = chartGrid.view();
        view->setActiveDiagram(static_cast<kv::app::ChartDiagram>(diagram));
        kv::app::ChartData data;
        data.categories = QStringList{"А", "Б", "В"};
        data.categoryPaths = data.categories;
        data.series.push_back({"СумВыручка", values});
        view->setData(data);
        settle();
        const QList<QAbstractAxis*> axes = view->chart()->axes();
        // The axis is found by its type and not its direction, because horizontal bars have their
        // values on the horizontal axis.
        auto found = std::find_if(axes.begin(), axes.end(), [](QAbstractAxis* a) { return qobject_cast<QValueAxis*>(a); });
        QVERIFY(found != axes.end());
        auto* axis = static_cast<QValueAxis*>(*found);
        QVERIFY2(std::isfinite(axis->min()) && std::isfinite(axis->max()),
                 qPrintable(QString("%1 .. %2").arg(axis->min()).arg(axis->max())));
        QVERIFY(axis->min() <= least && axis->max() >= largest && axis->max() > axis->min());
        // Rounding may at most double the range: for -40 to 1200 the axis may span 2480, and for
        // all zeros 2.
        QVERIFY(axis->max() - axis->min() <= 2 * (largest - least));  // round numbers near the values
    }

    // A chart of many cells stays readable: as many categories as their labels have room for, the largest
    // ones in their order and the rest as one "Прочие"; at most ten series in the legend, the same way. Sums
    // are kept: what is left out is in "Прочие".
    void aChartOfManyCellsStaysReadable() {
        kv::app::PivotChartGrid chartGrid;
        chartGrid.resize(1000, 286);
        chartGrid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chartGrid));
        kv::app::PivotChartView* view = chartGrid.view();
        kv::app::ChartData data;
        for (int c = 0; c < 200; ++c) {
            data.categories << QString("Клиент %1").arg(c);
            data.categoryPaths << QString("Покупатели / Клиент %1").arg(c);
        }
        for (int s = 0; s < 30; ++s) {
            std::vector<double> values;
            // Category 7 is far larger than the others, which lie between 10 and 22. The factor
            // makes series of different size: 50 for the fourth, otherwise 1 to 4 in turn.
            for (int c = 0; c < 200; ++c) values.push_back((c == 7 ? 100000 : 10 + c % 13) * (s == 3 ? 50 : 1 + s % 4));
            data.series.push_back({QString("Месяц %1").arg(s + 1), values});
        }
        view->setData(data);
        settle();
        const kv::app::ChartData& shown = view->shown();
        // "Прочие" is counted in the room for categories, so the kept ones are one fewer. At 1000
        // pixels there are at most 1000 / 44 = 22, which leaves at most 21 customers by name.
        QCOMPARE(shown.categories.size(), view->categoryRoom());
        QVERIFY(view->categoryRoom() <= 1000 / 44);
        QCOMPARE(shown.categories.last(), QString("Прочие"));
        QCOMPARE(shown.categoryPaths.last(), QString("Прочие: еще %1 из 200").arg(200 - (shown.categories.size() - 1)));
        QVERIFY(shown.categories.contains("Клиент 7"));  // the largest one
        QCOMPARE(int(shown.series.size()), kv::app::PivotChartView::kMaxSeries);
        // the largest series, in their order: "Месяц 4" (fifty times) and those three times or four times the rest
        QCOMPARE(shown.series.front().name, QString("Месяц 3"));
        QCOMPARE(shown.series[1].name, QString("Месяц 4"));
        QVERIFY(shown.series.back().name.startsWith("Прочие (еще 21)"));
        auto total = [](const kv::app::ChartData& d) {
            double sum = 0;
            for (const auto& s : d.series)
                for (double v : s.values) sum += v;
            return sum;
        };
        // Joining must move amounts, not lose them: the sum over all series and categories is the
        // same before and after.
        QCOMPARE(total(shown), total(data));
        auto* axis = qobject_cast<QBarCategoryAxis*>(view->chart()->axes(Qt::Horizontal).front());
        QCOMPARE(axis->count(), shown.categories.size());
        QCOMPARE(view->chart()->legend()->markers().size(), kv::app::PivotChartView::kMaxSeries);
        // a few cells come back as they are
        QCOMPARE(kv::app::ReadableChartData(view->data(), 500, 50).categories, data.categories);
        // a pie of many categories: the largest slices and "Прочие", in the palette with a grey for the rest
        view->setActiveDiagram(kv::app::ChartDiagram::Pie);
        auto* pie = qobject_cast<QPieSeries*>(view->chart()->series().front());
        QVERIFY(pie);
        // A pie has two limits, its own maximum and the number of entries the legend can hold, and
        // the smaller one counts.
        QCOMPARE(pie->count(), std::min(kv::app::PivotChartView::kMaxSlices, view->legendRoom()));
        QCOMPARE(pie->slices().last()->label(), QString("Прочие"));
        QCOMPARE(pie->slices().last()->brush().color(), kv::app::OthersColor());
        // Stops before the last slice, which is "Прочие" and has its own colour outside the
        // palette.
        for (int i = 0; i + 1 < pie->count(); ++i) QCOMPARE(pie->slices()[i]->brush().color(), kv::app::ChartColor(i));
        // a low chart area (a small screen): no more slices than the legend can name
        chartGrid.resize(1000, 200);
        settle();
        QVERIFY(view->legendRoom() < kv::app::PivotChartView::kMaxSlices);
        // The series is fetched again, since the pointer from before the resize may belong to a
        // chart that has been rebuilt.
        pie = qobject_cast<QPieSeries*>(view->chart()->series().front());
        QCOMPARE(pie->count(), view->legendRoom());
        QCOMPARE(view->chart()->legend()->markers().size(), view->legendRoom());
    }

    // A pie of several series says which one it shows and its context menu chooses another.
    void aPieOfSeveralSeriesSaysWhichItShows() {
        kv::app::PivotChartGrid chartGrid;
        chartGrid.resize(1000, 286);
        chartGrid.show();
        kv::app::PivotChartView* view = chartGrid.view();
        kv::app::PivotGridChartConnection connection(*grid);
        connection.setGridChartView(view);
        grid->selectCells(QRect(0, 0, 2, 4));  // revenue and cost of four rows
        settle();
        // Adds up the cells as the grid shows them, subtotals included. For revenue the four rows
        // give 1000 + 500 + 1500 + 1500 = 4500, and for cost 800 + 400 + 1200 + 1200 = 3600.
        auto columnSum = [&](int column) {
            double sum = 0;
            for (int r = 0; r < 4; ++r) sum += grid->cellValue(r, column);
            return sum;
        };
        view->setActiveDiagram(kv::app::ChartDiagram::Pie);
        QVERIFY(view->chart()->title().startsWith("СумВыручка (ряд 1 из 2"));
        auto* pie = qobject_cast<QPieSeries*>(view->chart()->series().front());
        QCOMPARE(pie->sum(), columnSum(0));
        std::unique_ptr<QMenu> menu(view->createContextMenu(nullptr));
        // The submenu is found by its object name. It exists only if there is a choice, as the
        // check with a single series shows at the end.
        auto* which = menu->findChild<QMenu*>("PieSeriesMenu");
        QVERIFY(which);
        QCOMPARE(which->actions().size(), 2);
        QVERIFY(which->actions()[0]->isChecked());
        which->actions()[1]->trigger();
        // The index counts from 0, while the title counts from 1: index 1 is "ряд 2 из 2".
        QCOMPARE(view->pieSeries(), 1);
        pie = qobject_cast<QPieSeries*>(view->chart()->series().front());
        QCOMPARE(pie->sum(), columnSum(1));
        QVERIFY(view->chart()->title().startsWith("СумСебест (ряд 2 из 2"));
        // one series: no title and no choice
        grid->selectCells(QRect(0, 0, 1, 4));
        settle();
        QCOMPARE(view->chart()->title(), QString());
        menu.reset(view->createContextMenu(nullptr));
        QVERIFY(!menu->findChild<QMenu*>("PieSeriesMenu"));
    }

    // The chart's colours: neighbours clearly apart (CIE76 colour difference), each one visible on the chart
    // background of every shipped skin.
    void theChartsColoursDifferInEverySkin() {
        // Converts a colour from sRGB to linear light, then to XYZ scaled by the D65 white point,
        // then to CIE L*a*b*. In that space the straight distance between two colours is the CIE76
        // difference.
        auto lab = [](const QColor& c) {
            auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            const double r = lin(c.redF()), g = lin(c.greenF()), b = lin(c.blueF());
            auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
            const double x = f((0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047), y = f(0.2126 * r + 0.7152 * g + 0.0722 * b),
                         z = f((0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883);
            return std::array<double, 3>{116 * y - 16, 500 * (x - y), 200 * (y - z)};
        };
        auto distance = [&](const QColor& a, const QColor& b) {
            const auto p = lab(a), q = lab(b);
            return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
        };
        for (int i = 0; i < kv::app::PivotChartView::kMaxSlices - 1; ++i) {
            // The last palette colour in use is compared with the grey of "Прочие", its neighbour
            // in a full pie. The others are compared with the next palette colour.
            const QColor next = i + 2 == kv::app::PivotChartView::kMaxSlices ? kv::app::OthersColor() : kv::app::ChartColor(i + 1);
            QVERIFY2(distance(kv::app::ChartColor(i), next) >= 30, qPrintable(QString("colours %1 and %2").arg(i).arg(i + 1)));
        }
        const auto package = kv::app::SkinPackage::read(KV_SOURCE_DIR "/app/Skin.skinres");
        QVERIFY(package && package->names().size() >= 6);
        for (const QString& name : package->names()) {
            // The base colour of the skin's palette is taken as the chart's background. The skins
            // are read from the source tree, so a skin added to the package is checked without a
            // change here.
            const QColor background = package->load(name)->palette.color(QPalette::Base);
            for (int i = 0; i < kv::app::PivotChartView::kMaxSlices - 1; ++i)
                QVERIFY2(kv::app::ContrastRatio(kv::app::ChartColor(i), background) >= 1.5,
                         qPrintable(QString("%1: colour %2").arg(name).arg(i)));
        }
    }

    // Movements without a group show "(пусто)" as the group's text, in the grid and in its filter.
    void aGroupWithoutAValueIsLabelledEmpty() {
        std::vector<SaleRecord> records = Sales();
        // The three group fields are empty texts while the customer has a name, so the label has
        // to stand in at each of the three levels.
        records.push_back({"", "", "", "Омега", 10, 5, "5"});
        FillSales(*md, records);
        settle();
        QVERIFY(row("(пусто) / (пусто) / (пусто) / Омега") >= 0);
        QVERIFY(row("(пусто) Итог") >= 0);
        QCOMPARE(grid->rowLabel(row("(пусто) Итог")), QString("(пусто) Итог"));
        kv::app::FilterPopup* popup = grid->showFilterPopup(FieldOf(*grid, "DBGridKG1"));
        // The group without a value comes right after "(Все)", before the named groups.
        QCOMPARE(popup->model().index(1).data().toString(), QString("(пусто)"));
        popup->reject();
    }

    // Only totals are bold: without column fields the one column holds the plain sums, and so do the rows
    // without row fields.
    void onlyTotalsAreBold() {
        grid->expandAll();
        const int alpha = row("Опт / А / X / Альфа"), group = row("Опт / А Итог");
        QVERIFY(!grid->isTotalCell(alpha, 0));
        QVERIFY(grid->isTotalCell(group, 0));
        QVERIFY(grid->isTotalCell(grid->rowCount() - 1, 0));
        grid->moveField(FieldOf(*grid, "DBGridKG1"), Area::Column, 0);
        settle();
        QVERIFY(!grid->isTotalCell(row("А / X / Альфа"), 0));
        // The last column adds up both customer groups, so its cell is a total although its row is
        // an ordinary one.
        QVERIFY(grid->isTotalCell(row("А / X / Альфа"), grid->columnCount() - 1));  // the grand-total column
        // Takes the last row fields away, which leaves one row. It stands for all records but is
        // not marked as a total, as there is nothing above it that it would sum up. The
        // grand-total column stays a total.
        for (const char* name : {"DBGridKG2", "DBGridKG3", "DBGridK"}) grid->moveField(FieldOf(*grid, name), Area::Filter, -1);
        settle();
        QCOMPARE(grid->rowCount(), 1);
        QVERIFY(!grid->isTotalCell(0, 0));
        QVERIFY(grid->isTotalCell(0, grid->columnCount() - 1));
    }

    void keyboardMovesAndExtendsTheSelection() {
        grid->setFocus();
        grid->selectCells(QRect(0, 0, 1, 1));
        // An arrow key moves the single selected cell. With Shift the anchor stays in place and
        // the selection grows from it.
        QTest::keyClick(grid.get(), Qt::Key_Down);
        QCOMPARE(grid->selectedCells(), std::vector<GridCell>({{1, 0}}));
        QTest::keyClick(grid.get(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(grid->selectedCells(), std::vector<GridCell>({{1, 0}, {1, 1}}));
        QTest::keyClick(grid.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(grid->selectedCells().size(), size_t(13 * 3));
    }
};

// Creates the application object and runs the slots of the class. Since a class with Q_OBJECT is
// defined in this source file and not in a header, its generated code has to be included after it.
QTEST_MAIN(PivotGridTest)
#include "pivotgrid_test.moc"
