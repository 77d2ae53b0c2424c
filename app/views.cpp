/*
 * Runs the dialogs that name, open, rename and delete saved views, and converts diagrams and names
 * between the window and the core. The file work is left to the olap calls; after a rename or
 * delete attempt the open dialog reads the folder again, so its list follows the disk. Each list
 * item holds the name twice: the text, which the user may edit, and Qt::UserRole, the name the
 * file has. Questions, errors and news of changes go out through the hooks, each of which may be
 * empty.
 */
#include "app/views.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/pivot/pivotchart.h"
#include "olap/view_file.h"
#include "store/text1251.h"

namespace kv::app {
namespace {

// For the core's error texts. View names are UTF-8 already and go through ViewDisplayName instead.
QString qU(const std::string& text1251) {
    return QString::fromStdString(U(text1251));
}

}  // namespace

// None has no column, bar or other counterpart, so it is kept as First, and ToChartDiagram turns
// First back into None. A diagram added to one enum needs a case in both functions, or it is
// silently stored as First.
olap::ViewDiagram ToViewDiagram(ChartDiagram diagram) {
    switch (diagram) {
        case ChartDiagram::Column:
            return olap::ViewDiagram::Column;
        case ChartDiagram::Bar:
            return olap::ViewDiagram::Bar;
        case ChartDiagram::Line:
            return olap::ViewDiagram::Line;
        case ChartDiagram::Area:
            return olap::ViewDiagram::Area;
        case ChartDiagram::Pie:
            return olap::ViewDiagram::Pie;
        case ChartDiagram::None:
            break;
    }
    return olap::ViewDiagram::First;
}

ChartDiagram ToChartDiagram(olap::ViewDiagram diagram) {
    switch (diagram) {
        case olap::ViewDiagram::Column:
            return ChartDiagram::Column;
        case olap::ViewDiagram::Bar:
            return ChartDiagram::Bar;
        case olap::ViewDiagram::Line:
            return ChartDiagram::Line;
        case olap::ViewDiagram::Area:
            return ChartDiagram::Area;
        case olap::ViewDiagram::Pie:
            return ChartDiagram::Pie;
        case olap::ViewDiagram::First:
            break;
    }
    return ChartDiagram::None;
}

std::string ViewFileName(const QString& name) {
    return name.toStdString();  // UTF-8, as the core takes file names on every system
}
QString ViewDisplayName(const std::string& name) {
    return QString::fromStdString(name);
}

// ---- "Сохранить вид…" ----

SaveViewDialog::SaveViewDialog(const QStringList& views, const QString& suggested, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("SaveViewDialog"));
    setWindowTitle(QStringLiteral("Сохранить вид"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(QStringLiteral("Имя вида:"), this));
    edit_ = new QComboBox(this);
    edit_->setObjectName(QStringLiteral("SaveViewName"));
    edit_->setEditable(true);
    // Keeps Enter from adding the typed text to the list of existing views.
    edit_->setInsertPolicy(QComboBox::NoInsert);
    edit_->addItems(views);
    edit_->setCurrentText(suggested);
    // The suggestion is selected whole, so typing replaces it.
    edit_->lineEdit()->selectAll();
    edit_->setMinimumWidth(320);
    box->addWidget(edit_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("SaveViewError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #b00000;"));
    error_->hide();
    box->addWidget(error_);
    auto* note =
        new QLabel(QStringLiteral("Вид хранится в папке \"Отчеты\" программы и виден всем, кто работает "
                                  "с этой папкой."),
                   this);
    note->setWordWrap(true);
    box->addWidget(note);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Сохранить"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &SaveViewDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

// The trimmed name is both what accept checks and what the caller gets, so the two cannot differ
// by outer spaces.
QString SaveViewDialog::name() const {
    return edit_->currentText().trimmed();
}

// Lets the dialog close only with a name that ViewNameError has no objection to. Otherwise the
// reason appears under the field, and adjustSize makes room for the label, which was hidden until
// then.
void SaveViewDialog::accept() {
    const std::string why = olap::ViewNameError(ViewFileName(name()));
    if (!why.empty()) {
        error_->setText(qU(why));
        error_->show();
        adjustSize();
        return;
    }
    QDialog::accept();
}

// ---- "Открыть вид…" ----

OpenViewDialog::OpenViewDialog(std::string folder, const QString& current, Hooks hooks, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("OpenViewDialog"));
    setWindowTitle(QStringLiteral("Открыть вид"));
    auto* box = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(QStringLiteral("Виды папки \"Отчеты\":"), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("OpenViewList"));
    list_->setMinimumSize(300, 240);
    // Leaves out editing by double click, which opens the view here. The rename button still
    // works, because editItem does not depend on these triggers.
    list_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    left->addWidget(list_, 1);
    empty_ = new QLabel(QStringLiteral("Сохраненных видов нет. Расположите поля в сводной таблице и нажмите "
                                       "\"Сохранить вид…\"."),
                        this);
    empty_->setWordWrap(true);
    left->addWidget(empty_);
    box->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    open_ = new QPushButton(QStringLiteral("Открыть"), this);
    open_->setObjectName(QStringLiteral("OpenViewOpen"));
    open_->setDefault(true);
    rename_ = new QPushButton(QStringLiteral("Переименовать…"), this);
    rename_->setObjectName(QStringLiteral("OpenViewRename"));
    delete_ = new QPushButton(QStringLiteral("Удалить"), this);
    delete_->setObjectName(QStringLiteral("OpenViewDelete"));
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    for (QPushButton* b : {open_, rename_, delete_}) right->addWidget(b);
    right->addStretch(1);
    right->addWidget(close);
    box->addLayout(right);

    connect(open_, &QPushButton::clicked, this, &OpenViewDialog::openSelected);
    connect(rename_, &QPushButton::clicked, this, [this] {
        if (QListWidgetItem* item = list_->currentItem()) list_->editItem(item);
    });
    connect(delete_, &QPushButton::clicked, this, [this] { deleteSelected(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { openSelected(); });
    connect(list_, &QListWidget::currentItemChanged, this, [this] { updateButtons(); });
    connect(list_, &QListWidget::itemChanged, this, &OpenViewDialog::itemEdited);
    // Comes last: it needs the list, the label and the buttons, and its currentItemChanged signals
    // already reach updateButtons.
    reload(current);
}

// Gives the file names from Qt::UserRole, not the texts, which may hold an edit not yet carried
// out.
QStringList OpenViewDialog::names() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->data(Qt::UserRole).toString();
    return out;
}

// Fills the list from the folder and selects the given name, or the first row when that name is
// not there. The old items are deleted, so no item pointer may be used after this call.
void OpenViewDialog::reload(const QString& select) {
    reloading_ = true;
    list_->clear();
    for (const std::string& name : olap::ListViews(folder_)) {
        // The item is in the list from here on, so setting its data and flags emits itemChanged.
        // reloading_ keeps itemEdited from taking that for a rename by the user.
        auto* item = new QListWidgetItem(ViewDisplayName(name), list_);
        item->setData(Qt::UserRole, ViewDisplayName(name));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        if (item->text() == select) list_->setCurrentItem(item);
    }
    if (!list_->currentItem() && list_->count() > 0) list_->setCurrentRow(0);
    reloading_ = false;
    empty_->setVisible(list_->count() == 0);
    updateButtons();
}

void OpenViewDialog::updateButtons() {
    const bool any = list_->currentItem() != nullptr;
    for (QPushButton* b : {open_, rename_, delete_}) b->setEnabled(any);
}

// chosen_ is set before accept, so it is ready when the dialog returns. Closing by any other
// button leaves it empty.
void OpenViewDialog::openSelected() {
    QListWidgetItem* item = list_->currentItem();
    if (!item) return;
    chosen_ = item->data(Qt::UserRole).toString();
    accept();
}

// Turns an edit in the list into a file rename. If "A" is edited to "B", the text goes back to "A"
// with reloading_ set, so that this does not count as another edit, and renameSelected("B") then
// renames the file and reloads the list with "B" selected.
void OpenViewDialog::itemEdited(QListWidgetItem* item) {
    if (reloading_) return;
    const QString from = item->data(Qt::UserRole).toString(), to = item->text().trimmed();
    if (to == from) return;
    // renameSelected works on the current item, which need not be the one just edited.
    list_->setCurrentItem(item);
    // the list shows the old name again unless the file was renamed
    reloading_ = true;
    item->setText(from);
    reloading_ = false;
    renameSelected(to);
}

// The old name comes from Qt::UserRole, so it matches the file whatever the item shows. Both
// outcomes reload the list: a failure selects the old name again, a success the new one. The
// renamed hook runs before the reload.
bool OpenViewDialog::renameSelected(const QString& to) {
    QListWidgetItem* item = list_->currentItem();
    if (!item) return false;
    const QString from = item->data(Qt::UserRole).toString();
    std::string error;
    if (!olap::RenameViewFile(folder_, ViewFileName(from), ViewFileName(to.trimmed()), error)) {
        if (hooks_.reportError) hooks_.reportError(qU(error));
        reload(from);
        return false;
    }
    if (hooks_.renamed) hooks_.renamed(from, to.trimmed());
    reload(to.trimmed());
    return true;
}

// Without an ask hook the view is deleted with no question. A "no" leaves the list as it is and
// returns false.
bool OpenViewDialog::deleteSelected() {
    QListWidgetItem* item = list_->currentItem();
    if (!item) return false;
    const QString name = item->data(Qt::UserRole).toString();
    if (hooks_.ask &&
        !hooks_.ask(QStringLiteral("Удалить вид \"%1\"? Его не будет и у тех, кто работает с этой "
                                   "папкой программы.")
                        .arg(name)))
        return false;
    std::string error;
    const bool removed = olap::DeleteViewFile(folder_, ViewFileName(name), error);
    if (!removed && hooks_.reportError) hooks_.reportError(qU(error));
    if (removed && hooks_.deleted) hooks_.deleted(name);
    // The row is read before reload clears the list. The selection then stays at the same place:
    // deleting row 2 of three leaves two views, and min(2, 1) selects the new last one.
    const int row = list_->currentRow();
    reload(QString());
    if (list_->count() > 0) list_->setCurrentRow(std::min(row, list_->count() - 1));
    return removed;
}

}  // namespace kv::app
