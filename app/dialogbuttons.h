#pragma once
// The buttons at the foot of the program's small dialogs.

#include <QDialog>
#include <QDialogButtonBox>

namespace kv::app {

// "ОК" and "Отмена" for a dialog: OK accepts it (a dialog that checks what it holds does so first, its
// accept() being its own), Отмена rejects it. The box is the dialog's child, for its layout to take; a
// further button ("Убрать все") may be added to it.
QDialogButtonBox* OkCancelButtons(QDialog* dialog);

}  // namespace kv::app
