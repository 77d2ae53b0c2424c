/*
 * Builds a button row whose Russian captions are plain literals, so they need no translator, and
 * forwards its accept and reject roles to the dialog that owns it as parent.
 */
#include "app/dialogbuttons.h"

#include <QDialog>
#include <QDialogButtonBox>

namespace kv::app {

QDialogButtonBox* OkCancelButtons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // accept() is virtual: a checking dialog's own runs
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace kv::app
