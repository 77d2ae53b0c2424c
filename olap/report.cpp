// The report table of a pivot result and the tab-separated text of a selection.
#include "olap/report.h"

#include <algorithm>

#include "store/text1251.h"

namespace kv::olap {

namespace {

// What one header slot (a line at one level of an axis) shows.
struct Slot {
    bool covered = false;  // part of the span of a label at a lower level of the same line
    // Only keys of 0 and above, which are node numbers, can merge; negative ones always stand
    // alone.
    long key = -1;         // equal keys of neighbouring lines merge into one cell
    std::string text;
    bool bold = false;
    int levelSpan = 1;     // levels the label spans from here
};

Slot HeaderSlot(const PivotResult& r, Axis axis, const PivotLine& line, int level, int levels) {
    Slot s;
    if (line.kind == LineKind::GrandTotal) {
        if (level > 0) {
            s.covered = true;
            return s;
        }
        // Any negative key would do to keep the grand total from merging. Its label takes level 0
        // and spans all levels, which is why deeper levels report covered.
        s.key = -2;
        s.text = r.LineLabel(axis, line, 0);
        s.bold = true;
        s.levelSpan = levels;
        return s;
    }
    // The line's node sets the depth of its own label. Levels above show ancestors, levels below
    // are filled by the span of that label.
    const int own = r.Node(axis, line.node).level;
    if (level > own) {
        s.covered = true;
        return s;
    }
    s.text = r.LineLabel(axis, line, level);
    if (level < own) {
        // Climbing to the ancestor at this level gives all lines under it the same key, so they
        // merge, the totals of nested groups included.
        int node = line.node;
        while (r.Node(axis, node).level > level) node = r.Node(axis, node).parent;
        s.key = node;
        return s;
    }
    // With 3 levels and a node at level 1 the label spans 2, so a collapsed group or a total fills
    // the header to its edge.
    s.levelSpan = levels - own;
    if (line.kind == LineKind::Total) {
        s.key = -3 - static_cast<long>(line.node);  // a total's label never merges with its members
        s.bold = true;
    } else {
        s.key = line.node;
    }
    return s;
}

// A tab or line break inside a caption or value would split the cell when pasted; each such
// character becomes one space.
std::string CleanCell(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return text;
}

}  // namespace

ReportTable BuildReport(const PivotResult& r, bool expanded) {
    const std::vector<PivotLine> rowLines = expanded ? r.LinesExpanded(Axis::Rows) : r.Lines(Axis::Rows);
    const std::vector<PivotLine> colLines = expanded ? r.LinesExpanded(Axis::Columns) : r.Lines(Axis::Columns);
    const int n = static_cast<int>(r.Fields(Axis::Rows).size());
    const int m = static_cast<int>(r.Fields(Axis::Columns).size());
    const int dataCount = static_cast<int>(r.DataFields().size());
    // Without data fields each column line still takes one column, so its header has a place to
    // stand.
    const int perLine = std::max(dataCount, 1);
    const int rowLevels = std::max(n, 1);

    ReportTable t;
    t.headerRows = m + 1;
    t.headerCols = rowLevels;
    t.rows = t.headerRows + static_cast<int>(rowLines.size());
    t.cols = t.headerCols + static_cast<int>(colLines.size()) * perLine;
    // The full grid is allocated up front, so the references that at() hands out below stay valid
    // while cells are filled.
    t.cells.assign(static_cast<size_t>(t.rows) * static_cast<size_t>(t.cols), ReportCell{});
    auto text = [](ReportCell& c, std::string s, bool bold) {
        c.kind = s.empty() ? ReportCell::Kind::Empty : ReportCell::Kind::Text;
        c.text = std::move(s);
        c.header = true;
        c.bold = bold;
    };
    // The first cell carries the size and all others in the range are marked covered. A 1 by 1
    // range changes nothing.
    auto merge = [&t](int row, int col, int height, int width) {
        ReportCell& first = t.at(row, col);
        first.rowSpan = height;
        first.colSpan = width;
        for (int y = row; y < row + height; ++y)
            for (int x = col; x < col + width; ++x)
                if (y != row || x != col) t.at(y, x).covered = true;
    };

    // Captions: column fields in the left block, row fields and data fields on row m.
    for (int k = 0; k < m; ++k) {
        text(t.at(k, 0), r.Field(r.Fields(Axis::Columns)[static_cast<size_t>(k)]).caption, false);
        if (t.headerCols > 1) merge(k, 0, 1, t.headerCols);
    }
    for (int k = 0; k < n; ++k) text(t.at(m, k), r.Field(r.Fields(Axis::Rows)[static_cast<size_t>(k)]).caption, false);
    // Marks the corner cell as a header even when there is no row field to name.
    if (n == 0) text(t.at(m, 0), std::string(), false);
    for (size_t j = 0; j < colLines.size(); ++j)
        for (int d = 0; d < dataCount; ++d)
            text(t.at(m, t.headerCols + static_cast<int>(j) * perLine + d), r.DataCaption(d),
                 r.IsTotalLine(Axis::Columns, colLines[j]));

    // Column value headers: level k on row k; neighbouring lines of one group merge across.
    for (int k = 0; k < m; ++k) {
        size_t j = 0;
        while (j < colLines.size()) {
            Slot s = HeaderSlot(r, Axis::Columns, colLines[j], k, m);
            // The label at a lower level has already been merged over this cell, because levels
            // are processed from 0 upwards.
            if (s.covered) {
                ++j;
                continue;
            }
            size_t end = j + 1;
            // A negative key skips this loop, so a total keeps its single line. Otherwise the run
            // grows until the key changes or a covered slot interrupts it.
            while (end < colLines.size() && s.key >= 0) {
                Slot next = HeaderSlot(r, Axis::Columns, colLines[end], k, m);
                if (next.covered || next.key != s.key) break;
                ++end;
            }
            const int col = t.headerCols + static_cast<int>(j) * perLine;
            text(t.at(k, col), s.text, s.bold);
            merge(k, col, s.levelSpan, static_cast<int>(end - j) * perLine);
            j = end;
        }
    }

    // Row labels: level k in column k; neighbouring lines of one group merge down.
    for (int k = 0; k < rowLevels; ++k) {
        size_t i = 0;
        while (i < rowLines.size()) {
            Slot s = HeaderSlot(r, Axis::Rows, rowLines[i], k, rowLevels);
            if (s.covered) {
                ++i;
                continue;
            }
            size_t end = i + 1;
            while (end < rowLines.size() && s.key >= 0) {
                Slot next = HeaderSlot(r, Axis::Rows, rowLines[end], k, rowLevels);
                if (next.covered || next.key != s.key) break;
                ++end;
            }
            const int row = t.headerRows + static_cast<int>(i);
            text(t.at(row, k), s.text, s.bold);
            // The axes swap roles compared with the column headers: the run of lines gives the
            // height and the level span gives the width.
            merge(row, k, static_cast<int>(end - i), s.levelSpan);
            i = end;
        }
    }

    // Data cells, the texts of one position at a time so the handlers run in data-area order.
    std::vector<std::string> texts;
    for (size_t i = 0; i < rowLines.size(); ++i) {
        for (size_t j = 0; j < colLines.size(); ++j) {
            const int rowNode = rowLines[i].node, colNode = colLines[j].node;
            // One call yields the texts of all data fields at this position, so it stays outside
            // the loop over d.
            r.CellTexts(rowNode, colNode, texts);
            const bool bold = r.IsTotalLine(Axis::Rows, rowLines[i]) || r.IsTotalLine(Axis::Columns, colLines[j]);
            for (int d = 0; d < dataCount; ++d) {
                ReportCell& c = t.at(t.headerRows + static_cast<int>(i), t.headerCols + static_cast<int>(j) * perLine + d);
                c.bold = bold;
                c.text = texts[static_cast<size_t>(d)];
                const PivotField& field = r.Field(r.DataFields()[static_cast<size_t>(d)]);
                // Differs once a handler has changed the text; the summary value then no longer
                // describes what the cell shows, and the cell is not exported as that number.
                const bool plain = c.text == r.BaseText(d, rowNode, colNode);
                const bool bound = field.dataField != kUnboundField;
                double shown = 0;
                // Tested first, so that a cell showing nothing does not turn into a numeric 0.
                if (c.text.empty()) {
                    c.kind = ReportCell::Kind::Empty;
                } else if (plain && bound && r.Shown(d, rowNode, colNode, shown)) {
                    // an amount or a count as the number its text shows, to its last decimal: a sum of
                    // single-precision amounts (78908.45959...) is written as the 78908,46 shown, and a
                    // total as the total shown
                    c.kind = ReportCell::Kind::Number;
                    c.number = WrittenNumber(c.text, r.Pattern(d), shown);
                    c.pattern = r.Pattern(d);
                } else if (field.percentText && ReadPercentText(c.text, c.number, c.pattern)) {
                    c.kind = ReportCell::Kind::Number;
                } else {
                    c.kind = ReportCell::Kind::Text;
                }
                if (!c.text.empty()) {
                    const CellLook look = r.Look(d, rowNode, colNode, c.text);
                    c.warning = look.warning;
                    c.filled = look.filled;
                    c.fill = look.fill;
                }
            }
        }
    }
    return t;
}

std::string CopySelection(const PivotResult& r, int firstRow, int lastRow, int firstCol, int lastCol) {
    // Takes the lines as shown, with collapsed groups left collapsed, so the row and column
    // numbers of the selection refer to the same lines.
    const auto& rowLines = r.Lines(Axis::Rows);
    const auto& colLines = r.Lines(Axis::Columns);
    const int dataCount = static_cast<int>(r.DataFields().size());
    // Also protects the divisions by dataCount below.
    if (dataCount == 0) return {};
    const int columns = static_cast<int>(colLines.size()) * dataCount;
    firstRow = std::max(firstRow, 0);
    firstCol = std::max(firstCol, 0);
    // With 10 rows a last row of 99 becomes 9. Without any rows it becomes -1, below the first
    // row, and the range check returns an empty text.
    lastRow = std::min(lastRow, static_cast<int>(rowLines.size()) - 1);
    lastCol = std::min(lastCol, columns - 1);
    if (firstRow > lastRow || firstCol > lastCol) return {};
    const int n = static_cast<int>(r.Fields(Axis::Rows).size());
    const int m = static_cast<int>(r.Fields(Axis::Columns).size());
    const int rowLevels = std::max(n, 1);

    std::string out;
    auto endLine = [&out] { out += "\r\n"; };
    // Column header lines, then the captions line.
    for (int k = 0; k < m; ++k) {
        out += CleanCell(r.Field(r.Fields(Axis::Columns)[static_cast<size_t>(k)]).caption);
        // Pads the caption to the width of the row labels. Three row levels give the caption and
        // two tabs, so the values line up with the cells in the rows below.
        for (int x = 1; x < rowLevels; ++x) out += '\t';
        for (int c = firstCol; c <= lastCol; ++c) {
            out += '\t';
            out += CleanCell(r.LineLabel(Axis::Columns, colLines[static_cast<size_t>(c / dataCount)], k));
        }
        endLine();
    }
    for (int k = 0; k < rowLevels; ++k) {
        if (k > 0) out += '\t';
        // Without row fields the single label column stays empty but still counts as a column.
        if (k < n) out += CleanCell(r.Field(r.Fields(Axis::Rows)[static_cast<size_t>(k)]).caption);
    }
    for (int c = firstCol; c <= lastCol; ++c) {
        out += '\t';
        out += CleanCell(r.DataCaption(c % dataCount));
    }
    endLine();
    // The rows: labels, then the cells.
    std::vector<std::string> texts;
    for (int i = firstRow; i <= lastRow; ++i) {
        const PivotLine& line = rowLines[static_cast<size_t>(i)];
        for (int k = 0; k < rowLevels; ++k) {
            if (k > 0) out += '\t';
            out += CleanCell(r.LineLabel(Axis::Rows, line, k));
        }
        // The texts of a column line are fetched once and reused for its data fields. The cache
        // knows only the column line, so it must start afresh for each row; -1 matches no line.
        int cachedLine = -1;
        for (int c = firstCol; c <= lastCol; ++c) {
            const int j = c / dataCount;
            if (j != cachedLine) {
                r.CellTexts(line.node, colLines[static_cast<size_t>(j)].node, texts);
                cachedLine = j;
            }
            out += '\t';
            out += CleanCell(texts[static_cast<size_t>(c % dataCount)]);
        }
        endLine();
    }
    return out;
}

std::string ExportFileName(std::string_view fileName, std::string_view extension) {
    const size_t dir = fileName.find_last_of("\\/:");
    const size_t dot = fileName.find_last_of('.');
    std::string base(fileName);
    // A dot inside a folder name is not an extension: in "v1.2\report" the dot precedes the last
    // separator, so nothing is cut and the extension is simply added.
    if (dot != std::string_view::npos && (dir == std::string_view::npos || dot > dir)) base.resize(dot);
    return base + "." + std::string(extension);
}

std::string ExportPivot(const std::string& fileName, const PivotResult& result, bool expanded,
                        std::string_view extension, const ReportWriter& writer) {
    std::string path = ExportFileName(fileName, extension);
    // The table is a temporary that lives only until the writer returns, so a writer must not keep
    // a reference to it. If the writer throws, the exception passes on and no path is returned.
    writer(BuildReport(result, expanded), path);
    return path;
}

}  // namespace kv::olap
