// What the user does to the grid's layout, as calls on the engine (moving fields, sorting, expanding and
// collapsing groups, hiding fields), and the windows the grid opens: the filter drop-down, the field list
// and the records behind a cell.
#include "app/pivot/pivotgrid.h"

#include <algorithm>

#include <QDialog>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/dialogbuttons.h"
#include "app/pivot/filterpopup.h"
#include "app/pivot/pivotgrid_layout.h"
#include "app/pivot/recordsdialog.h"
#include "olap/memdata.h"

namespace kv::app {

using olap::Area;
using olap::Axis;
using olap::LineKind;
using olap::PivotLine;

// visibleIndex counts the visible fields of the area without the moved one, while the engine's
// index counts hidden fields too, so the position is translated through the field to insert
// before. With fields 5, 7 (hidden), 9 and 4, moving 4 to visible index 1 finds 9 there, and 9
// stands at 2 among 5, 7, 9. An index outside the visible fields keeps -1.
void PivotGrid::moveField(int field, Area area, int visibleIndex) {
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

// Any order other than ascending turns into ascending, so repeated calls alternate between the
// two.
void PivotGrid::toggleSort(int field) {
    const olap::PivotField& f = engine_->Field(field);
    engine_->SetSortOrder(field, f.sortOrder == olap::SortOrder::Ascending ? olap::SortOrder::Descending
                                                                           : olap::SortOrder::Ascending);
}

void PivotGrid::toggleGroup(Axis axis, int node) {
    const olap::PivotResult& r = result();
    // Node 0 is the grand total's and never toggles; a node number past the end, as from an
    // outdated result, is ignored as well.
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

void PivotGrid::onlyExpanding(const std::function<void()>& change) {
    // The flag covers only what happens while change runs. Widths need no new fit because
    // fitWidths measures every group as expanded.
    expanding_ = true;
    change();
    expanding_ = false;
}
void PivotGrid::setFieldVisible(int field, bool visible) { engine_->SetVisible(field, visible); }

FilterPopup* PivotGrid::showFilterPopup(int field) {
    if (popup_) popup_->close();
    if (beforeFilterPopup) beforeFilterPopup(field);
    auto* popup = new FilterPopup(*engine_, field, this);
    popup_ = popup;
    // The old popup may be destroyed after a new one has taken its place; comparing the pointers
    // keeps that late signal from clearing popup_ for the new one.
    connect(popup, &QObject::destroyed, this, [this, popup] {
        if (popup_ == popup) popup_ = nullptr;
    });
    // A field without a button, for instance one folded away in the filter area, gets its popup at
    // the viewport's top left corner.
    const QRect button = fieldButtonRect(field);
    const QPoint at = viewport()->mapToGlobal(button.isEmpty() ? QPoint(0, 0) : button.bottomLeft());
    popup->move(at);
    popup->show();
    return popup;
}

QDialog* PivotGrid::createFieldListDialog() {
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Список полей"));
    dialog->setObjectName(QStringLiteral("PivotFieldList"));
    auto* box = new QVBoxLayout(dialog);
    auto* list = new QListWidget(dialog);
    for (int f = 0; f < engine_->FieldCount(); ++f) {
        auto* item = new QListWidgetItem(toQt(engine_->Field(f).caption), list);
        // The engine's field index travels with the item, so applying the list does not depend on
        // the order of its rows.
        item->setData(Qt::UserRole, f);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(engine_->Field(f).visible ? Qt::Checked : Qt::Unchecked);
    }
    box->addWidget(list);
    box->addWidget(OkCancelButtons(dialog));
    // Ticks live only in the list items until OK; then the fields whose state differs are switched
    // inside one BeginUpdate/EndUpdate pair, and Cancel leaves the engine untouched.
    connect(dialog, &QDialog::accepted, this, [this, list] {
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

QDialog* PivotGrid::createRecordsDialog(int row, int column) {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
    // while a fill is under way the result still counts the old records
    if (engine_->Data().ControlsDisabled()) return nullptr;
    const olap::PivotResult& r = result();
    // Only the column line counts here, not the data position: neighbouring cells that show
    // different data fields of one column line lead to the same records.
    const int rowNode = rowLine(row).node, colNode = columnLine(column).node;
    if (!r.HasRecords(rowNode, colNode)) return nullptr;
    // Asked only after the checks above, so a factory is never called for a cell outside the grid
    // or without records.
    if (recordsDialogFactory) return recordsDialogFactory(row, column);
    QString title = rowHeaderText(row);
    const QString colTitle = columnHeaderText(column);
    if (!colTitle.isEmpty()) title += QStringLiteral(" | ") + colTitle;
    return new RecordsDialog(*engine_, r.Records(rowNode, colNode), title, this);
}

}  // namespace kv::app
