#include "app/pivot/filedialog.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace kv::app {

void FitSaveDialog(QFileDialog& dialog) {
    dialog.resize(dialog.size().expandedTo(QSize(960, 540)));
    // the detail list of Qt's own dialog: the name takes what the size, type and date leave it
    auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!files) return;
    QHeaderView* header = files->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setMinimumSectionSize(60);
}

}  // namespace kv::app
