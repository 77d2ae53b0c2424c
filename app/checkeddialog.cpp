/*
 * Keeps a dialog open on OK until problem() returns an empty text: accept() calls settle() first,
 * then shows the reason in the label that problemLine() created.
 */
#include "app/checkeddialog.h"

#include <QLabel>

namespace kv::app {

QLabel* CheckedDialog::problemLine(const QString& objectName) {
    problem_ = new QLabel(this);
    problem_->setObjectName(objectName);
    problem_->setWordWrap(true);
    problem_->hide();
    return problem_;
}

void CheckedDialog::accept() {
    settle();
    const QString why = problem();
    if (!why.isEmpty()) {
        if (problem_) {
            problem_->setText(why);
            problem_->show();
        }
        return;
    }
    QDialog::accept();
}

}  // namespace kv::app
