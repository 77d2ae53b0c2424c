#pragma once
// A dialog whose OK first checks what it holds: while problem() names something, OK says it in a line of
// the dialog and the dialog stays open.

#include <QDialog>
#include <QString>

class QLabel;
class QLayout;

namespace kv::app {

class CheckedDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    // What keeps OK from closing; empty when nothing.
    virtual QString problem() const = 0;

public slots:
    void accept() override;

protected:
    // The line of the problem, put into the dialog's layout by the dialog; hidden until OK finds one.
    QLabel* problemLine(const QString& objectName);
    // Takes what an editor holds before the check (a date typed and not yet committed).
    virtual void settle() {}

private:
    QLabel* problem_ = nullptr;
};

}  // namespace kv::app
