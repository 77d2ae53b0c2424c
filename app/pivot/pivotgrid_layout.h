#pragma once
// The inside of DBGrid shared by its files: the sizes it draws with, the measure of its texts, the field
// buttons and the geometry of the result as laid out.

#include <string>
#include <vector>

#include <QFont>
#include <QRect>
#include <QString>

#include "app/pivot/pivotgrid.h"
#include "app/pivot/textmeter.h"

namespace kv::app {

constexpr int kDefaultFieldWidth = 100;  // a row field not yet fitted
constexpr int kDataHeaderWidth = 80;     // the data-field header width of the grid's options
constexpr int kPad = 4;                  // space around field buttons
constexpr int kBox = 9;                  // the +/- box
constexpr int kFilterGlyph = 14;         // room for the filter drop-down arrow
constexpr int kSortGlyph = 13;           // room for the sort arrow
constexpr int kResizeGrip = 3;           // pixels either side of an edge that start a resize
constexpr int kMaxLabelWidth = 500;      // a row level is not widened past this for one long label

// The caption of the filter header area's fold button: folded, how many fields it leaves out.
inline QString FoldButtonText(bool folded, int leftOut) {
    return folded ? QStringLiteral("Еще %1 \u25BE").arg(leftOut) : QStringLiteral("Свернуть \u25B4");
}

struct PivotGrid::Button {
    int field;
    olap::Area area;
    QRect rect;
    QRect filter;  // the drop-down arrow; empty when the field has no values to filter
};

// Geometry of the current result, recomputed when the result or the widget's size changes.
struct PivotGrid::Layout {
    TextMeter meter{QFont()};  // of the grid's font, made again when the font changes
    QFont meterFont;
    bool meterValid = false;
    int rowHeight = 20;
    int buttonHeight = 20;
    QRect filterBand;    // the filter header area
    QRect foldButton;    // its fold or unfold button; empty when its buttons fit one row
    int foldedFields = 0;  // filter fields whose buttons the folded area leaves out
    QRect dataZone;      // data field buttons
    QRect columnZone;    // column field buttons
    QRect rowZone;       // row field buttons (left of the column headers)
    std::vector<Button> buttons;
    std::vector<int> filterWidths;  // of the filter area's buttons, in their order (reused)
    std::vector<int> rowFields, columnFields, dataFields;
    std::vector<int> rowWidths;     // per row header level
    std::vector<int> dataWidths;    // per data position
    std::vector<int> dataOffsets;   // x of each data position within a column line
    int rowHeaderWidth = kDefaultFieldWidth;
    int stride = 0;                 // width of one column line (all data positions)
    int headerTop = 0;              // y of the column header rows
    int columnLevels = 0;           // header rows of column groups
    int headerRows = 1;             // column group rows plus the data caption row
    int bodyTop = 0;                // y of the first cell row
    int rows = 0, columnLines = 0;
};

}  // namespace kv::app
