#pragma once
// DBGrid: the pivot grid widget over the pivot engine. It draws the filter header area (field buttons of
// the filter area), the data and column field buttons, the column headers, the row headers and the cells,
// and forwards the user's actions (dragging fields, expanding groups, filtering, sorting) to the engine.
// Only the visible rows and columns are painted, so a result of any size scrolls at once.
//
// Its files: pivotgrid.cpp (construction, the engine's changes, the grid as shown), pivotgrid_layout.cpp
// (where everything is drawn, and what lies under a point), pivotgrid_fit.cpp (the fields' widths),
// pivotgrid_paint.cpp, pivotgrid_selection.cpp, pivotgrid_actions.cpp (what the user does to the layout,
// and the windows the grid opens), pivotgrid_mouse.cpp and pivotgrid_keyboard.cpp.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <QString>

#include "olap/pivot.h"

class QDialog;
class QMenu;

namespace kv::olap {
class DisplayTexts;
class TMemData;
}  // namespace kv::olap

namespace kv::app {

class FilterPopup;

// Black or white, whichever reads better on a fill colour.
QColor ReadableOn(const QColor& fill);

// A data cell of the grid as shown: a row line and a data column (a column line times a data field).
struct GridCell {
    int row;     // index into the row lines
    int column;  // column line * data field count + data position

    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// The cells from one corner to the other, in whichever direction (x = column, y = row).
inline QRect CellSpan(const GridCell& a, const GridCell& b) {
    return QRect(QPoint(std::min(a.column, b.column), std::min(a.row, b.row)),
                 QPoint(std::max(a.column, b.column), std::max(a.row, b.row)));
}

// A rectangle of the grid's header area that one label covers (a group with its merged extent).
struct HeaderCell {
    int first = 0, last = 0;  // lines covered, inclusive
    int level = 0, span = 1;  // first header level and number of levels covered
    int node = 0;             // node whose value is shown
    olap::LineKind kind = olap::LineKind::Value;
    bool ancestor = false;    // the group of the lines below it (expanded), not a line of its own
    bool expandable = false;  // has a +/- box
    bool expanded = false;    // box shows "-"
};

class PivotGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    // DBGrid over MD: owns its engine with the 68 catalogue fields and the margin display texts.
    explicit PivotGrid(olap::TMemData& md, QWidget* parent = nullptr);
    // A grid showing an engine of the caller's (which must outlive the grid).
    explicit PivotGrid(olap::PivotEngine& engine, QWidget* parent = nullptr);
    ~PivotGrid() override;

    olap::PivotEngine& engine() { return *engine_; }
    // The result as shown (rebuilt first when the layout or MD changed).
    const olap::PivotResult& result();

    // OptionsView.FilterFields: shows or hides the filter header area.
    void setFilterFieldsVisible(bool visible);
    bool filterFieldsVisible() const { return filterFieldsVisible_; }
    // The filter header area folded to one row: the buttons that fit, then one that unfolds the rest
    // ("Еще 41 ▾"); unfolded, the area takes as many rows as its buttons need and ends in "Свернуть ▴".
    void setFilterFieldsFolded(bool folded);
    bool filterFieldsFolded() const { return filterFieldsFolded_; }
    // The button that folds or unfolds the area; empty when all the buttons fit in one row.
    QRect foldButtonRect();
    QString foldButtonText();
    // The colour of a negative value of a field that warns (the margin, the profit): the skin's.
    void setWarningColor(const QColor& color);
    QColor warningColor() const { return warningColor_; }
    // Fits every visible field's width to its caption and to the texts it shows in the font they are drawn
    // with (totals bold), within its minimum. Widths also grow by themselves whenever the result gets new
    // texts (a refill, another layout), so that no number is shown cut.
    void ApplyBestFit();

    // The grid as shown.
    int rowCount();                           // row lines
    int columnCount();                        // data columns
    int dataFieldCount();                     // fields in the data area
    olap::PivotLine rowLine(int row);         // the row line of a row
    olap::PivotLine columnLine(int column);   // the column line of a data column
    int dataPosition(int column);             // the data-area position of a data column
    QString cellText(int row, int column);    // the display text of a cell (UTF-8)
    double cellValue(int row, int column);    // its number: the summary, or the text's number for unbound
    QString rowHeaderText(int row);           // the labels of a row line, joined by " / "
    QString columnHeaderText(int column);     // the labels of a column line and the data caption
    QString rowLabel(int row);                // a row line's innermost label: its value, "… Итог", "Общий итог"
    QString columnLabel(int column);          // a column line's innermost label and the data caption
    bool showsSums(int column);               // its data field shows summaries, not texts or percentages
    bool isTotalCell(int row, int column);    // a total's cell, drawn bold on the totals' shade
    // Header cells of lines first..last of an axis (labels with their merged extent), as drawn.
    std::vector<HeaderCell> headerCells(olap::Axis axis, int first, int last);
    // Where a header cell is drawn (viewport coordinates) and the label it shows.
    QRect headerCellRect(olap::Axis axis, const HeaderCell& cell) const;
    QString headerCellLabel(olap::Axis axis, const HeaderCell& cell);

    // Selection of cells: one or more rectangles (x = column, y = row).
    enum class SelectMode { Replace, Add, Extend };
    void selectCells(const QRect& cells, SelectMode mode = SelectMode::Replace);
    void selectAll();
    void clearSelection();
    bool isSelected(int row, int column) const;
    std::vector<GridCell> selectedCells() const;  // distinct cells by row, then column
    // The cells of the rectangle holding the selection with their row and column headers, as
    // tab-separated lines (UTF-8).
    QString selectionText();
    // Puts selectionText() on the clipboard.
    void copySelection();

    // What the mouse does, as calls.
    void moveField(int field, olap::Area area, int visibleIndex);  // before the visible field at that index
    void toggleSort(int field);
    void toggleGroup(olap::Axis axis, int node);
    void expandAll();
    void collapseAll();
    void setFieldVisible(int field, bool visible);
    // A filter drop-down of a field, shown under its button (owned by the grid; closes on its own).
    FilterPopup* showFilterPopup(int field);
    // The field list ("Список полей..."): every field with its visibility; OK applies. Not yet shown.
    QDialog* createFieldListDialog();
    // The records behind a data cell as a table; not yet shown; nullptr for a cell without records.
    QDialog* createRecordsDialog(int row, int column);
    // A source whose data set holds groups rather than records (the analysis on a server) hooks in here:
    // told before a field's filter drop-down lists its values, so that it can fetch them first; and making
    // the records dialog of a cell itself.
    std::function<void(int field)> beforeFilterPopup;
    std::function<QDialog*(int row, int column)> recordsDialogFactory;

    // Geometry in viewport coordinates, for the mouse and the tests.
    QRect fieldButtonRect(int field);          // empty when the field has no button shown
    QRect cellRect(int row, int column);       // empty when it is not in view
    QRect expandBoxRect(olap::Axis axis, int line, int node);  // the +/- box of a group; empty if none
    QString toolTipAt(const QPoint& pos);      // the full caption or label under a point; empty if none
    void scrollToCell(int row, int column);

signals:
    void selectionChanged();
    void resultChanged();
    // The filter header area was folded or unfolded by the user.
    void filterFieldsFoldedChanged(bool folded);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Owned;
    struct Layout;
    struct Button;

    void init();
    void onEngineChanged();
    void ensureLayout();
    void layoutBands();
    void updateScrollBars();
    void fitWidths(bool bestFit);
    // Runs an expansion change of the engine: the texts stay, the widths need no new fit.
    void onlyExpanding(const std::function<void()>& change);
    int fieldWidth(int field) const;
    int buttonWidth(int field) const;
    int visibleRowCount() const;
    bool cellAt(const QPoint& pos, GridCell& cell);
    const Button* buttonAt(const QPoint& pos) const;
    bool dropTarget(const QPoint& pos, olap::Area& area, int& index, QRect& indicator) const;
    bool headerLineAt(const QPoint& pos, olap::Axis& axis, int& line, int& level) const;
    bool headerBoxAt(const QPoint& pos, olap::Axis& axis, int& node);
    bool headerLabelAt(const QPoint& pos, olap::Axis& axis, int& node);
    bool resizeEdgeAt(const QPoint& pos, int& field) const;
    void paintButton(class QPainter& p, const Button& b) const;
    void paintHeaders(QPainter& p, olap::Axis axis);
    void paintCells(QPainter& p);
    QString shownCellText(const std::string& text1251, bool bold, int room) const;
    void moveFocus(int dRow, int dColumn, bool extend);
    QMenu* buildContextMenu(const QPoint& pos);

    std::unique_ptr<Owned> owned_;  // engine and display texts when the grid made them
    olap::PivotEngine* engine_ = nullptr;
    int listener_ = -1;
    bool dirty_ = true;
    bool notifyPending_ = false;
    bool refit_ = true;       // the result has new texts: widths are fitted to them before they are drawn
    bool expanding_ = false;  // the change under way only expands or collapses groups: the texts stay
    bool filterFieldsVisible_ = true;
    bool filterFieldsFolded_ = false;
    QColor warningColor_{0xC0, 0x00, 0x00};
    std::unique_ptr<Layout> layout_;

    // Selection: rectangles of cells, the anchor of Shift-extension and the focused cell.
    std::vector<QRect> selection_;
    GridCell anchor_{0, 0};
    GridCell focus_{0, 0};

    // Mouse state.
    enum class Drag { None, Pending, Field, Cells, Resize };
    Drag drag_ = Drag::None;
    QPoint pressPos_;
    QPoint dragPos_;
    int dragField_ = -1;
    int resizeStart_ = 0;
    std::vector<std::string> texts_;  // cell texts of one position, reused while painting
    FilterPopup* popup_ = nullptr;
};

}  // namespace kv::app
