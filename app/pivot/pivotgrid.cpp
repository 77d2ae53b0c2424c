/*
 * Shows the result of the pivot engine as a scrolling table with field buttons, and turns mouse,
 * keyboard and menu input into calls on that engine. An engine change comes back through a
 * listener that marks the layout stale; the next paint or query runs ensureLayout(), which fits
 * widths, places the buttons and sets the scroll ranges. Painting and hit testing then read the
 * same Layout, so their arithmetic has to agree. The selection is a list of rectangles with
 * columns as x and rows as y, and it is dropped when the engine changes.
 */
#include "app/pivot/pivotgrid.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/pivot/filterpopup.h"
#include "app/pivot/recordsdialog.h"
#include "olap/display.h"
#include "olap/grid_layout.h"
#include "olap/memdata.h"
#include "olap/report.h"
#include "store/text1251.h"

namespace kv::app {

using olap::Area;
using olap::Axis;
using olap::LineKind;
using olap::PivotLine;

namespace {

constexpr int kDefaultFieldWidth = 100;  // a row field not yet fitted
constexpr int kDataHeaderWidth = 80;     // the data-field header width of the grid's options
constexpr int kPad = 4;                  // space around field buttons
constexpr int kBox = 9;                  // the +/- box
constexpr int kFilterGlyph = 14;         // room for the filter drop-down arrow
constexpr int kSortGlyph = 10;           // room for the sort arrow
constexpr int kResizeGrip = 3;           // pixels either side of an edge that start a resize
constexpr int kMaxLabelWidth = 500;      // a row level is not widened past this for one long label

// Windows-1251 text for drawing; ASCII (numbers, margins) without a conversion.
QString toQt(const std::string& text) {
    // One byte above ASCII sends the whole text through the conversion; U() gives the UTF-8 that
    // fromStdString() reads. Pure ASCII is the same in Latin-1, so it can be copied directly.
    for (unsigned char c : text)
        if (c >= 0x80) return QString::fromStdString(U(text));
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The number a display text shows ("18,9%" -> 18.9); 0 when it shows none.
double textNumber(const std::string& text) {
    // Blanks, percent signs and letters are dropped and a comma becomes a point, so "1 234,5%" is
    // read as "1234.5".
    std::string s;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '-') s += c;
        else if (c == ',' || c == '.') s += '.';
    }
    if (s.empty()) return 0;
    // stod() throws when no number can be read, as for a lone "-", or when it is out of range;
    // both count as 0.
    try {
        return std::stod(s);
    } catch (...) {
        return 0;
    }
}

// How wide texts are in the grid's fonts, rounded up. A Windows-1251 text is measured as the sum of its
// characters' advances, from a table of all 256, so that fitting to every cell and label of a large
// result stays quick; kerning only ever narrows a text, so the sum does not fall short of it.
class TextMeter {
public:
    // Measures 256 characters in two fonts, so a meter is worth keeping until the font changes.
    // The first index of advance_ is 0 for normal and 1 for bold.
    explicit TextMeter(const QFont& font) : metrics_{QFontMetricsF(font), QFontMetricsF(bolded(font))} {
        for (int c = 0; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            const QString ch = toQt(std::string(1, byte));
            for (int bold = 0; bold < 2; ++bold) advance_[bold][c] = metrics_[bold].horizontalAdvance(ch);
        }
    }
    int width(const std::string& text1251, bool bold) const {
        qreal w = 0;
        // Taking the bytes as unsigned keeps the index within 0 to 255 where plain char is signed.
        for (unsigned char c : text1251) w += advance_[bold][c];
        // Three characters of 6.4 pixels make 19.2, which becomes 20 and then 21. shownCellText()
        // allows for the extra pixel when it compares.
        return static_cast<int>(std::ceil(w)) + 1;  // one pixel for rounding
    }
    // Measures a converted text as a whole; used for captions, which are few and need no table.
    int width(const QString& text, bool bold) const {
        return static_cast<int>(std::ceil(metrics_[bold].horizontalAdvance(text))) + 1;
    }

private:
    // Works on its own copy of the font, so the caller's stays as it was.
    static QFont bolded(QFont font) {
        font.setBold(true);
        return font;
    }
    QFontMetricsF metrics_[2];
    qreal advance_[2][256];
};

}  // namespace

// Holds the engine of a grid that was built directly on a TMemData. A grid that was given an
// engine leaves this empty and merely points to the other's.
struct PivotGrid::Owned {
    explicit Owned(olap::TMemData& md) : engine(md) { olap::AddCatalogueFields(engine, md, texts); }
    olap::DisplayTexts texts;  // before the engine: its handlers refer to it
    olap::PivotEngine engine;
};

// Rectangles are in viewport coordinates and do not move with scrolling. layoutBands() rebuilds
// the list, so a pointer to a Button holds only until the next layout.
struct PivotGrid::Button {
    int field;
    Area area;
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
    QRect dataZone;      // data field buttons
    QRect columnZone;    // column field buttons
    QRect rowZone;       // row field buttons (left of the column headers)
    std::vector<Button> buttons;
    std::vector<int> rowFields, columnFields, dataFields;
    std::vector<int> rowWidths;     // per row header level
    std::vector<int> dataWidths;    // per data position
    // Data fields 80 and 100 pixels wide get the offsets 0 and 80, and the column line a stride of
    // 180.
    std::vector<int> dataOffsets;   // x of each data position within a column line
    int rowHeaderWidth = kDefaultFieldWidth;
    int stride = 0;                 // width of one column line (all data positions)
    int headerTop = 0;              // y of the column header rows
    int columnLevels = 0;           // header rows of column groups
    int headerRows = 1;             // column group rows plus the data caption row
    int bodyTop = 0;                // y of the first cell row
    int rows = 0, columnLines = 0;
};

// The initialiser of engine_ reads owned_, so owned_ has to be declared before engine_ in the
// class.
PivotGrid::PivotGrid(olap::TMemData& md, QWidget* parent)
    : QAbstractScrollArea(parent), owned_(std::make_unique<Owned>(md)), engine_(&owned_->engine) {
    init();
}

// The engine is borrowed. It must outlive the grid, whose destructor still calls it to remove the
// listener.
PivotGrid::PivotGrid(olap::PivotEngine& engine, QWidget* parent) : QAbstractScrollArea(parent), engine_(&engine) {
    init();
}

PivotGrid::~PivotGrid() {
    // an open filter drop-down goes now, while its callback still finds the whole grid
    delete popup_;
    // The listener holds a pointer to this grid; a borrowed engine would go on calling it after
    // the grid is gone.
    engine_->RemoveListener(listener_);
}

void PivotGrid::init() {
    setObjectName(QStringLiteral("DBGrid"));
    // Must exist before the listener is added and before the first query, as both lead to code
    // that reads it.
    layout_ = std::make_unique<Layout>();
    setFocusPolicy(Qt::StrongFocus);
    // Needed for mouse moves without a button, with which mouseMoveEvent() shows the resize
    // cursor.
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listener_ = engine_->AddListener([this] { onEngineChanged(); });
}

// Told by the engine inside its own change: the result is only marked stale here and read again on the
// next paint or query; the signals go out once the event loop comes back, one per burst of changes.
void PivotGrid::onEngineChanged() {
    // Nothing is read from the engine here, as it is still in the middle of its change.
    dirty_ = true;
    // new texts (a refill, another layout, a filter): the widths are fitted to them before the next paint
    if (!expanding_) refit_ = true;
    const bool hadSelection = !selection_.empty();
    // Selected and focused cells are kept as line numbers of the old result, which may mean other
    // groups, or nothing, in the new one.
    selection_.clear();
    focus_ = anchor_ = {0, 0};
    viewport()->update();
    if (notifyPending_) return;
    notifyPending_ = true;
    // Later changes of the same burst find notifyPending_ set and add no call. hadSelection comes
    // from the first change, the one that still saw the selection. The call is bound to the grid
    // and is dropped if the grid goes first.
    QMetaObject::invokeMethod(
        this,
        [this, hadSelection] {
            notifyPending_ = false;
            // Receivers of the signals may ask for cells at once, so the layout is brought up to
            // date before they are told.
            ensureLayout();
            emit resultChanged();
            if (hadSelection) emit selectionChanged();
        },
        Qt::QueuedConnection);
}

// Brings the layout up to date first, so that the lines read from the result and the geometry
// describe the same state.
const olap::PivotResult& PivotGrid::result() {
    ensureLayout();
    return engine_->Result();
}

// The engine is not involved, so no signals go out; only the bands and what lies below them move
// at the next layout.
void PivotGrid::setFilterFieldsVisible(bool visible) {
    if (filterFieldsVisible_ == visible) return;
    filterFieldsVisible_ = visible;
    dirty_ = true;
    viewport()->update();
}

// ---- layout ----

int PivotGrid::fieldWidth(int field) const {
    // A width not set yet counts as 80 for a data field and 100 for others, and the field's
    // minimum is applied last: an unset data field with a minimum of 90 gets 90.
    const olap::PivotField& f = engine_->Field(field);
    const int base = f.width > 0 ? f.width : (f.area == Area::Data ? kDataHeaderWidth : kDefaultFieldWidth);
    return std::max(base, f.minWidth);
}

// The room that paintButton() uses: 6 pixels at each side of the caption, then the sort and filter
// arrows. A row field with values to filter and a caption of 60 pixels needs 60 + 12 + 10 + 14 =
// 96.
int PivotGrid::buttonWidth(int field) const {
    const olap::PivotField& f = engine_->Field(field);
    int w = layout_->meter.width(toQt(f.caption), false) + 2 * 6;
    if (f.area == Area::Row || f.area == Area::Column) w += kSortGlyph;
    if (f.area != Area::Data && f.dataField != olap::kUnboundField) w += kFilterGlyph;
    return w;
}

// The one place that turns a stale layout into a current one; it costs a single test when nothing
// has changed. Methods that read layout_ directly depend on a caller having come through here.
void PivotGrid::ensureLayout() {
    if (!dirty_) return;
    // Cleared before the work and not after it, because fitWidths() below may set it again and
    // that request must survive. fitWidths() asks the engine for the result directly, so it does
    // not come back into this method.
    dirty_ = false;
    const olap::PivotResult& r = engine_->Result();
    Layout& L = *layout_;
    const QFontMetrics fm = fontMetrics();
    // Must come before the fitting, which measures with this meter. It is made again only for a
    // new font because of the many measurements it takes.
    if (!L.meterValid || L.meterFont != font()) {
        L.meter = TextMeter(font());
        L.meterFont = font();
        L.meterValid = true;
    }
    // Fitting comes before the widths are copied below, so the new widths count in this same pass.
    // With false the fields only grow, which keeps widths the user has made larger.
    if (refit_) {
        refit_ = false;
        fitWidths(false);
    }
    L.rowHeight = fm.height() + 6;
    L.buttonHeight = fm.height() + 8;
    L.rowFields = r.Fields(Axis::Rows);
    L.columnFields = r.Fields(Axis::Columns);
    L.dataFields = r.DataFields();
    L.rows = static_cast<int>(r.Lines(Axis::Rows).size());
    L.columnLines = static_cast<int>(r.Lines(Axis::Columns).size());

    L.rowWidths.clear();
    for (int f : L.rowFields) L.rowWidths.push_back(fieldWidth(f));
    // Without row fields one header column remains, for the label of the grand total line.
    if (L.rowWidths.empty()) L.rowWidths.push_back(kDefaultFieldWidth);
    L.rowHeaderWidth = 0;
    for (int w : L.rowWidths) L.rowHeaderWidth += w;

    L.dataWidths.clear();
    L.dataOffsets.clear();
    L.stride = 0;
    for (int f : L.dataFields) {
        L.dataOffsets.push_back(L.stride);
        L.dataWidths.push_back(fieldWidth(f));
        L.stride += L.dataWidths.back();
    }
    // With no data field there is nothing to show in a column line, so columnCount() and the
    // scroll range become 0.
    if (L.dataFields.empty()) L.columnLines = 0;

    L.columnLevels = static_cast<int>(L.columnFields.size());
    // Two column fields with data fields give three header rows; with neither there is still one,
    // where the row field buttons stand.
    L.headerRows = std::max(1, L.columnLevels + (L.dataFields.empty() ? 0 : 1));
    // The bands come first: they set bodyTop, from which updateScrollBars() works out how many
    // rows fit.
    layoutBands();
    updateScrollBars();
}

// Field buttons: the filter band flows over as many lines as it needs; the data and column buttons share
// one line above the column headers; the row buttons stand over the row header columns.
void PivotGrid::layoutBands() {
    Layout& L = *layout_;
    L.buttons.clear();
    // Bands are laid out for at least 200 pixels, even in a narrower viewport.
    const int width = std::max(viewport()->width(), 200);
    const int bh = L.buttonHeight;
    int y = 0;
    if (filterFieldsVisible_) {
        int x = kPad, line = kPad;
        for (int f : engine_->AreaFields(Area::Filter)) {
            const int w = buttonWidth(f);
            // Asking for x > kPad keeps an overlong button on the line it opens instead of leaving
            // that line empty. At a width of 200, a button of 100 starts at 4 and the next would
            // start at 108; if it is 90 wide it ends at 198, past 196, and moves down.
            if (x > kPad && x + w > width - kPad) {
                x = kPad;
                line += bh + kPad;
            }
            L.buttons.push_back({f, Area::Filter, QRect(x, line, w, bh), {}});
            x += w + kPad;
        }
        // Without filter fields the band is still one button high, so there is a place to drop a
        // field on.
        L.filterBand = QRect(0, 0, width, line + bh + kPad);
        // QRect::bottom() is the last pixel inside the rectangle, hence the 1.
        y = L.filterBand.bottom() + 1;
    } else {
        L.filterBand = QRect();
    }
    // data and column field buttons
    const int zoneHeight = bh + 2 * kPad;
    int x = kPad;
    for (int f : L.dataFields) {
        const int w = buttonWidth(f);
        L.buttons.push_back({f, Area::Data, QRect(x, y + kPad, w, bh), {}});
        x += w + kPad;
    }
    const int dataEnd = std::max(x, 120);
    // The column buttons start no further left than the column headers under them. With dataEnd at
    // 120 and row headers 200 wide they start at 200; with row headers 100 wide they start at 124,
    // clear of the data buttons.
    const int columnStart = std::max(dataEnd + kPad, L.rowHeaderWidth);
    L.dataZone = QRect(0, y, columnStart, zoneHeight);
    x = columnStart + kPad;
    for (int f : L.columnFields) {
        const int w = buttonWidth(f);
        L.buttons.push_back({f, Area::Column, QRect(x, y + kPad, w, bh), {}});
        x += w + kPad;
    }
    L.columnZone = QRect(columnStart, y, std::max(width - columnStart, 120), zoneHeight);
    L.headerTop = y + zoneHeight;
    L.bodyTop = L.headerTop + L.headerRows * L.rowHeight;
    // row field buttons in the last header row, each as wide as its column
    L.rowZone = QRect(0, L.headerTop, L.rowHeaderWidth, L.headerRows * L.rowHeight);
    x = 0;
    for (size_t i = 0; i < L.rowFields.size(); ++i) {
        const int w = L.rowWidths[i];
        // Inset by a pixel on each side; fitWidths() adds these 2 pixels to what the button needs.
        L.buttons.push_back({L.rowFields[i], Area::Row, QRect(x + 1, L.bodyTop - L.rowHeight + 1, w - 2, L.rowHeight - 2), {}});
        x += w;
    }
    for (Button& b : L.buttons) {
        const olap::PivotField& f = engine_->Field(b.field);
        // The arrow takes the last 14 pixels of the button. As right() is inclusive, a button from
        // 10 to 109 has its arrow from 96 to 109. Fields left out here keep an empty rectangle,
        // which paintButton() reads as no arrow.
        if (b.area != Area::Data && f.dataField != olap::kUnboundField)
            b.filter = QRect(b.rect.right() - kFilterGlyph + 1, b.rect.top(), kFilterGlyph, b.rect.height());
    }
}

// Counts whole rows: 400 pixels under the headers at 22 per row make 18, with 4 pixels of a
// nineteenth showing. The painting methods therefore go one row further than this.
int PivotGrid::visibleRowCount() const {
    const Layout& L = *layout_;
    return std::max(0, (viewport()->height() - L.bodyTop) / std::max(1, L.rowHeight));
}

// The vertical bar counts rows and the horizontal one counts pixels, and the geometry code has to
// treat their values accordingly. With 50 rows and 18 in view the vertical range is 0 to 32.
void PivotGrid::updateScrollBars() {
    const Layout& L = *layout_;
    const int shown = visibleRowCount();
    verticalScrollBar()->setRange(0, std::max(0, L.rows - shown));
    verticalScrollBar()->setPageStep(std::max(1, shown));
    verticalScrollBar()->setSingleStep(1);
    // Computed in 64 bits, as many column lines times a wide stride can pass the range of int; the
    // result is then clamped to what a scroll bar takes.
    const long long total = static_cast<long long>(L.columnLines) * L.stride;
    const int room = std::max(0, viewport()->width() - L.rowHeaderWidth);
    horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(total - room, 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(std::max(1, room));
    horizontalScrollBar()->setSingleStep(20);
}

void PivotGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Band wrapping and scroll ranges depend on the viewport's size. They are worked out at the
    // next paint or query, so a run of resize events costs one layout per paint.
    dirty_ = true;
}

// The headers and button bands stay in place while the cells scroll, so the viewport is painted
// anew and not shifted.
void PivotGrid::scrollContentsBy(int, int) { viewport()->update(); }

bool PivotGrid::viewportEvent(QEvent* event) {
    // A font or style change alters the text widths as well as the row height, so the fields are
    // fitted again too.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) dirty_ = refit_ = true;
    if (event->type() == QEvent::ToolTip) {
        // the full text of a field button or a header label that is cut short
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ensureLayout() comes first so that the meter holds the current font. Unlike the automatic
// fitting, this can also make fields narrower.
void PivotGrid::ApplyBestFit() {
    ensureLayout();
    fitWidths(true);
    // fields not shown at present are fitted to their captions
    for (int f = 0; f < engine_->FieldCount(); ++f) {
        const olap::PivotField& field = engine_->Field(f);
        // A width of 0 means none has been set. Fields that fitWidths() has just given a width are
        // passed over here.
        if (field.width == 0) engine_->SetWidth(f, std::max(buttonWidth(f), field.minWidth));
    }
    dirty_ = true;
    viewport()->update();
}

// The widths every text of the result needs in the font it is drawn with: the data cells (totals bold),
// the data captions, the row labels (totals bold across the levels they span) and the column labels
// within one column line. Every group is taken as expanded, so that expanding or collapsing later never
// shows a cut text. bestFit sets the widths to what the texts need (at least the minimum and the data
// header width); otherwise the widths only grow.
void PivotGrid::fitWidths(bool bestFit) {
    const olap::PivotResult& r = engine_->Result();
    const TextMeter& m = layout_->meter;
    const std::vector<int>& rowFields = r.Fields(Axis::Rows);
    const std::vector<int>& dataFields = r.DataFields();
    const std::vector<PivotLine> rows = r.LinesExpanded(Axis::Rows);
    const std::vector<PivotLine> cols = r.LinesExpanded(Axis::Columns);
    // A data field 120 wide that needs 90 becomes 90 with bestFit and stays at 120 without it.
    // SetWidth() is called only for a real change.
    auto fit = [&](int field, int need) {
        const olap::PivotField& f = engine_->Field(field);
        const int floor = std::max(f.minWidth, f.area == Area::Data ? kDataHeaderWidth : 0);
        const int width = bestFit || f.width <= 0 ? std::max(need, floor) : std::max(need, f.width);
        if (width != f.width) engine_->SetWidth(field, width);
    };

    // Row levels: each group's label with its +/- box, the row field's button above.
    std::vector<int> rowNeed(rowFields.size(), 0);
    // The 2 pixels are the inset that layoutBands() leaves around a row field's button.
    for (size_t level = 0; level < rowFields.size(); ++level) rowNeed[level] = buttonWidth(rowFields[level]) + 2;
    const int labelPad = 2 * kPad, boxPad = kBox + kPad;
    // Node 0 stands for the grand total and has no label at a level; the real groups start at 1.
    for (int node = 1; node < r.NodeCount(Axis::Rows); ++node) {
        const olap::PivotNode& n = r.Node(Axis::Rows, node);
        if (n.level < 0 || n.level >= static_cast<int>(rowNeed.size())) continue;
        const int need = m.width(r.NodeText(Axis::Rows, node), false) + labelPad + (n.childCount > 0 ? boxPad : 0);
        // The limit applies to the label, not to the button's width that rowNeed started with, so
        // the field's caption is not cut by it.
        rowNeed[static_cast<size_t>(n.level)] = std::max(rowNeed[static_cast<size_t>(n.level)], std::min(need, kMaxLabelWidth));
    }
    // A total's label ("<value> Итог", "Общий итог") spans its own level and the deeper ones: the last of
    // them takes what is missing.
    if (!rowNeed.empty()) {
        // With levels of 100 and 80 pixels, a total at level 0 that needs 210 finds 180, and the
        // last level grows by 30 to 110.
        auto spanFits = [&](int level, int need) {
            int room = 0;
            for (size_t l = static_cast<size_t>(level); l < rowNeed.size(); ++l) room += rowNeed[l];
            if (room < need) rowNeed.back() += need - room;
        };
        // A second pass over the nodes, because the room a total finds is known only after each
        // level has its own need.
        for (int node = 1; node < r.NodeCount(Axis::Rows); ++node) {
            const olap::PivotNode& n = r.Node(Axis::Rows, node);
            if (n.childCount == 0 || n.level < 0) continue;
            const std::string label = r.LineLabel(Axis::Rows, PivotLine{node, LineKind::Total}, n.level);
            spanFits(n.level, std::min(m.width(label, true) + labelPad, kMaxLabelWidth));
        }
        // The grand total spans from level 0, and its label is not held to kMaxLabelWidth.
        spanFits(0, m.width(r.LineLabel(Axis::Rows, PivotLine{0, LineKind::GrandTotal}, 0), true) + labelPad);
        for (size_t level = 0; level < rowFields.size(); ++level) fit(rowFields[level], rowNeed[level]);
    }
    if (dataFields.empty()) return;

    // Data positions: the caption above them and every cell's text.
    std::vector<int> dataNeed(dataFields.size(), 0);
    for (size_t p = 0; p < dataFields.size(); ++p)
        dataNeed[p] = m.width(toQt(r.Field(dataFields[p]).caption), false) + 2 * kPad;
    // The grid's shared buffer is refilled for each cell, which saves making a vector for every
    // one of them.
    std::vector<std::string>& texts = texts_;
    for (const PivotLine& row : rows)
        for (const PivotLine& col : cols) {
            r.CellTexts(row.node, col.node, texts);
            // The same test as in paintCells(). If the two differed, bold totals could be measured
            // as normal text and come out as "###".
            const bool bold = row.kind != LineKind::Value || col.kind != LineKind::Value;
            for (size_t p = 0; p < dataFields.size(); ++p)
                if (!texts[p].empty()) dataNeed[p] = std::max(dataNeed[p], m.width(texts[p], bold) + 2 * kPad);
        }
    // A column line holds the labels of its groups: what they lack is shared by its data positions.
    int columnNeed = 0;
    // Labels of all levels are measured against a single column line, since a group may be shown
    // in just one.
    for (int node = 1; node < r.NodeCount(Axis::Columns); ++node) {
        const olap::PivotNode& n = r.Node(Axis::Columns, node);
        columnNeed = std::max(columnNeed, m.width(r.NodeText(Axis::Columns, node), false) + labelPad +
                                              (n.childCount > 0 ? boxPad : 0));
        // A group with subgroups can also appear as a total line, whose label is bold and is
        // measured as such.
        if (n.childCount > 0)
            columnNeed = std::max(columnNeed, m.width(r.LineLabel(Axis::Columns, PivotLine{node, LineKind::Total}, n.level), true) +
                                                  labelPad);
    }
    if (!r.Fields(Axis::Columns).empty())
        columnNeed = std::max(columnNeed, m.width(r.LineLabel(Axis::Columns, PivotLine{0, LineKind::GrandTotal}, 0), true) +
                                              labelPad);
    for (size_t p = 0; p < dataFields.size(); ++p) {
        const olap::PivotField& f = engine_->Field(dataFields[p]);
        const int floor = std::max(f.minWidth, kDataHeaderWidth);
        // The widths the fields will keep anyway are counted in before the shortage is worked out;
        // otherwise more would be added than is missing.
        dataNeed[p] = std::max(dataNeed[p], bestFit || f.width <= 0 ? floor : f.width);
    }
    int stride = 0;
    for (int need : dataNeed) stride += need;
    // Hands the missing pixels out one at a time in turn: needs of 80 and 80 under a label of 165
    // become 83 and 82. The list is not empty here, so the remainder is defined.
    for (size_t p = 0; stride < columnNeed; p = (p + 1) % dataNeed.size(), ++stride) ++dataNeed[p];
    for (size_t p = 0; p < dataFields.size(); ++p) fit(dataFields[p], dataNeed[p]);
    // The geometry still rests on the old widths and has to be computed again.
    dirty_ = true;
}

// ---- the grid as shown ----

int PivotGrid::rowCount() {
    ensureLayout();
    return layout_->rows;
}
// Each column line holds one column per data field, so 4 lines with 2 data fields make 8 columns.
int PivotGrid::columnCount() {
    ensureLayout();
    return layout_->columnLines * static_cast<int>(layout_->dataFields.size());
}
int PivotGrid::dataFieldCount() {
    ensureLayout();
    return static_cast<int>(layout_->dataFields.size());
}
// at() throws for a row outside the result; the public queries check the range before they call
// this.
PivotLine PivotGrid::rowLine(int row) {
    const auto& lines = result().Lines(Axis::Rows);
    return lines.at(static_cast<size_t>(row));
}
PivotLine PivotGrid::columnLine(int column) {
    const int n = std::max(1, dataFieldCount());
    const auto& lines = result().Lines(Axis::Columns);
    return lines.at(static_cast<size_t>(column / n));
}
int PivotGrid::dataPosition(int column) { return column % std::max(1, dataFieldCount()); }

// Cells outside the grid give an empty text. CellTexts() fills in the texts of all data positions
// at once, and the column's own is picked from them.
QString PivotGrid::cellText(int row, int column) {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return {};
    const olap::PivotResult& r = result();
    r.CellTexts(rowLine(row).node, columnLine(column).node, texts_);
    return toQt(texts_[static_cast<size_t>(dataPosition(column))]);
}

double PivotGrid::cellValue(int row, int column) {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return 0;
    const olap::PivotResult& r = result();
    const int pos = dataPosition(column);
    const olap::PivotField& f = r.Field(r.DataFields()[static_cast<size_t>(pos)]);
    const int rowNode = rowLine(row).node, colNode = columnLine(column).node;
    // A bound field has a numeric value in the result. An unbound one is read back from its
    // display text, so its number is only as exact as what is shown: "18,9%" gives 18.9.
    if (f.dataField != olap::kUnboundField) return r.Value(pos, rowNode, colNode);
    r.CellTexts(rowNode, colNode, texts_);
    return textNumber(texts_[static_cast<size_t>(pos)]);
}

QString PivotGrid::rowHeaderText(int row) {
    if (row < 0 || row >= rowCount()) return {};
    const olap::PivotResult& r = result();
    const PivotLine line = rowLine(row);
    QStringList parts;
    // At least one level is asked for, so that the grand total keeps its label when there are no
    // row fields.
    const int levels = std::max<int>(1, static_cast<int>(r.Fields(Axis::Rows).size()));
    for (int level = 0; level < levels; ++level) {
        const std::string label = r.LineLabel(Axis::Rows, line, level);
        if (!label.empty()) parts << toQt(label);
    }
    return parts.join(QStringLiteral(" / "));
}

// The path of the column's groups, outermost first, with the data field's caption at the end.
// Without column fields the caption is all there is.
QString PivotGrid::columnHeaderText(int column) {
    if (column < 0 || column >= columnCount()) return {};
    const olap::PivotResult& r = result();
    const PivotLine line = columnLine(column);
    QStringList parts;
    const int levels = static_cast<int>(r.Fields(Axis::Columns).size());
    for (int level = 0; level < levels; ++level) {
        const std::string label = r.LineLabel(Axis::Columns, line, level);
        if (!label.empty()) parts << toQt(label);
    }
    parts << toQt(r.Field(r.DataFields()[static_cast<size_t>(dataPosition(column))]).caption);
    return parts.join(QStringLiteral(" / "));
}

QString PivotGrid::rowLabel(int row) {
    if (row < 0 || row >= rowCount()) return {};
    const olap::PivotResult& r = result();
    const PivotLine line = rowLine(row);
    // The label is asked for at the line's own level. The grand total is labelled at level 0, and
    // the lower bound guards against a node whose level is negative.
    const int level = line.kind == LineKind::GrandTotal ? 0 : std::max(0, r.Node(Axis::Rows, line.node).level);
    return toQt(r.LineLabel(Axis::Rows, line, level));
}

// Like rowLabel(), but with the data field's caption added, because several columns can share one
// group. Without column fields the caption alone identifies the column.
QString PivotGrid::columnLabel(int column) {
    if (column < 0 || column >= columnCount()) return {};
    const olap::PivotResult& r = result();
    const QString caption = toQt(r.Field(r.DataFields()[static_cast<size_t>(dataPosition(column))]).caption);
    if (r.Fields(Axis::Columns).empty()) return caption;
    const PivotLine line = columnLine(column);
    const int level = line.kind == LineKind::GrandTotal ? 0 : std::max(0, r.Node(Axis::Columns, line.node).level);
    return toQt(r.LineLabel(Axis::Columns, line, level)) + QStringLiteral(" / ") + caption;
}

// False for unbound fields and for fields shown as percentages, and also for a column outside the
// grid. The chart uses it to leave such columns out.
bool PivotGrid::showsSums(int column) {
    if (column < 0 || column >= columnCount()) return false;
    const olap::PivotResult& r = result();
    const olap::PivotField& f = r.Field(r.DataFields()[static_cast<size_t>(dataPosition(column))]);
    return f.dataField != olap::kUnboundField && !f.percentText;
}

// Makes the header cells for a range of lines, level by level. For the rows A and B inside the
// open group G, then G's total, then the grand total, level 0 gives G over two lines, the total
// and the grand total, the last two reaching across both levels; level 1 gives A and B.
std::vector<HeaderCell> PivotGrid::headerCells(Axis axis, int first, int last) {
    std::vector<HeaderCell> cells;
    const olap::PivotResult& r = result();
    const auto& lines = r.Lines(axis);
    const int levels = static_cast<int>(r.Fields(axis).size());
    // Callers may ask beyond the last line, for instance for a partly visible row, so the range is
    // cut to the lines that exist.
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(lines.size()) - 1);
    if (first > last) return cells;
    if (axis == Axis::Columns && levels == 0) return cells;  // the data captions stand for the only column
    // Without fields on the row axis there is still one level to draw, for the grand total.
    const int drawn = std::max(1, levels);
    for (int level = 0; level < drawn; ++level) {
        int runNode = -1;  // the group whose run of lines is open at this level
        for (int i = first; i <= last; ++i) {
            const PivotLine& line = lines[static_cast<size_t>(i)];
            if (line.kind == LineKind::GrandTotal) {
                runNode = -1;
                // Made once at level 0 with a span of all levels; the deeper levels pass over this
                // line.
                if (level == 0) cells.push_back({i, i, 0, drawn, 0, LineKind::GrandTotal, false, false, false});
                continue;
            }
            const olap::PivotNode& own = r.Node(axis, line.node);
            // The line's own cell already reaches across this level, so nothing is added here.
            if (level > own.level) {
                runNode = -1;
                continue;
            }
            if (level == own.level) {
                runNode = -1;
                // The cell extends from its own level to the innermost one, as a collapsed group
                // or a total has nothing deeper to show beside it.
                HeaderCell c{i, i, level, drawn - level, line.node, line.kind, false, false, false};
                // A value line whose node has children is a collapsed group, so its box offers to
                // expand it.
                c.expandable = line.kind == LineKind::Value && own.childCount > 0;
                c.expanded = false;
                cells.push_back(c);
                continue;
            }
            int node = line.node;
            while (r.Node(axis, node).level > level) node = r.Node(axis, node).parent;
            // back() is the cell of this run, because the branches that add another cell reset
            // runNode. A run is cut to the requested range: its first line is the first one asked
            // for, not necessarily the start of the group.
            if (node == runNode) {
                cells.back().last = i;
                continue;
            }
            runNode = node;
            HeaderCell c{i, i, level, 1, node, LineKind::Value, true, true, true};
            cells.push_back(c);
        }
    }
    return cells;
}

// The rectangle is in viewport coordinates and may reach outside the visible part. With bodyTop
// 100, rows of 22 pixels and the view starting at row 10, a cell whose first line is 12 starts at
// y = 144.
QRect PivotGrid::headerCellRect(Axis axis, const HeaderCell& c) const {
    const Layout& L = *layout_;
    if (axis == Axis::Rows) {
        int x = 0;
        for (int l = 0; l < c.level; ++l) x += L.rowWidths[static_cast<size_t>(l)];
        int w = 0;
        // The level count is also held to rowWidths, so a span cannot read past its end.
        for (int l = c.level; l < c.level + c.span && l < static_cast<int>(L.rowWidths.size()); ++l)
            w += L.rowWidths[static_cast<size_t>(l)];
        const int top = verticalScrollBar()->value();
        return QRect(x, L.bodyTop + (c.first - top) * L.rowHeight, w, (c.last - c.first + 1) * L.rowHeight);
    }
    // Columns scroll by pixels, so the bar's value is subtracted as it is; for rows above it
    // counts lines and is multiplied by the row height.
    const int x = L.rowHeaderWidth + c.first * L.stride - horizontalScrollBar()->value();
    return QRect(x, L.headerTop + c.level * L.rowHeight, (c.last - c.first + 1) * L.stride, c.span * L.rowHeight);
}

// A total has a label of its own, asked for at its level, while a value cell shows the text of its
// group.
QString PivotGrid::headerCellLabel(Axis axis, const HeaderCell& c) {
    const olap::PivotResult& r = result();
    if (c.kind == LineKind::GrandTotal) return toQt(r.LineLabel(axis, PivotLine{0, LineKind::GrandTotal}, 0));
    if (c.kind == LineKind::Total) return toQt(r.LineLabel(axis, PivotLine{c.node, LineKind::Total}, c.level));
    return toQt(r.NodeText(axis, c.node));
}

// ---- selection ----

void PivotGrid::selectCells(const QRect& cells, SelectMode mode) {
    const QRect bounds(0, 0, columnCount(), rowCount());
    const QRect rect = cells.normalized().intersected(bounds);
    if (mode == SelectMode::Replace) selection_.clear();
    // Extending replaces the latest rectangle and leaves the earlier ones. A drag after a
    // Ctrl+click thus reshapes the new block without losing the others.
    if (mode == SelectMode::Extend && !selection_.empty()) selection_.pop_back();
    // Rectangles are stored after being cut to the grid, and empty ones are not stored, so code
    // that walks the selection finds existing cells.
    if (!rect.isEmpty()) selection_.push_back(rect);
    emit selectionChanged();
    viewport()->update();
}

void PivotGrid::selectAll() { selectCells(QRect(0, 0, columnCount(), rowCount())); }

void PivotGrid::clearSelection() {
    if (selection_.empty()) return;
    selection_.clear();
    emit selectionChanged();
    viewport()->update();
}

// A cell counts as selected if one rectangle holds it. QRect takes x first, so the column goes
// before the row.
bool PivotGrid::isSelected(int row, int column) const {
    for (const QRect& r : selection_)
        if (r.contains(column, row)) return true;
    return false;
}

// Rectangles may overlap, so the cells are sorted by row and column and the repeated ones dropped;
// unique() needs the sorting to see them side by side.
std::vector<GridCell> PivotGrid::selectedCells() const {
    std::vector<GridCell> cells;
    for (const QRect& r : selection_)
        for (int row = r.top(); row <= r.bottom(); ++row)
            for (int col = r.left(); col <= r.right(); ++col) cells.push_back({row, col});
    std::sort(cells.begin(), cells.end(),
              [](const GridCell& a, const GridCell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

QString PivotGrid::selectionText() {
    if (selection_.empty()) return {};
    // the rectangle that holds every selected cell, with its headers
    QRect box = selection_.front();
    // Cells (0,0) and (2,3) selected apart give rows 0 to 2 and columns 0 to 3, so the copied
    // block also includes the unselected cells between them.
    for (const QRect& r : selection_) box = box.united(r);
    return QString::fromStdString(U(olap::CopySelection(result(), box.top(), box.bottom(), box.left(), box.right())));
}

void PivotGrid::copySelection() {
    // With nothing selected the text is empty and the clipboard keeps what it had.
    const QString text = selectionText();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

// ---- actions ----

void PivotGrid::moveField(int field, Area area, int visibleIndex) {
    // visibleIndex counts visible fields, while the engine places a field among all fields of the
    // area. If the area holds A, a hidden H, B and C, visible index 1 means before B, which is
    // position 2 in the whole list. The moved field is taken out of both lists first.
    std::vector<int> shown = engine_->AreaFields(area, true);
    shown.erase(std::remove(shown.begin(), shown.end(), field), shown.end());
    int target = -1;  // last
    if (visibleIndex >= 0 && visibleIndex < static_cast<int>(shown.size())) {
        std::vector<int> all = engine_->AreaFields(area, false);
        all.erase(std::remove(all.begin(), all.end(), field), all.end());
        const int before = shown[static_cast<size_t>(visibleIndex)];
        target = static_cast<int>(std::find(all.begin(), all.end(), before) - all.begin());
    }
    engine_->MoveField(field, area, target);
}

// An order other than ascending becomes ascending, so repeated clicks alternate between the two.
void PivotGrid::toggleSort(int field) {
    const olap::PivotField& f = engine_->Field(field);
    engine_->SetSortOrder(field, f.sortOrder == olap::SortOrder::Ascending ? olap::SortOrder::Descending
                                                                           : olap::SortOrder::Ascending);
}

void PivotGrid::toggleGroup(Axis axis, int node) {
    const olap::PivotResult& r = result();
    // Node 0 is the grand total, which cannot be collapsed. Numbers outside the result and groups
    // without children are ignored as well.
    if (node <= 0 || node >= r.NodeCount(axis)) return;
    const olap::PivotNode& n = r.Node(axis, node);
    if (n.childCount == 0) return;
    onlyExpanding([&] { engine_->SetExpanded(axis, node, !n.expanded); });
}

void PivotGrid::expandAll() {
    onlyExpanding([this] { engine_->ExpandAll(); });
}
void PivotGrid::collapseAll() {
    onlyExpanding([this] { engine_->CollapseAll(); });
}

// The engine calls onEngineChanged() within the change, which then sees expanding_ and asks for no
// new fitting. None is needed, since fitWidths() measures all groups as if expanded. Changes that
// can bring new texts must not go through here.
void PivotGrid::onlyExpanding(const std::function<void()>& change) {
    expanding_ = true;
    change();
    expanding_ = false;
}
void PivotGrid::setFieldVisible(int field, bool visible) { engine_->SetVisible(field, visible); }

// One drop-down is open at a time; an earlier one is closed first.
FilterPopup* PivotGrid::showFilterPopup(int field) {
    if (popup_) popup_->close();
    auto* popup = new FilterPopup(*engine_, field, this);
    popup_ = popup;
    // An older popup may be destroyed after a newer one has taken its place, so popup_ is cleared
    // only if it still names the one that is going.
    connect(popup, &QObject::destroyed, this, [this, popup] {
        if (popup_ == popup) popup_ = nullptr;
    });
    const QRect button = fieldButtonRect(field);
    // A field without a button on show gets its drop-down at the viewport's top left corner.
    const QPoint at = viewport()->mapToGlobal(button.isEmpty() ? QPoint(0, 0) : button.bottomLeft());
    popup->move(at);
    popup->show();
    return popup;
}

// Returns the dialog unshown; the caller opens it and decides when it is deleted. Changes reach
// the engine only when the dialog is accepted.
QDialog* PivotGrid::createFieldListDialog() {
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Список полей"));
    dialog->setObjectName(QStringLiteral("PivotFieldList"));
    auto* box = new QVBoxLayout(dialog);
    auto* list = new QListWidget(dialog);
    for (int f = 0; f < engine_->FieldCount(); ++f) {
        auto* item = new QListWidgetItem(toQt(engine_->Field(f).caption), list);
        // The field's number travels with its item, so the handler below does not depend on the
        // order of the list.
        item->setData(Qt::UserRole, f);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(engine_->Field(f).visible ? Qt::Checked : Qt::Unchecked);
    }
    box->addWidget(list);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    box->addWidget(buttons);
    connect(dialog, &QDialog::accepted, this, [this, list] {
        // The bracket joins the visibility changes into one update of the engine, and fields whose
        // mark has not changed are not touched.
        engine_->BeginUpdate();
        for (int i = 0; i < list->count(); ++i) {
            const int f = list->item(i)->data(Qt::UserRole).toInt();
            const bool on = list->item(i)->checkState() == Qt::Checked;
            if (engine_->Field(f).visible != on) engine_->SetVisible(f, on);
        }
        engine_->EndUpdate();
    });
    dialog->resize(300, 500);
    return dialog;
}

// Returns nullptr for a cell outside the grid, during a fill, or without records, so callers have
// to check. The title joins the row's and the column's path with " | ".
QDialog* PivotGrid::createRecordsDialog(int row, int column) {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
    // while a fill is under way the result still counts the old records
    if (engine_->Data().ControlsDisabled()) return nullptr;
    const olap::PivotResult& r = result();
    const int rowNode = rowLine(row).node, colNode = columnLine(column).node;
    if (!r.HasRecords(rowNode, colNode)) return nullptr;
    QString title = rowHeaderText(row);
    const QString colTitle = columnHeaderText(column);
    if (!colTitle.isEmpty()) title += QStringLiteral(" | ") + colTitle;
    return new RecordsDialog(*engine_, r.Records(rowNode, colNode), title, this);
}

// ---- geometry ----

QRect PivotGrid::fieldButtonRect(int field) {
    ensureLayout();
    // A field has a button only while it stands in an area that is on show; otherwise the result
    // is an empty rectangle.
    for (const Button& b : layout_->buttons)
        if (b.field == field) return b.rect;
    return {};
}

// Gives the cell's place in the viewport, or an empty rectangle when no part of it is in view. A
// partly hidden cell comes back whole, not cut to the visible part.
QRect PivotGrid::cellRect(int row, int column) {
    ensureLayout();
    const Layout& L = *layout_;
    const int n = static_cast<int>(L.dataFields.size());
    if (n == 0 || row < 0 || column < 0 || row >= L.rows || column >= columnCount()) return {};
    const int top = verticalScrollBar()->value();
    // The added 1 admits the row that is only partly visible at the bottom.
    if (row < top || row >= top + visibleRowCount() + 1) return {};
    const int x = L.rowHeaderWidth + (column / n) * L.stride + L.dataOffsets[static_cast<size_t>(column % n)] -
                  horizontalScrollBar()->value();
    const QRect rect(x, L.bodyTop + (row - top) * L.rowHeight, L.dataWidths[static_cast<size_t>(column % n)],
                     L.rowHeight);
    const QRect body(L.rowHeaderWidth, L.bodyTop, viewport()->width() - L.rowHeaderWidth,
                     viewport()->height() - L.bodyTop);
    return rect.intersects(body) ? rect : QRect();
}

// Asking headerCells() for a single line cuts a longer run to that line, so the rectangle starts
// there. The offsets are those with which paintHeaders() draws the box and have to change together
// with them; at a row height of 22 the box starts 6 pixels down.
QRect PivotGrid::expandBoxRect(Axis axis, int line, int node) {
    ensureLayout();
    for (const HeaderCell& c : headerCells(axis, line, line)) {
        if (c.node != node || !c.expandable) continue;
        QRect rect = headerCellRect(axis, c);
        if (axis == Axis::Rows) rect.setTop(std::max(rect.top(), layout_->bodyTop));
        else rect.setLeft(std::max(rect.left(), layout_->rowHeaderWidth));
        return QRect(rect.left() + kPad, rect.top() + (layout_->rowHeight - kBox) / 2, kBox, kBox);
    }
    return {};
}

// Scrolls no further than needed to show the whole cell. With 18 rows in view from row 0, row 20
// moves the view to 20 - 18 + 1 = 3.
void PivotGrid::scrollToCell(int row, int column) {
    ensureLayout();
    const Layout& L = *layout_;
    QScrollBar* v = verticalScrollBar();
    const int shown = std::max(1, visibleRowCount());
    if (row < v->value()) v->setValue(row);
    else if (row >= v->value() + shown) v->setValue(row - shown + 1);
    const int n = std::max<int>(1, static_cast<int>(L.dataFields.size()));
    // Without data fields there are no offsets to look up, so the horizontal part is left out.
    if (L.dataFields.empty()) return;
    QScrollBar* h = horizontalScrollBar();
    const int x = (column / n) * L.stride + L.dataOffsets[static_cast<size_t>(column % n)];
    const int w = L.dataWidths[static_cast<size_t>(column % n)];
    const int room = viewport()->width() - L.rowHeaderWidth;
    if (x < h->value()) h->setValue(x);
    else if (x + w > h->value() + room) h->setValue(x + w - room);
}

// ---- painting ----

void PivotGrid::paintButton(QPainter& p, const Button& b) const {
    const QPalette& pal = palette();
    const olap::PivotField& f = engine_->Field(b.field);
    const bool dragged = (drag_ == Drag::Field && dragField_ == b.field);
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(dragged ? pal.brush(QPalette::Midlight) : pal.brush(QPalette::Button));
    p.drawRect(b.rect.adjusted(0, 0, -1, -1));
    // The caption's room is narrowed from the right, first by the filter arrow and then by the
    // sort arrow. buttonWidth() reserves the same amounts, so a button of that width shows its
    // caption whole.
    QRect text = b.rect.adjusted(6, 0, -6, 0);
    if (!b.filter.isEmpty()) {
        text.setRight(b.filter.left() - 2);
        // A highlighted arrow tells that the field is being filtered.
        const bool filtered = engine_->Filtered(b.field);
        const QPointF c = QRectF(b.filter).center();
        QPolygonF arrow{QPointF(c.x() - 4, c.y() - 2), QPointF(c.x() + 4, c.y() - 2), QPointF(c.x(), c.y() + 3)};
        p.setPen(Qt::NoPen);
        p.setBrush(filtered ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::ButtonText));
        p.drawPolygon(arrow);
    }
    if (b.area == Area::Row || b.area == Area::Column) {
        const QPointF c(text.right() - kSortGlyph / 2.0 + 2, b.rect.center().y() + 0.5);
        text.setRight(text.right() - kSortGlyph);
        const bool up = f.sortOrder == olap::SortOrder::Ascending;
        QPolygonF arrow = up ? QPolygonF{QPointF(c.x() - 3, c.y() + 2), QPointF(c.x() + 3, c.y() + 2), QPointF(c.x(), c.y() - 2)}
                             : QPolygonF{QPointF(c.x() - 3, c.y() - 2), QPointF(c.x() + 3, c.y() - 2), QPointF(c.x(), c.y() + 2)};
        p.setPen(Qt::NoPen);
        p.setBrush(pal.brush(QPalette::Mid));
        p.drawPolygon(arrow);
    }
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(toQt(f.caption), Qt::ElideRight, text.width()));
}

// Draws the group cells of one axis for the lines in view. The row of data captions belongs to
// paintEvent(), so the clip of the column axis ends above it.
void PivotGrid::paintHeaders(QPainter& p, Axis axis) {
    const Layout& L = *layout_;
    const QPalette& pal = palette();
    int first = 0, last = -1;
    QRect clip;
    if (axis == Axis::Rows) {
        first = verticalScrollBar()->value();
        // Goes one line past the whole rows to include a partly visible one; headerCells() cuts
        // what does not exist.
        last = first + visibleRowCount();
        clip = QRect(0, L.bodyTop, L.rowHeaderWidth, viewport()->height() - L.bodyTop);
    } else {
        // The stride divides below, and with no width there is nothing to draw.
        if (L.stride <= 0) return;
        const int hx = horizontalScrollBar()->value();
        first = hx / L.stride;
        last = (hx + viewport()->width() - L.rowHeaderWidth) / L.stride;
        clip = QRect(L.rowHeaderWidth, L.headerTop, viewport()->width() - L.rowHeaderWidth, L.columnLevels * L.rowHeight);
    }
    p.save();
    p.setClipRect(clip);
    QFont bold = font();
    bold.setBold(true);
    for (const HeaderCell& c : headerCells(axis, first, last)) {
        const QRect rect = headerCellRect(axis, c);
        p.setPen(pal.color(QPalette::Mid));
        p.setBrush(c.kind == LineKind::Value ? pal.brush(QPalette::Button) : pal.brush(QPalette::Midlight));
        // An outline drawn with a pen lies one pixel beyond the rectangle's size at the right and
        // bottom, hence the smaller rectangle.
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        // the label stays in view while its group scrolls: it is drawn at the visible part's start
        QRect label = rect.intersected(clip);
        // A group may extend over many rows, but its label takes just the first visible one and is
        // not centred over the whole height.
        if (axis == Axis::Rows) label.setHeight(std::min(label.height(), L.rowHeight));
        else label.setHeight(L.rowHeight);
        int x = label.left() + kPad;
        if (c.expandable) {
            const QRect box(x, label.top() + (L.rowHeight - kBox) / 2, kBox, kBox);
            p.setPen(pal.color(QPalette::ButtonText));
            p.setBrush(pal.brush(QPalette::Base));
            p.drawRect(box);
            const int my = box.top() + kBox / 2;
            p.drawLine(box.left() + 2, my, box.right() - 2, my);
            // The upright stroke turns the minus of an open group into the plus of a collapsed
            // one.
            if (!c.expanded) p.drawLine(box.left() + kBox / 2, box.top() + 2, box.left() + kBox / 2, box.bottom() - 2);
            x = box.right() + kPad;
        }
        p.setFont(c.kind == LineKind::Value ? font() : bold);
        p.setPen(pal.color(QPalette::ButtonText));
        const QRect text(x, label.top(), label.right() - x - kPad, L.rowHeight);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(headerCellLabel(axis, c), Qt::ElideRight, text.width()));
    }
    p.restore();
}

// A cell's text as drawn in a room of that width: a number made narrower by hand shows as "###" (its text
// is in the tooltip), never with its leading digits cut away.
QString PivotGrid::shownCellText(const std::string& text, bool bold, int room) const {
    // width() includes a pixel for rounding, which room + 1 allows for, so a column fitted exactly
    // to its text still shows it.
    if (layout_->meter.width(text, bold) <= room + 1) return toQt(text);
    // Takes that rounding pixel off again: with "#" 8 pixels wide and a room of 30, three of them
    // are shown. The lower bounds keep the divisor positive and leave at least one sign in a very
    // narrow cell.
    const int hash = std::max(1, layout_->meter.width(std::string("#"), bold) - 1);
    return QString(std::max(1, room / hash), QLatin1Char('#'));
}

void PivotGrid::paintCells(QPainter& p) {
    const Layout& L = *layout_;
    const QPalette& pal = palette();
    const int n = static_cast<int>(L.dataFields.size());
    const QRect body(L.rowHeaderWidth, L.bodyTop, viewport()->width() - L.rowHeaderWidth,
                     viewport()->height() - L.bodyTop);
    if (n == 0 || L.stride <= 0 || body.isEmpty()) return;
    // Read directly from the engine, as paintEvent() has already brought the layout up to date.
    const olap::PivotResult& r = engine_->Result();
    const auto& rows = r.Lines(Axis::Rows);
    const auto& cols = r.Lines(Axis::Columns);
    const int top = verticalScrollBar()->value();
    const int hx = horizontalScrollBar()->value();
    // Includes the partly visible row at the bottom, held to the rows that exist.
    const int lastRow = std::min(L.rows - 1, top + visibleRowCount());
    const int firstLine = hx / L.stride;
    const int lastLine = std::min(L.columnLines - 1, (hx + body.width()) / L.stride);
    QFont bold = font();
    bold.setBold(true);
    p.save();
    p.setClipRect(body);
    const QColor grid = pal.color(QPalette::Midlight);
    for (int row = top; row <= lastRow; ++row) {
        const PivotLine& rl = rows[static_cast<size_t>(row)];
        const int y = L.bodyTop + (row - top) * L.rowHeight;
        for (int line = firstLine; line <= lastLine; ++line) {
            const PivotLine& cl = cols[static_cast<size_t>(line)];
            const bool total = rl.kind != LineKind::Value || cl.kind != LineKind::Value;
            // One call gives the texts of all data positions in this column line, so it stands
            // outside the loop over them.
            r.CellTexts(rl.node, cl.node, texts_);
            const int x0 = L.rowHeaderWidth + line * L.stride - hx;
            for (int pos = 0; pos < n; ++pos) {
                const QRect cell(x0 + L.dataOffsets[static_cast<size_t>(pos)], y, L.dataWidths[static_cast<size_t>(pos)],
                                 L.rowHeight);
                const bool selected = isSelected(row, line * n + pos);
                // The selection's colour wins over the shading of totals, so selected totals can
                // be recognised.
                const QBrush back = selected ? pal.brush(QPalette::Highlight)
                                    : total  ? pal.brush(QPalette::AlternateBase)
                                             : pal.brush(QPalette::Base);
                p.fillRect(cell, back);
                p.setPen(grid);
                p.drawLine(cell.topRight(), cell.bottomRight());
                p.drawLine(cell.bottomLeft(), cell.bottomRight());
                const std::string& t = texts_[static_cast<size_t>(pos)];
                if (t.empty()) continue;
                p.setFont(total ? bold : font());
                p.setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
                // toolTipAt() works out the same room from the column width. The two must agree,
                // or a "###" could be left without its tooltip.
                const QRect room = cell.adjusted(kPad, 0, -kPad, 0);
                p.drawText(room, Qt::AlignVCenter | Qt::AlignRight, shownCellText(t, total, room.width()));
            }
        }
    }
    // The frame is drawn only while the grid has the keyboard focus. An empty result gives lastRow
    // = -1, which rules out the focus at row 0.
    if (hasFocus() && focus_.row >= top && focus_.row <= lastRow && focus_.column < L.columnLines * n) {
        const QRect f = cellRect(focus_.row, focus_.column);
        if (!f.isEmpty()) {
            p.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(f.adjusted(1, 1, -2, -2));
        }
    }
    p.restore();
}

// Paints from back to front: backgrounds, column headers, captions, row headers, cells, then the
// buttons and the dragged field. The layout is made current before the first coordinate is read.
void PivotGrid::paintEvent(QPaintEvent*) {
    ensureLayout();
    const Layout& L = *layout_;
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.brush(QPalette::Base));
    // bands of field buttons
    const QRect bands(0, 0, viewport()->width(), L.headerTop);
    p.fillRect(bands, pal.brush(QPalette::Window));
    p.setPen(pal.color(QPalette::Mid));
    if (!L.filterBand.isEmpty()) p.drawLine(L.filterBand.bottomLeft(), L.filterBand.bottomRight());
    // The text invites the user to drop a field and is left out as soon as the area has a button.
    auto hint = [&](const QRect& zone, Area area, const char* text) {
        for (const Button& b : L.buttons)
            if (b.area == area) return;
        p.setPen(pal.color(QPalette::PlaceholderText));
        p.drawText(zone.adjusted(kPad * 2, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(text));
    };
    if (!L.filterBand.isEmpty()) hint(L.filterBand, Area::Filter, "Перетащите сюда поля фильтра");
    hint(L.dataZone, Area::Data, "Поля данных");
    hint(L.columnZone, Area::Column, "Перетащите сюда поля столбцов");
    // column headers: group rows, then the data captions
    p.fillRect(QRect(0, L.headerTop, viewport()->width(), L.headerRows * L.rowHeight), pal.brush(QPalette::Window));
    paintHeaders(p, Axis::Columns);
    // Draws the captions of the data fields in the last header row, once per visible column line,
    // clipped so that they do not run over the row headers while scrolled.
    if (L.stride > 0) {
        p.save();
        p.setClipRect(QRect(L.rowHeaderWidth, L.headerTop, viewport()->width() - L.rowHeaderWidth, L.headerRows * L.rowHeight));
        const int hx = horizontalScrollBar()->value();
        const int firstLine = hx / L.stride;
        const int lastLine = std::min(L.columnLines - 1, (hx + viewport()->width()) / L.stride);
        const int y = L.bodyTop - L.rowHeight;
        for (int line = firstLine; line <= lastLine; ++line)
            for (size_t pos = 0; pos < L.dataFields.size(); ++pos) {
                const QRect rect(L.rowHeaderWidth + line * L.stride + L.dataOffsets[pos] - hx, y, L.dataWidths[pos], L.rowHeight);
                p.setPen(pal.color(QPalette::Mid));
                p.setBrush(pal.brush(QPalette::Button));
                p.drawRect(rect.adjusted(0, 0, -1, -1));
                p.setPen(pal.color(QPalette::ButtonText));
                const QRect text = rect.adjusted(kPad, 0, -kPad, 0);
                p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                           p.fontMetrics().elidedText(toQt(engine_->Field(L.dataFields[pos]).caption), Qt::ElideRight, text.width()));
            }
        p.restore();
    }
    if (L.rowFields.empty()) hint(QRect(0, L.bodyTop - L.rowHeight, L.rowHeaderWidth, L.rowHeight), Area::Row, "Поля строк");
    paintHeaders(p, Axis::Rows);
    paintCells(p);
    // The row field buttons stand inside the header rows painted above, so the buttons have to
    // come after them.
    for (const Button& b : L.buttons) paintButton(p, b);
    // dragging a field: its caption under the mouse and where it would go
    if (drag_ == Drag::Field) {
        Area area;
        int index;
        QRect indicator;
        // The bar appears only where a drop would be accepted, by the same test that
        // mouseReleaseEvent() uses.
        if (dropTarget(dragPos_, area, index, indicator)) p.fillRect(indicator, pal.brush(QPalette::Highlight));
        const QString caption = toQt(engine_->Field(dragField_).caption);
        // Shifted by 8 pixels each way so that the pointer does not cover the caption.
        QRect ghost(dragPos_ + QPoint(8, 8), QSize(fontMetrics().horizontalAdvance(caption) + 12, L.buttonHeight));
        p.setOpacity(0.75);
        p.setPen(pal.color(QPalette::Highlight));
        p.setBrush(pal.brush(QPalette::Button));
        p.drawRect(ghost);
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(ghost, Qt::AlignCenter, caption);
        p.setOpacity(1);
    }
}

// Tries the button under the point first, then the row headers, the column headers and finally the
// cells; outside them the tip is empty, which hides a tooltip still on show.
QString PivotGrid::toolTipAt(const QPoint& pos) {
    ensureLayout();
    if (const Button* b = buttonAt(pos)) return toQt(engine_->Field(b->field).caption);
    const Layout& L = *layout_;
    if (pos.x() < L.rowHeaderWidth && pos.y() >= L.bodyTop) {
        const int line = verticalScrollBar()->value() + (pos.y() - L.bodyTop) / L.rowHeight;
        // The line already settles the height, so only x has to choose the level; the cell's own
        // top is passed as y to make that part of the test hold.
        for (const HeaderCell& c : headerCells(Axis::Rows, line, line))
            if (headerCellRect(Axis::Rows, c).contains(pos.x(), headerCellRect(Axis::Rows, c).top())) return headerCellLabel(Axis::Rows, c);
        return {};
    }
    if (pos.x() >= L.rowHeaderWidth && pos.y() >= L.headerTop && pos.y() < L.bodyTop && L.stride > 0) {
        const int bx = pos.x() - L.rowHeaderWidth + horizontalScrollBar()->value();
        const int line = bx / L.stride;
        if (line >= L.columnLines) return {};
        // The last header row holds the data captions, and the group levels lie above it.
        if (pos.y() >= L.bodyTop - L.rowHeight) {
            const int inLine = bx % L.stride;
            for (size_t p = 0; p < L.dataFields.size(); ++p)
                if (inLine < L.dataOffsets[p] + L.dataWidths[p]) return toQt(engine_->Field(L.dataFields[p]).caption);
            return {};
        }
        const int level = (pos.y() - L.headerTop) / L.rowHeight;
        for (const HeaderCell& c : headerCells(Axis::Columns, line, line))
            if (level >= c.level && level < c.level + c.span) return headerCellLabel(Axis::Columns, c);
        return {};
    }
    // a cell too narrow for its number
    GridCell cell;
    if (cellAt(pos, cell)) {
        result().CellTexts(rowLine(cell.row).node, columnLine(cell.column).node, texts_);
        // Copied out of the shared buffer, which later calls may refill.
        const std::string text = texts_[static_cast<size_t>(dataPosition(cell.column))];
        const bool total = rowLine(cell.row).kind != LineKind::Value || columnLine(cell.column).kind != LineKind::Value;
        const int room = L.dataWidths[static_cast<size_t>(dataPosition(cell.column))] - 2 * kPad;
        if (!text.empty() && shownCellText(text, total, room) != toQt(text)) return toQt(text);
    }
    return {};
}

// ---- mouse ----

const PivotGrid::Button* PivotGrid::buttonAt(const QPoint& pos) const {
    // The pointer leads into the layout's list and must not be kept across anything that may lay
    // the grid out again.
    for (const Button& b : layout_->buttons)
        if (b.rect.contains(pos)) return &b;
    return nullptr;
}

// Where a field dropped at pos would go: the area, the position among its visible fields, and a bar
// that shows it.
bool PivotGrid::dropTarget(const QPoint& pos, Area& area, int& index, QRect& indicator) const {
    // Fills the three results only when it returns true. The zones are tested in order and the
    // first hit counts; the column area also takes the header rows, and the row area the whole
    // strip of row headers, as larger targets.
    const Layout& L = *layout_;
    QRect zone;
    if (!L.filterBand.isEmpty() && L.filterBand.contains(pos)) {
        area = Area::Filter;
        zone = L.filterBand;
    } else if (L.dataZone.contains(pos)) {
        area = Area::Data;
        zone = L.dataZone;
    } else if (L.columnZone.contains(pos) || QRect(L.rowHeaderWidth, L.headerTop, viewport()->width(), L.headerRows * L.rowHeight).contains(pos)) {
        area = Area::Column;
        zone = L.columnZone;
    } else if (L.rowZone.contains(pos) || QRect(0, L.bodyTop, L.rowHeaderWidth, viewport()->height()).contains(pos)) {
        area = Area::Row;
        zone = L.rowZone;
    } else {
        return false;
    }
    index = 0;
    const Button* last = nullptr;
    for (const Button& b : L.buttons) {
        if (b.area != area) continue;
        // A point lies before a button if it is left of its centre. The filter band can have
        // several lines, so there a point above the button's line also comes before it, and one
        // below the line comes after it whatever its x.
        const bool before = area == Area::Filter
                                ? (pos.y() < b.rect.top() - kPad / 2 ||
                                   (pos.y() <= b.rect.bottom() + kPad / 2 && pos.x() < b.rect.center().x()))
                                : pos.x() < b.rect.center().x();
        if (before) {
            indicator = QRect(b.rect.left() - 3, b.rect.top(), 3, b.rect.height());
            return true;
        }
        last = &b;
        ++index;
    }
    // Past the last button the bar stands at its right; an area without buttons shows it at its
    // left edge.
    if (last) indicator = QRect(last->rect.right() + 1, last->rect.top(), 3, last->rect.height());
    else indicator = QRect(zone.left() + kPad, zone.top() + kPad, 3, std::max(L.buttonHeight, zone.height() - 2 * kPad));
    return true;
}

// The header line under a point: a row line in the row header area, or a column line (and its header level)
// in the column header area; false elsewhere.
bool PivotGrid::headerLineAt(const QPoint& pos, Axis& axis, int& line, int& level) const {
    // The line is not checked against the result and may lie past its end; headerCells() returns
    // nothing for it then. The level stays -1 for rows, whose level follows from x instead.
    const Layout& L = *layout_;
    level = -1;
    if (pos.x() < L.rowHeaderWidth && pos.y() >= L.bodyTop) {
        axis = Axis::Rows;
        line = verticalScrollBar()->value() + (pos.y() - L.bodyTop) / L.rowHeight;
        return true;
    }
    if (pos.x() >= L.rowHeaderWidth && pos.y() >= L.headerTop && pos.y() < L.headerTop + L.columnLevels * L.rowHeight &&
        L.stride > 0) {
        axis = Axis::Columns;
        line = (pos.x() - L.rowHeaderWidth + horizontalScrollBar()->value()) / L.stride;
        level = (pos.y() - L.headerTop) / L.rowHeight;
        return true;
    }
    return false;
}

// One line can carry several boxes, for a group and for the groups inside it, so each expandable
// cell is tried. The box is enlarged by 3 pixels all round to make it easier to hit.
bool PivotGrid::headerBoxAt(const QPoint& pos, Axis& axis, int& node) {
    int line = -1, level = -1;
    if (!headerLineAt(pos, axis, line, level)) return false;
    for (const HeaderCell& c : headerCells(axis, line, line)) {
        if (!c.expandable) continue;
        const QRect box = expandBoxRect(axis, line, c.node).adjusted(-3, -3, 3, 3);
        if (box.contains(pos)) {
            node = c.node;
            return true;
        }
    }
    return false;
}

// The right edge of a row header column or of a data caption, where dragging changes the field's width.
bool PivotGrid::resizeEdgeAt(const QPoint& pos, int& field) const {
    const Layout& L = *layout_;
    // Only the last header row offers edges, since the row field buttons and the data captions
    // stand there.
    if (pos.y() < L.bodyTop - L.rowHeight || pos.y() >= L.bodyTop) return false;
    // The grip reaches a little into the first data column, so that the outer edge of the row
    // headers can be caught from both sides.
    if (pos.x() < L.rowHeaderWidth + kResizeGrip) {
        int x = 0;
        for (size_t i = 0; i < L.rowFields.size(); ++i) {
            x += L.rowWidths[i];
            if (std::abs(pos.x() - x) <= kResizeGrip) {
                field = L.rowFields[i];
                return true;
            }
        }
        return false;
    }
    if (L.stride <= 0) return false;
    const int bx = pos.x() - L.rowHeaderWidth + horizontalScrollBar()->value();
    const int inLine = bx % L.stride;
    for (size_t p = 0; p < L.dataFields.size(); ++p) {
        const int edge = L.dataOffsets[p] + L.dataWidths[p];
        // The right edge of the last data field is also the start of the next column line. At a
        // stride of 180, bx = 361 leaves inLine = 1, just past that edge, and still means the last
        // field. Asking for bx > stride leaves out the start of the first line, which ends no data
        // field.
        if (std::abs(inLine - edge) <= kResizeGrip || (p + 1 == L.dataFields.size() && inLine <= kResizeGrip && bx > L.stride)) {
            field = L.dataFields[p];
            return true;
        }
    }
    return false;
}

// Works on the layout as it stands. Points in the headers or past the last row or column line give
// false and leave cell unchanged.
bool PivotGrid::cellAt(const QPoint& pos, GridCell& cell) {
    const Layout& L = *layout_;
    const int n = static_cast<int>(L.dataFields.size());
    if (n == 0 || pos.x() < L.rowHeaderWidth || pos.y() < L.bodyTop) return false;
    const int row = verticalScrollBar()->value() + (pos.y() - L.bodyTop) / L.rowHeight;
    const int bx = pos.x() - L.rowHeaderWidth + horizontalScrollBar()->value();
    // With a data field present the stride is positive, because fieldWidth() starts from a
    // positive width.
    const int line = bx / L.stride;
    if (row >= L.rows || line >= L.columnLines) return false;
    const int inLine = bx % L.stride;
    int pos_ = n - 1;
    for (int i = 0; i < n; ++i)
        if (inLine < L.dataOffsets[static_cast<size_t>(i)] + L.dataWidths[static_cast<size_t>(i)]) {
            pos_ = i;
            break;
        }
    cell = {row, line * n + pos_};
    return true;
}

// The tests run from the narrowest target to the widest. The resize edge comes before the buttons
// because row field buttons fill the same header row and would otherwise hide it.
void PivotGrid::mousePressEvent(QMouseEvent* event) {
    ensureLayout();
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    pressPos_ = dragPos_ = pos;
    int field = -1;
    if (resizeEdgeAt(pos, field)) {
        drag_ = Drag::Resize;
        dragField_ = field;
        // The width at the press is kept, and the drag adds the whole distance to it.
        resizeStart_ = fieldWidth(field);
        return;
    }
    if (const Button* b = buttonAt(pos)) {
        if (b->filter.contains(pos)) {
            showFilterPopup(b->field);
            return;
        }
        // Not yet a drag: mouseMoveEvent() makes it one after enough distance, and a release
        // before that counts as a click, which sorts.
        drag_ = Drag::Pending;
        dragField_ = b->field;
        return;
    }
    Axis axis;
    int node;
    if (headerBoxAt(pos, axis, node)) {
        toggleGroup(axis, node);
        return;
    }
    GridCell cell;
    if (cellAt(pos, cell)) {
        const Qt::KeyboardModifiers mods = event->modifiers();
        // With Shift the anchor stays where it was and the block reaches from it to this cell;
        // other clicks set a new anchor, from which later extending starts.
        if (mods & Qt::ShiftModifier) {
            selectCells(QRect(QPoint(anchor_.column, anchor_.row), QPoint(cell.column, cell.row)), SelectMode::Extend);
        } else {
            anchor_ = cell;
            selectCells(QRect(cell.column, cell.row, 1, 1), (mods & Qt::ControlModifier) ? SelectMode::Add : SelectMode::Replace);
        }
        focus_ = cell;
        drag_ = Drag::Cells;
    }
}

void PivotGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    dragPos_ = pos;
    switch (drag_) {
        case Drag::None: {
            int field;
            ensureLayout();
            // The same test as at a press, so the cursor promises a resize exactly where one would
            // start.
            viewport()->setCursor(resizeEdgeAt(pos, field) ? Qt::SplitHCursor : Qt::ArrowCursor);
            break;
        }
        case Drag::Pending:
            // Small movements during a click must not turn into a drag of the field.
            if ((pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) drag_ = Drag::Field;
            viewport()->update();
            break;
        case Drag::Field: viewport()->update(); break;
        case Drag::Cells: {
            // past the edge of the cells the view follows the mouse
            const Layout& L = *layout_;
            // The view moves one step per mouse event, and the point is pulled back to the edge so
            // that cellAt() still finds a cell to extend to.
            QPoint inside = pos;
            if (pos.y() >= viewport()->height()) {
                verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
                inside.setY(viewport()->height() - 1);
            } else if (pos.y() < L.bodyTop) {
                verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
                inside.setY(L.bodyTop);
            }
            if (pos.x() >= viewport()->width()) {
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() + horizontalScrollBar()->singleStep());
                inside.setX(viewport()->width() - 1);
            } else if (pos.x() < L.rowHeaderWidth) {
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() - horizontalScrollBar()->singleStep());
                inside.setX(L.rowHeaderWidth);
            }
            GridCell cell;
            // Moves within one cell are skipped, as each selectCells() emits a signal and
            // repaints.
            if (cellAt(inside, cell) && !(cell == focus_)) {
                focus_ = cell;
                selectCells(QRect(QPoint(anchor_.column, anchor_.row), QPoint(cell.column, cell.row)), SelectMode::Extend);
            }
            break;
        }
        case Drag::Resize: {
            const olap::PivotField& f = engine_->Field(dragField_);
            // Counted from the press and not from the last move: a field 100 wide, pressed at x =
            // 200 and now at 230, becomes 130. Going below the minimum and back therefore loses no
            // distance.
            engine_->SetWidth(dragField_, std::max(f.minWidth, resizeStart_ + pos.x() - pressPos_.x()));
            dirty_ = true;
            viewport()->update();
            break;
        }
    }
}

void PivotGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The drag state is read and cleared before anything is done, so repaints and engine callbacks
    // that follow see no drag.
    const Drag was = drag_;
    const int field = dragField_;
    drag_ = Drag::None;
    dragField_ = -1;
    if (was == Drag::Pending) {
        const olap::PivotField& f = engine_->Field(field);
        // A plain click sorts fields of the row and column areas; buttons of other areas do not
        // react to it.
        if (f.area == Area::Row || f.area == Area::Column) toggleSort(field);
    } else if (was == Drag::Field) {
        Area area;
        int index;
        QRect indicator;
        // A drop outside the areas leaves the field where it was.
        if (dropTarget(pos, area, index, indicator)) moveField(field, area, index);
    }
    viewport()->update();
}

void PivotGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    ensureLayout();
    const QPoint pos = event->position().toPoint();
    GridCell cell;
    if (event->button() == Qt::LeftButton && cellAt(pos, cell)) {
        // A cell without records gives no dialog, and the double-click then does nothing.
        if (QDialog* dialog = createRecordsDialog(cell.row, cell.column)) {
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->show();
        }
        return;
    }
    Axis axis;
    int node;
    if (headerBoxAt(pos, axis, node)) return;  // the press has toggled the group already
    // a double-click on a group's label expands or collapses it too
    if (headerLabelAt(pos, axis, node)) {
        toggleGroup(axis, node);
        return;
    }
    // Qt sends this event in place of the second press. Passing it on makes two quick clicks on a
    // field button count as two, each with its own release.
    mousePressEvent(event);
}

bool PivotGrid::headerLabelAt(const QPoint& pos, Axis& axis, int& node) {
    ensureLayout();
    int line = -1, level = -1;
    if (!headerLineAt(pos, axis, line, level)) return false;
    for (const HeaderCell& c : headerCells(axis, line, line)) {
        if (!c.expandable) continue;
        const QRect rect = headerCellRect(axis, c);
        // For rows the line is known and x picks the level; for columns the level found by
        // headerLineAt() has to lie within the cell's span.
        const bool hit = axis == Axis::Rows ? (pos.x() >= rect.left() && pos.x() <= rect.right())
                                            : (level >= c.level && level < c.level + c.span);
        if (hit) {
            node = c.node;
            return true;
        }
    }
    return false;
}

void PivotGrid::moveFocus(int dRow, int dColumn, bool extend) {
    const int rows = rowCount(), cols = columnCount();
    if (rows == 0 || cols == 0) return;
    // The target is held to the grid, so callers may pass steps that are too large, as the End and
    // page keys do.
    focus_.row = std::clamp(focus_.row + dRow, 0, rows - 1);
    focus_.column = std::clamp(focus_.column + dColumn, 0, cols - 1);
    if (extend) {
        selectCells(QRect(QPoint(anchor_.column, anchor_.row), QPoint(focus_.column, focus_.row)), SelectMode::Extend);
    } else {
        // A move without Shift takes the anchor along and reduces the selection to the one cell.
        anchor_ = focus_;
        selectCells(QRect(focus_.column, focus_.row, 1, 1));
    }
    scrollToCell(focus_.row, focus_.column);
}

void PivotGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // One row less than fits, so a row of the old page remains in view: with 18 visible rows the
    // step is 17.
    const int page = std::max(1, visibleRowCount() - 1);
    switch (event->key()) {
        case Qt::Key_Up: moveFocus(-1, 0, extend); return;
        case Qt::Key_Down: moveFocus(1, 0, extend); return;
        case Qt::Key_Left: moveFocus(0, -1, extend); return;
        case Qt::Key_Right: moveFocus(0, 1, extend); return;
        case Qt::Key_PageUp: moveFocus(-page, 0, extend); return;
        case Qt::Key_PageDown: moveFocus(page, 0, extend); return;
        // Home and End go to the first and last row and leave the column as it is. End passes the
        // row count, which moveFocus() cuts to the last row.
        case Qt::Key_Home: moveFocus(-focus_.row, 0, extend); return;
        case Qt::Key_End: moveFocus(rowCount(), 0, extend); return;
        case Qt::Key_Escape:
            // Gives up a field drag; the release that follows finds no drag and moves nothing. In
            // other states Escape goes on to the base class.
            if (drag_ == Drag::Field) {
                drag_ = Drag::None;
                viewport()->update();
                return;
            }
            break;
        default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Returns the menu unshown, with the entries for one field only when the point is on a button. The
// caller shows it and arranges its deletion.
QMenu* PivotGrid::buildContextMenu(const QPoint& pos) {
    ensureLayout();
    auto* menu = new QMenu(this);
    if (const Button* b = buttonAt(pos)) {
        // The actions run after this method has returned, when the Button may have been replaced
        // by a new layout, so they keep the field's number.
        const int field = b->field;
        const olap::PivotField& f = engine_->Field(field);
        if (f.area == Area::Row || f.area == Area::Column) {
            // the groups of the field in the order of their values or of a summary of theirs
            QMenu* order = menu->addMenu(QStringLiteral("Сортировать по"));
            QAction* byValue = order->addAction(QStringLiteral("Значению"), this,
                                                [this, field] { engine_->SetSortBySummary(field, -1); });
            byValue->setCheckable(true);
            // A negative sortBySummary means the groups are ordered by their own values; otherwise
            // it names the data field whose summary orders them.
            byValue->setChecked(f.sortBySummary < 0);
            for (int data : engine_->AreaFields(Area::Data)) {
                QAction* a = order->addAction(toQt(engine_->Field(data).caption), this,
                                              [this, field, data] { engine_->SetSortBySummary(field, data); });
                a->setCheckable(true);
                a->setChecked(f.sortBySummary == data);
            }
            menu->addAction(QStringLiteral("Развернуть все группы поля"), this,
                            [this, field] { onlyExpanding([&] { engine_->SetFieldExpanded(field, true); }); });
            menu->addAction(QStringLiteral("Свернуть все группы поля"), this,
                            [this, field] { onlyExpanding([&] { engine_->SetFieldExpanded(field, false); }); });
            menu->addSeparator();
        }
        menu->addAction(QStringLiteral("Скрыть поле"), this, [this, field] { setFieldVisible(field, false); });
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Развернуть все"), this, &PivotGrid::expandAll);
    menu->addAction(QStringLiteral("Свернуть все"), this, &PivotGrid::collapseAll);
    menu->addSeparator();
    QAction* copy = menu->addAction(QStringLiteral("Копировать"), this, &PivotGrid::copySelection);
    copy->setShortcut(QKeySequence::Copy);
    // Taken when the menu is built, as it is for each request.
    copy->setEnabled(!selection_.empty());
    menu->addAction(QStringLiteral("Подобрать ширину полей"), this, &PivotGrid::ApplyBestFit);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Список полей..."), this, [this] {
        QDialog* dialog = createFieldListDialog();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // open() shows the dialog modally without waiting, so the result arrives through its
        // accepted signal and the dialog deletes itself on closing.
        dialog->open();
    });
    return menu;
}

void PivotGrid::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = buildContextMenu(viewport()->mapFrom(this, event->pos()));
    // popup() does not wait for a choice, so the menu is left to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace kv::app
