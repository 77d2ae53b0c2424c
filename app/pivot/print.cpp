/*
 * Cuts a report table into pages, paints them on a paged device and runs the print and PDF
 * commands around that. PageLayout does the measuring and cutting once, in its constructor and for
 * one device, and afterwards paints a page by its number without changing itself. PaintReport
 * takes it through the pages and passes on a count, where 0 means that painting could not begin.
 * RunPrint and RunPdfExport first ask through PrintActions, build the table only after a choice
 * was made, and turn a failure into a call of reportError.
 */
#include "app/pivot/print.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QUrl>

#include "app/pivot/filedialog.h"
#include "app/pivot/pivotgrid.h"
#include "olap/report.h"
#include "store/text1251.h"

namespace kv::app {
namespace {

using olap::ReportCell;
using olap::ReportTable;

QString TextOf(const ReportCell& cell) { return QString::fromStdString(U(cell.text)); }

// An inclusive range of rows or columns.
struct Range {
    int first, last;
};

// The report cut into pages: the widths of the columns and the height of a row fitted to the texts, the
// data columns cut into groups that fit across a page beside the row labels, the data rows into groups
// that fit down a page under the column headers.
class PageLayout {
public:
    // The steps build on each other: the head gives the height left for rows, the label widths
    // give the room left for data columns, and owner_ must be filled before the columns are cut.
    // Table and header are kept by reference and must outlive the layout.
    PageLayout(const ReportTable& table, const ReportPageHeader& header, const QPagedPaintDevice& device)
        : table_(table), header_(header) {
        // Sizes are in device units. At 600 dpi a millimetre is about 23.6 units, so the padding
        // of 1.2 mm is about 28.
        const double mm = device.logicalDpiX() / 25.4;
        area_ = QRectF(0, 0, device.width(), device.height());
        body_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        body_.setPointSizeF(8);
        bold_ = body_;
        bold_.setBold(true);
        title_ = bold_;
        title_.setPointSizeF(11);
        // Metrics are taken for the device, because the same point size covers a different number
        // of units on a printer and on a screen.
        const QFontMetricsF fm(body_, &device), fmBold(bold_, &device), fmTitle(title_, &device);
        pad_ = 1.2 * mm;
        rowHeight_ = fm.height() + 0.8 * mm;
        lineHeight_ = fm.height();

        // The head: the title, the period, the totals line (wrapped when it is longer than the page).
        headHeight_ = fmTitle.height();
        if (!header_.period.isEmpty()) headHeight_ += lineHeight_;
        // The height of 1e6 leaves the wrapped text unbounded, so the result is what the text
        // needs at the page width. paintHead wraps it at the same width.
        if (!header_.totals.isEmpty())
            headHeight_ += fm.boundingRect(QRectF(0, 0, area_.width(), 1e6), Qt::TextWordWrap, header_.totals).height();
        headHeight_ += 2 * mm;
        const double footHeight = lineHeight_ + 2 * mm;
        tableTop_ = area_.top() + headHeight_;
        // The foot is reserved here as one line and a 2 mm gap, which keeps the last table row
        // clear of the page number.
        const double tableHeight = area_.height() - headHeight_ - footHeight;

        // Column widths: each column as its widest text of its own; a merged text widens its last column.
        widths_.assign(static_cast<size_t>(table.cols), 4 * fm.averageCharWidth() + 2 * pad_);
        // a little more than the text, which the ellipsis would otherwise take for too wide
        auto textWidth = [&](const ReportCell& cell) {
            return (cell.bold ? fmBold : fm).horizontalAdvance(TextOf(cell)) + 2 * pad_ + 0.5 * mm;
        };
        // Cells spanning several columns wait for the second pass, since what they lack is known
        // only when every single column has its width.
        for (int r = 0; r < table.rows; ++r)
            for (int c = 0; c < table.cols; ++c) {
                const ReportCell& cell = table.at(r, c);
                if (!cell.covered && cell.colSpan == 1 && !cell.text.empty())
                    widths_[static_cast<size_t>(c)] = std::max(widths_[static_cast<size_t>(c)], textWidth(cell));
            }
        // If a text needs 100 units and its three columns have 80 together, the last of them grows
        // by 20. Later merges in the loop already see the wider column.
        for (int r = 0; r < table.rows; ++r)
            for (int c = 0; c < table.cols; ++c) {
                const ReportCell& cell = table.at(r, c);
                if (cell.covered || cell.colSpan == 1 || cell.text.empty()) continue;
                double spanned = 0;
                for (int x = c; x < c + cell.colSpan; ++x) spanned += widths_[static_cast<size_t>(x)];
                const double wanted = textWidth(cell);
                if (wanted > spanned) widths_[static_cast<size_t>(c + cell.colSpan - 1)] += wanted - spanned;
            }
        // The row labels take at most half of the page; longer labels are cut with an ellipsis, numbers never.
        double labels = 0;
        for (int c = 0; c < table.headerCols; ++c) labels += widths_[static_cast<size_t>(c)];
        // The label columns shrink by one common factor and keep their proportions. On a page 1000
        // wide, labels of 800 are scaled by 0.625 to 500, so data columns have at least half the
        // page.
        if (labels > area_.width() / 2) {
            const double scale = area_.width() / 2 / labels;
            for (int c = 0; c < table.headerCols; ++c) widths_[static_cast<size_t>(c)] *= scale;
            labels = area_.width() / 2;
        }
        const double across = area_.width() - labels;
        // No data column may be wider than the room beside the labels, because the cut below puts
        // at least one column in a group even if it does not fit.
        for (int c = table.headerCols; c < table.cols; ++c)
            widths_[static_cast<size_t>(c)] = std::min(widths_[static_cast<size_t>(c)], across);

        // The first cell of the merge every cell belongs to.
        owner_.resize(static_cast<size_t>(table.rows) * static_cast<size_t>(table.cols));
        for (int r = 0; r < table.rows; ++r)
            for (int c = 0; c < table.cols; ++c) {
                const ReportCell& cell = table.at(r, c);
                if (cell.covered) continue;
                // Each cell under the merge gets the flat index of its first cell. With 10
                // columns, a merge starting at row 1, column 4 writes 14 everywhere it reaches,
                // and paint divides by 10 to get row and column back.
                for (int y = r; y < r + cell.rowSpan; ++y)
                    for (int x = c; x < c + cell.colSpan; ++x) owner_[index(y, x)] = static_cast<int>(index(r, c));
            }

        // Groups of data columns across, cut between column lines where one fits (the data fields of a
        // month stay together), and groups of data rows down.
        const int lineRow = table.headerRows - 2;  // the last row of column values
        // A column starts a new line when its cell in that row belongs to another merge than its
        // left neighbour's. With fewer than two header rows there is no such row, and every column
        // counts as a start.
        auto lineStartsAt = [&](int c) { return lineRow < 0 || owner_[index(lineRow, c)] != owner_[index(lineRow, c - 1)]; };
        for (int c = table.headerCols; c < table.cols;) {
            double x = 0;
            int end = c;
            // The first column is taken without a test of its width, so end always moves past c
            // and the outer loop ends.
            while (end < table.cols && (end == c || x + widths_[static_cast<size_t>(end)] <= across)) {
                x += widths_[static_cast<size_t>(end)];
                ++end;
            }
            // The cut moves left to the nearest line start. With three fields a month and room for
            // seven columns, it goes back from 7 to 6 and the page holds two whole months. If no
            // start is found after c, one line is wider than the page and is cut where the room
            // ends.
            if (end < table.cols && !lineStartsAt(end)) {
                int cut = end - 1;
                while (cut > c && !lineStartsAt(cut)) --cut;
                if (cut > c) end = cut;
            }
            columnGroups_.push_back({c, end - 1});
            c = end;
        }
        // A table without data columns gets one empty group, its last below its first. Loops over
        // it do nothing, but the page count stays above zero and the headers are still printed.
        if (columnGroups_.empty()) columnGroups_.push_back({table.headerCols, table.headerCols - 1});
        // With a table height of 1000, rows of 50 and 3 header rows, a page takes (1000 - 150) /
        // 50 = 17 data rows. The minimum of 1 keeps the loop below advancing when the headers fill
        // the page.
        const int perPage = std::max(1, static_cast<int>((tableHeight - table.headerRows * rowHeight_) / rowHeight_));
        for (int r = table.headerRows; r < table.rows; r += perPage)
            rowGroups_.push_back({r, std::min(table.rows, r + perPage) - 1});
        if (rowGroups_.empty()) rowGroups_.push_back({table.headerRows, table.headerRows - 1});
    }

    int pageCount() const { return static_cast<int>(columnGroups_.size() * rowGroups_.size()); }
    // Row groups change fastest. With 3 row groups and 2 column groups, page 4 is column group 4 /
    // 3 = 1 and row group 4 % 3 = 1. The number must be below pageCount(), and paint splits it the
    // same way.
    ReportPage page(int page) const {
        const Range columns = columnGroups_[static_cast<size_t>(page) / rowGroups_.size()];
        const Range rows = rowGroups_[static_cast<size_t>(page) % rowGroups_.size()];
        return {rows.first, rows.last, columns.first, columns.last};
    }

    // Page number page (from 0): down the rows first, then across the columns.
    void paint(QPainter& p, int page) const {
        const Range columns = columnGroups_[static_cast<size_t>(page) / rowGroups_.size()];
        const Range rows = rowGroups_[static_cast<size_t>(page) % rowGroups_.size()];
        paintHead(p, page);

        // The rows and columns of this page and where they stand.
        std::vector<int> shownRows, shownColumns;
        for (int r = 0; r < table_.headerRows; ++r) shownRows.push_back(r);
        for (int r = rows.first; r <= rows.last; ++r) shownRows.push_back(r);
        for (int c = 0; c < table_.headerCols; ++c) shownColumns.push_back(c);
        for (int c = columns.first; c <= columns.last; ++c) shownColumns.push_back(c);
        // Positions are indexed by table row and column, not by place on the page. Entries of rows
        // and columns not shown stay 0 and are not read, as each box ends within the runs of this
        // page.
        std::vector<double> top(static_cast<size_t>(table_.rows) + 1, 0), left(static_cast<size_t>(table_.cols) + 1, 0);
        double y = tableTop_;
        for (int r : shownRows) {
            top[static_cast<size_t>(r)] = y;
            y += rowHeight_;
        }
        double x = area_.left();
        for (int c : shownColumns) {
            left[static_cast<size_t>(c)] = x;
            x += widths_[static_cast<size_t>(c)];
        }
        // A merge is cut to the rows and columns of the page: the header rows, the label columns and the
        // page's group are each a run without gaps, and no merge crosses from one run into another.
        auto runEnd = [](int at, int headerCount, const Range& group) { return at < headerCount ? headerCount - 1 : group.last; };

        std::unordered_set<int> painted;
        const QPen grid(QColor(0x80, 0x80, 0x80), 0);
        for (int r : shownRows)
            for (int c : shownColumns) {
                const int owner = owner_[index(r, c)];
                // A merge is drawn once, at the first of its cells met on this page. The scan goes
                // by rows and then columns, so that is its top left visible cell, even when the
                // merge began on an earlier page.
                if (!painted.insert(owner).second) continue;
                const int r0 = owner / table_.cols, c0 = owner % table_.cols;
                const ReportCell& cell = table_.at(r0, c0);
                // The end counts from the merge's own start, then is cut to the page. A label over
                // rows 5 to 40 on a page showing 21 to 38 gets a box from 21 to 38 and its text
                // again in row 21.
                const int lastRow = std::min(r0 + cell.rowSpan - 1, runEnd(r, table_.headerRows, rows));
                const int lastColumn = std::min(c0 + cell.colSpan - 1, runEnd(c, table_.headerCols, columns));
                const QRectF box(QPointF(left[static_cast<size_t>(c)], top[static_cast<size_t>(r)]),
                                 QPointF(left[static_cast<size_t>(lastColumn)] + widths_[static_cast<size_t>(lastColumn)],
                                         top[static_cast<size_t>(lastRow)] + rowHeight_));
                p.setPen(grid);
                // a threshold's fill and the warning colour, printed as the grid shows them
                p.setBrush(cell.header ? QColor(0xe4, 0xe4, 0xe4) : cell.filled ? QColor::fromRgb(cell.fill) : QColor(Qt::white));
                p.drawRect(box);
                if (cell.text.empty()) continue;
                p.setFont(cell.bold ? bold_ : body_);
                p.setPen(cell.warning ? QColor(0xb0, 0x00, 0x00) : QColor(Qt::black));
                const QRectF inner = box.adjusted(pad_, 0, -pad_, 0);
                // The text stands in the first visible row of the box, not in the middle of a tall
                // merge.
                const QRectF line(inner.left(), box.top(), inner.width(), rowHeight_);
                // Only header texts are shortened, as a number with its end cut off would read as
                // another number.
                if (cell.header) {
                    const QString text = QFontMetricsF(p.font(), p.device()).elidedText(TextOf(cell), Qt::ElideRight, inner.width());
                    p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, text);
                } else {
                    p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, TextOf(cell));
                }
            }
        paintFoot(p, page);
    }

private:
    size_t index(int r, int c) const { return static_cast<size_t>(r) * static_cast<size_t>(table_.cols) + static_cast<size_t>(c); }

    // Steps down by the same heights the constructor added up for headHeight_. A line added or
    // resized here must be changed there too, or the head runs into the table.
    void paintHead(QPainter& p, int) const {
        p.setPen(Qt::black);
        double y = area_.top();
        p.setFont(title_);
        const QFontMetricsF fmTitle(title_, p.device());
        p.drawText(QRectF(area_.left(), y, area_.width(), fmTitle.height()), Qt::AlignLeft | Qt::AlignVCenter, header_.title);
        y += fmTitle.height();
        p.setFont(body_);
        if (!header_.period.isEmpty()) {
            p.drawText(QRectF(area_.left(), y, area_.width(), lineHeight_), Qt::AlignLeft | Qt::AlignVCenter, header_.period);
            y += lineHeight_;
        }
        if (!header_.totals.isEmpty())
            p.drawText(QRectF(area_.left(), y, area_.width(), tableTop_ - y), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                       header_.totals);
    }

    void paintFoot(QPainter& p, int page) const {
        p.setFont(body_);
        p.setPen(Qt::black);
        p.drawText(QRectF(area_.left(), area_.bottom() - lineHeight_, area_.width(), lineHeight_), Qt::AlignCenter,
                   QStringLiteral("Страница %1 из %2").arg(page + 1).arg(pageCount()));
    }

    const ReportTable& table_;
    // Both references are read again for every page painted, not only while measuring.
    const ReportPageHeader& header_;
    QRectF area_;
    QFont body_, bold_, title_;
    double pad_ = 0, rowHeight_ = 0, lineHeight_ = 0, headHeight_ = 0, tableTop_ = 0;
    std::vector<double> widths_;
    // Inclusive ranges of table indices, header rows and label columns not counted among them.
    // Neither list is empty once the constructor is done, which page and paint need for their
    // division.
    std::vector<Range> columnGroups_, rowGroups_;
    // One entry per table cell, row after row, as index() counts them.
    std::vector<int> owner_;
};

// Margins are in millimetres. This must run before a PageLayout is made, which takes the page size
// from the device.
void SetLandscapeA4(QPagedPaintDevice& device) {
    device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                     QPageLayout::Millimeter));
}

// The override cursor for the time of a long piece of work.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Copying is
    // forbidden because a copy would restore twice.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// Goes through the same PageLayout as PaintReport, so the pages match the painted ones as long as
// the device has the same page size and resolution.
std::vector<ReportPage> ReportPages(const ReportTable& table, const ReportPageHeader& header,
                                    const QPagedPaintDevice& device) {
    const PageLayout layout(table, header, device);
    std::vector<ReportPage> pages;
    for (int page = 0; page < layout.pageCount(); ++page) pages.push_back(layout.page(page));
    return pages;
}

int PaintReport(const ReportTable& table, const ReportPageHeader& header, QPagedPaintDevice& device,
                const PageProgress& progress) {
    const PageLayout layout(table, header, device);
    QPainter p;
    if (!p.begin(&device)) return 0;
    const int pages = layout.pageCount();
    for (int page = 0; page < pages; ++page) {
        // The painter starts on the first page by itself, so a new page is asked for only between
        // pages and none is left blank at the end.
        if (page > 0) device.newPage();
        if (progress) progress(page + 1, pages);
        layout.paint(p, page);
    }
    p.end();
    return pages;
}

// A dot counts only after the last separator of either kind. "report.xlsx" becomes "report.pdf",
// while "a.b/report" keeps its folder and becomes "a.b/report.pdf". A name with neither dot nor
// separator gives -1 for both and is kept whole.
QString PdfFileName(const QString& chosen) {
    const qsizetype slash = std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = chosen.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? chosen.left(dot) : chosen) + QStringLiteral(".pdf");
}

bool ExportReportToPdf(const ReportTable& table, const ReportPageHeader& header, const QString& fileName,
                       QString* error, const PageProgress& progress) {
    const QString target = PdfFileName(fileName);
    // Returns false so that callers can return its result directly; error may be null.
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("Не удалось записать файл \"%1\": %2").arg(target, why);
        return false;
    };
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    {
        // The block destroys the writer before commit() is reached, so the PDF is finished and
        // nothing writes to the file afterwards.
        QPdfWriter pdf(&file);
        pdf.setTitle(header.title);
        // Resolution and page layout come before PaintReport, as every width and page cut is
        // computed from them.
        pdf.setResolution(600);
        SetLandscapeA4(pdf);
        if (PaintReport(table, header, pdf, progress) == 0) {
            // Discards the temporary file, so a file already standing under the target name is
            // left untouched.
            file.cancelWriting();
            return fail(QStringLiteral("страницы не удалось построить"));
        }
    }
    if (!file.commit()) return fail(file.errorString());
    return true;
}

void SetupPdfDialog(QFileDialog& dialog) {
    dialog.setObjectName(QStringLiteral("PdfDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Документ PDF (*.pdf)")});
    dialog.setDefaultSuffix(QString());
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Экспорт"));
    FitSaveDialog(dialog);
}

// The callbacks keep the owner pointer, so they must not be called after that window is gone.
// Progress is left unset, and PaintReport then paints without reporting.
PrintActions DefaultPrintActions(QWidget* owner) {
    PrintActions actions;
    actions.choosePrinter = [owner](QPrinter& printer) {
        QPrintDialog dialog(&printer, owner);
        dialog.setWindowTitle(QStringLiteral("Печать OLAP-отчета"));
        return dialog.exec() == QDialog::Accepted;
    };
    actions.choosePdfFile = [owner] {
        QFileDialog dialog(owner);
        SetupPdfDialog(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().front();
    };
    actions.openFile = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
    return actions;
}

// Title and orientation are set before the dialog opens, and the layout is made after it, so a
// paper size or printer chosen there decides the page cut.
bool RunPrint(PivotGrid& grid, const ReportPageHeader& header, const PrintActions& actions) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(header.title);
    printer.setPageOrientation(QPageLayout::Landscape);
    if (!actions.choosePrinter || !actions.choosePrinter(printer)) return false;
    const ReportTable table = olap::BuildReport(grid.result(), false);
    int pages = 0;
    {
        // The wait cursor ends with this block, before reportError can show a message.
        WaitCursor wait;
        pages = PaintReport(table, header, printer, actions.progress);
    }
    if (pages == 0) {
        if (actions.reportError)
            actions.reportError(QStringLiteral("Не удалось начать печать на принтере \"%1\".").arg(printer.printerName()));
        return false;
    }
    return true;
}

QString RunPdfExport(PivotGrid& grid, const ReportPageHeader& header, const PrintActions& actions) {
    // A missing callback counts as a cancelled dialog.
    const QString chosen = actions.choosePdfFile ? actions.choosePdfFile() : QString();
    if (chosen.isEmpty()) return {};
    const ReportTable table = olap::BuildReport(grid.result(), false);
    QString error;
    bool written = false;
    {
        WaitCursor wait;
        written = ExportReportToPdf(table, header, chosen, &error, actions.progress);
    }
    if (!written) {
        if (actions.reportError) actions.reportError(error);
        return {};
    }
    // The export wrote under PdfFileName(chosen), not under the chosen name, so the same function
    // gives the name to open and return.
    const QString file = PdfFileName(chosen);
    if (actions.openFile) actions.openFile(file);
    return file;
}

}  // namespace kv::app
